#pragma once
// Small edits of AVI files that the muxer has written, done after the file is closed: the
// main header's time per frame, and finishing a file whose writer stopped before writing its
// index (a full disk, a write error, a recording torn down without end-of-stream).
#include <QString>
#include <cstdint>
#include <vector>

namespace kelumo::avi {

// 1,000,000 / fps rounded to the nearest integer, halves to even (15 -> 66667, 24 -> 41667).
// fps must be at least 1.
std::uint32_t microSecPerFrame(int fps);

// Writes usPerFrame into the main header (the dwMicroSecPerFrame field at byte 32).
bool writeMicroSecPerFrame(const QString& path, std::uint32_t usPerFrame, QString* error);

struct Contents {
    std::uint32_t videoFrames = 0;
    std::uint64_t audioBytes = 0;
    bool rebuilt = false; // the index and totals were written here, not by the muxer
};

// Makes the file readable in every player: when its movie list is not closed by an index, keeps
// every complete chunk of it (dropping a cut-off last one), writes the index after them and puts
// the real totals into the headers. The file never grows beyond its present size, so this works
// on a full disk (the last chunks make room for the index). A file the muxer finished is left as
// it is. keyframes[i] tells whether video frame i is a key frame; frames past its end count as
// key frames. Also writes usPerFrame into the main header. False + *error when the file is not a
// readable AVI or cannot be written.
bool finish(const QString& path, std::uint32_t usPerFrame, const std::vector<bool>& keyframes,
            Contents* contents, QString* error);

} // namespace kelumo::avi

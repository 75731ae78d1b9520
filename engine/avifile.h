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

struct Contents {
    std::uint32_t videoFrames = 0; // in the whole file, every RIFF part
    std::uint64_t audioBytes = 0;  // counted when the index was rebuilt; 0 for a file left as it was
    bool rebuilt = false;          // the index and totals were written here, not by the muxer
    int parts = 0;                 // RIFF parts: 'AVI ' then one 'AVIX' per further GiB
    double seconds = 0;            // videoFrames at the header's time per frame
};

// Makes the file readable in every player: when the muxer did not close it (a full disk, a write
// error, a recording torn down without end-of-stream, a killed program), keeps every chunk of
// every RIFF part, writes the index of the last part after its chunks (idx1 for a file of one
// part; 'ix##' standard indexes for a later 'AVIX' part, with the streams' 'indx' super indexes in
// the header) and puts the real totals into the headers. A compressed frame or sound cut off by
// the end of the file is kept with the bytes it has (a raw frame is dropped). The file grows by
// at most its new index, and only when the disk takes it: on a full disk the index takes the
// place of the last chunks instead, within the present size. A file the muxer closed keeps its
// index and totals. keyframes[i] tells whether video frame i is a key frame; frames past its end
// count as key frames. Also writes usPerFrame into the main header. The file is read once, front
// to back, in memory that does not follow its size. False + *error when the file is not a
// regular file or a readable AVI, or cannot be written; nothing has been written to it then
// (short of a full disk met while writing: then it is back to its size). A file without one
// complete chunk is left as it is, with 0 frames in *contents.
bool finish(const QString& path, std::uint32_t usPerFrame, const std::vector<bool>& keyframes,
            Contents* contents, QString* error);

// finish() for a file found later (after a crash): keeps the header's time per frame, counts
// every video frame as a key frame, and leaves a closed file byte for byte as it is. A file
// without one complete chunk is refused.
bool repair(const QString& path, Contents* contents, QString* error);

} // namespace kelumo::avi

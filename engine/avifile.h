#pragma once
// Small edits of AVI files that the muxer has written, done after the file is closed: the
// main header's time per frame, and finishing a file whose writer stopped before writing its
// index (a full disk, a write error, a recording torn down without end-of-stream, a kill).
#include <QString>
#include <cstdint>
#include <vector>

namespace kelumo::avi {

// 1,000,000 / fps rounded to the nearest integer, halves to even (15 -> 66667, 24 -> 41667).
// fps must be at least 1.
std::uint32_t microSecPerFrame(int fps);

struct Contents {
    std::uint32_t videoFrames = 0;  // in the whole file, every RIFF part
    std::uint64_t audioBytes = 0;   // counted when the index was rebuilt; 0 for a file left as it was
    std::uint64_t audioTrimmed = 0; // bytes of sound past the picture's end left out of the index
    bool rebuilt = false;           // the index and totals were written here, not by the muxer
    int parts = 0;                  // RIFF parts: 'AVI ' then one 'AVIX' per further GiB
    double seconds = 0;             // videoFrames at the header's time per frame
};

// What makes a file complete, and so never changed (short of the time per frame that finish()
// is given): its RIFF parts follow one another by their sizes, each inside the file and holding
// its movie list, and what follows the last one (if anything) is not the writer going on (a
// chunk of the movie, an index, a further part). Zero padding, a trailer, a missing index flag,
// a RIFF size of 0 (a writer that could not seek back): complete, left byte for byte.
//
// An unfinished file (the muxer's own after a crash: its headers still say "empty" and its chunks
// follow them) is finished in place: every whole chunk of every RIFF part stays, a chunk cut off
// by the end of the file is cut away, the index of the last part is written after its chunks
// (idx1 for a file of one part; 'ix##' standard indexes for a later 'AVIX' part, with the
// streams' 'indx' super indexes in the header) and the headers get the real totals. Sound that
// runs on past the last frame is left out of the index and the totals, so that picture and sound
// end together. The file grows by at most its new index, and only when the disk takes it: on a
// full disk the index takes the place of the last chunks instead, within the present size. The
// index is written as the file is read, in memory that does not follow the file's size; a file of
// more chunks than a recording holds (an index larger than the chunks) is refused.
//
// fd: a regular file open for reading and, for anything to be changed, writing. The file is read
// and written with pread/pwrite: the descriptor's offset is not used.

// keyframes[i] tells whether video frame i is a key frame; frames past its end count as key
// frames. Also writes usPerFrame into the main header. False + *error when the file is not a
// readable AVI or cannot be written; nothing has been written to it then (short of a full disk
// met while writing: then it is back to its size). A file without one complete chunk is left as
// it is, with 0 frames in *contents.
bool finish(int fd, std::uint32_t usPerFrame, const std::vector<bool>& keyframes, Contents* contents,
            QString* error);

// finish() for a file found later (after a crash): keeps the header's time per frame, counts
// every video frame as a key frame, and leaves a complete file byte for byte as it is. A file
// without one complete chunk is refused.
bool repair(int fd, Contents* contents, QString* error);

// Opens a file given by name for repair: only a regular file (a FIFO, device, socket or folder is
// refused before anything is read from it), read-write where allowed (else read-only: a
// complete file is still recognised), never blocking on the open. followLinks false: a symbolic
// link is refused. Then takes an exclusive flock without waiting: *held is set when another
// process holds one (a recording being written). Returns the descriptor (close it), or -1 with
// *error in plain words.
int openForRepair(const QString& path, bool followLinks, QString* error, bool* held);
// openForRepair() in two steps: the file opened and checked, then locked (false with *held set
// when another process holds it; the descriptor stays open either way).
int openRegular(const QString& path, bool followLinks, QString* error);
bool lockExclusive(int fd, QString* error, bool* held);

} // namespace kelumo::avi

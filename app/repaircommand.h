#pragma once
// `kelumo --repair FILE.avi`: finishes a recording that was cut short, from the command line,
// without a window and without the single-instance lock.

namespace kelumo {

// Whether the command line asks for a repair (its first argument is --repair).
bool isRepairCommand(int argc, char** argv);

// Repairs the file named by the command line in place and prints what it did (frames, seconds,
// RIFF parts) on standard output; prints why not on standard error. Returns the exit status:
// 0 when the file is finished (or was complete already), 2 when another process holds it (a
// recording still being written: it is left alone), 1 otherwise. A file that is not an AVI, or
// is complete (whatever follows its RIFF parts), is left byte for byte as it was.
int runRepairCommand(int argc, char** argv);

} // namespace kelumo

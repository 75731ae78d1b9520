#pragma once
// The file a recording writes, opened by the recorder itself (the muxer's sink is handed the
// descriptor):
// - only a regular file: a name that is a FIFO, socket, device or folder is refused before
//   anything is written, and the check is made on the opened file (no blocking open: O_NONBLOCK);
// - no file is truncated: a new name is created (O_EXCL, so the recording knows it made it); over
//   an existing file the recording is written under a temporary name in the same folder, and
//   takes the old name (an atomic rename) only once it holds a frame;
// - an exclusive flock is held on it while it is written, so that no repair touches it;
// - only what this recording created is ever removed, after checking it is still that file.
#include "engine/recordingjournal.h"
#include "gstreamer/errors.h"

#include <QString>

namespace kelumo {

class RecorderFile {
public:
    RecorderFile() = default;
    ~RecorderFile(); // closes the file (the lock goes with it); removes nothing
    RecorderFile(const RecorderFile&) = delete;
    RecorderFile& operator=(const RecorderFile&) = delete;

    // Opens the recording's file for the name `path`. False with *error in the user's words when
    // the name cannot take a recording; nothing is created or changed then.
    bool open(const QString& path, gst::Failure* error);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // The name the recording takes, and the file written meanwhile (the same when it replaces
    // nothing).
    QString path() const { return m_entry.path; }
    QString writtenAs() const { return m_entry.writtenAs(); }
    bool replaces() const { return !m_entry.temporary.isEmpty(); }
    const journal::Entry& entry() const { return m_entry; }

    // Empties the file again for another try at the start (the file is this recording's own).
    void rewind();

    // The recording is kept: one that replaces a file takes its name (and its mode). False +
    // *error when the rename fails; the recording stays under its temporary name then.
    bool keep(gst::Failure* error);
    // Nothing is kept: the file this recording created is removed (when it is still that file);
    // a file it would have replaced is untouched.
    void discard();
    // Closes the file.
    void close();

private:
    int m_fd = -1;
    unsigned m_replacedMode = 0; // the mode of the file it replaces
    journal::Entry m_entry;
};

} // namespace kelumo

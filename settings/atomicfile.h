#pragma once
// Replacing a whole file so that a crash, a full disk or a failed write never leaves half a
// file: the new bytes go to a temporary file beside the target, are synced, and are renamed
// over it. A folder that refuses the temporary file (no rights, read-only) while the target
// itself may be written gets the bytes in place instead: the content is complete in memory
// before the file is touched, and the file is cut to its new length only after every byte
// has been written.
#include <QByteArray>
#include <QString>

namespace kelumo {

struct AtomicWriteResult {
    enum class Status {
        Written,
        NotCreated, // nothing was written: the file (or its temporary) could not be made
        NotWritten, // the write itself failed; an existing file keeps its old bytes unless
                    // the write went in place
    };
    Status status = Status::Written;
    QString reason;       // why, in Chinese, for a message
    bool inPlace = false; // the folder refused a temporary file; the file was rewritten in place

    bool ok() const { return status == Status::Written; }
};

// Writes bytes to path. A symbolic link is followed, so the link stays and its target gets the
// bytes. Something at path that is not a regular file (a folder, a pipe, a device) is never
// opened: that is NotCreated. A new file gets newFileMode less the umask; a replaced file keeps
// its own. A file that may not be written (no write permission bit at all, which holds for the
// super-user too, or one the user may not write) is never replaced: that is NotWritten, and the
// file keeps its bytes and mode. Making a file read-only is how a user locks it.
AtomicWriteResult replaceFile(const QString& path, const QByteArray& bytes, unsigned newFileMode = 0666);

// A short Chinese text for an errno value, as the system's Chinese messages word it.
QString systemErrorText(int error);

} // namespace kelumo

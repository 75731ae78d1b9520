#pragma once
// Remembers the recording in progress, so that a recording cut short by a crash, a kill or a
// power loss is found and finished at the next start.
//
// The entry is kept in $XDG_STATE_HOME/kelumo/recording (~/.local/state/kelumo/recording when
// the variable is unset or not absolute): state that must outlive a reboot, which the runtime
// folder (emptied at logout and at every boot) would not, and that is no setting of the user's.
// The folder is made 0700 and the file 0600 (it names what the user records); the file is
// replaced whole. An entry names its file by identity (device, inode, birth), so that the repair
// at the next start acts only on that very file, and by name with every byte escaped.
#include <QString>

#include <optional>

namespace kelumo {

namespace journal {

struct Entry {
    QString path;      // the name the recording takes (absolute)
    QString temporary; // the name it is written under while it replaces a file at path; else empty
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornSec = -1; // the file's birth time, where the file system keeps one; else -1
    qint64 bornNsec = 0;
    qint64 startedMs = 0; // when the recording began, since the epoch (for the log)
    // The file the recording writes: the temporary one, or path itself.
    QString writtenAs() const { return temporary.isEmpty() ? path : temporary; }
};

// The state file.
QString location();

// The entry as it is stored, and read back; nullopt for anything that is not one whole entry.
QByteArray serialize(const Entry& entry);
std::optional<Entry> parse(const QByteArray& bytes);

// A recording begins. False when the state could not be written; the recording goes on without
// it (logged).
bool begin(const Entry& entry);

// The recording with this file has been finished (its file kept or removed): its entry goes,
// another recording's entry stays.
void end(const Entry& entry);

// The entry of a recording that began and never ended. nullopt when there is none or the state
// file holds no whole entry (*stale says so then: an entry of an older form, a hand edit).
std::optional<Entry> pending(QString* stale = nullptr);

// Forgets whatever entry there is.
void forget();

} // namespace journal

// Finishes the recording that the last run left unfinished, if any. Only the file the entry names
// by identity is touched: opened without following a symbolic link, a regular file, the same
// device, inode and birth, and held by no other process (flock). A file held by another process
// is a recording still running there: it is left, and so is the entry. In every other case the
// entry is forgotten. A recording that replaced a file takes that file's name once it holds a
// frame; one that holds none is removed (it was created by the recording), and the file it
// would have replaced stays as it was.
// Returns the text for the status bar ("上次录像未正常结束,已修复: " and the path) when a file
// was repaired, else empty.
QString repairPendingRecording();

} // namespace kelumo

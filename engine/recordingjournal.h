#pragma once
// Remembers the recording in progress, so that a recording cut short by a crash, a kill or a
// power loss is found and finished at the next start.
//
// The path is kept in $XDG_STATE_HOME/kelumo/recording (~/.local/state/kelumo/recording when the
// variable is unset or not absolute): state that must outlive a reboot, which the runtime folder
// (emptied at logout and at every boot) would not, and that is no setting of the user's.
#include <QString>

namespace kelumo {

namespace journal {

// The state file.
QString location();

// A recording into path begins (its file has just been created). False when the state could
// not be written; the recording goes on without it.
bool begin(const QString& path);

// The recording into path has been finished (its file kept, or removed).
void end(const QString& path);

// The path of a recording that began and never ended, or empty. Only an absolute path read
// from the state file counts; anything else in it reads as nothing.
QString pending();

} // namespace journal

// Finishes in place the recording that the last run left unfinished, if any, and forgets it.
// Returns the text for the status bar ("上次录像未正常结束,已修复: " and the path) when a file
// was repaired, else empty (no recording left over, the file is gone, is no AVI, was complete).
QString repairPendingRecording();

} // namespace kelumo

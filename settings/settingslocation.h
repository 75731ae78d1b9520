#pragma once
// Where the settings file lives, decided in one place for every reader and writer.
//
// A copy of the program in a folder of its own (build/kelumo, or that file copied anywhere) is
// portable: its settings lie beside it. An installed program (cmake --install, the .deb) finds
// the marker its install step puts at <prefix>/share/kelumo/installed, and keeps each user's
// settings in "$XDG_CONFIG_HOME/kelumo" (~/.config/kelumo) and never writes beside itself,
// unless a settings file the user owns is already there (a deliberate portable set-up). A settings
// file beside the program that another user owns (root's, say) is neither read nor written.
#include <QString>

namespace kelumo::options {

// The program's folder: the executable's, unless a test set another.
QString programDir();
void setSettingsDirForTesting(const QString& dir); // empty restores the executable's folder

// The install marker's path for the program in programDir(), and whether it is there.
QString installMarkerPath();
bool installedProgram();

// The folder that holds the settings file: the program's folder when a settings file the user
// owns is already there, or, for a portable copy, when none is there and the folder may be
// written; otherwise the user's own "$XDG_CONFIG_HOME/kelumo".
QString settingsDir();

// The settings file's path in settingsDir(). A file the program creates is named "Zorvint.ini"
// whatever spelling the caller asks for; an existing file of another case is found by IniFile's
// own rule and used as it is spelled.
QString settingsPath(const char* fileName = nullptr);

} // namespace kelumo::options

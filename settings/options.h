#pragma once
// The keys of the settings file, their defaults, and the crop-size list rules.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kelumo::options {

inline constexpr char kSection[] = "Options";
inline constexpr char kRunCamera[] = "run_camera";
inline constexpr char kFrameRate[] = "zhengshu";
inline constexpr char kPicSize[] = "Pic_size";
inline constexpr std::int32_t kDefaultFrameRate = 15;
inline constexpr char kFileName[] = "Zorvint.ini";
inline constexpr char kDialogFileName[] = "zorvint.ini"; // as the settings dialog spells it

// The program's folder: the executable's, unless a test set another.
QString programDir();
void setSettingsDirForTesting(const QString& dir); // empty restores the executable's folder
// The folder that holds the settings file, decided here for every reader and writer: the
// program's folder when a settings file is already there or the folder may be written (portable
// use), otherwise the user's own "$XDG_CONFIG_HOME/kelumo" (~/.config/kelumo).
QString settingsDir();
// settingsDir() + "/" + fileName
QString settingsPath(const char* fileName = kFileName);

// "Pic_size" text -> items: split at "^", keep buffers longer than 2 characters, drop the tail.
QStringList parsePicSizeList(const QByteArray& value);
// items -> "Pic_size" text: each item followed by "^".
QByteArray joinPicSizeList(const QStringList& items);

// What LoadSettings reads, in its order.
struct Loaded {
    bool autoOpen = false;
    std::int32_t frameRate = kDefaultFrameRate;
    QStringList cropSizes; // custom items only, without the default entry
};
Loaded load();

} // namespace kelumo::options

#pragma once
// The keys of the settings file, their defaults, and the crop-size list rules.
#include "settings/settingslocation.h"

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

// "Pic_size" text -> items: split at "^", keep buffers longer than 2 characters, drop the tail.
QStringList parsePicSizeList(const QByteArray& value);
// items -> "Pic_size" text: each item followed by "^".
QByteArray joinPicSizeList(const QStringList& items);

// What the main window's loadSettings() reads, in its order.
struct Loaded {
    bool autoOpen = false;
    std::int32_t frameRate = kDefaultFrameRate;
    QStringList cropSizes; // custom items only, without the default entry
};
Loaded load();

} // namespace kelumo::options

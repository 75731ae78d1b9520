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

// The folders the save dialogs last used, in their own section of the settings file.
inline constexpr char kFoldersSection[] = "Folders";
inline constexpr char kPhotoFolder[] = "photo";
inline constexpr char kVideoFolder[] = "video";
// The remembered folder, or an empty text when none is stored or it is no folder any more.
QString lastFolder(const char* key);
// Stores the folder; false when it cannot be stored as a value (a line break, blanks at either
// end, longer than a value may be) or the file cannot be written. A lost folder is not worth an
// error box: the dialog then opens in its usual place.
bool rememberFolder(const char* key, const QString& folder);

// The camera and microphone chosen in the menus, and the format chosen for each camera, in their
// own sections. A device is kept by its name and the node behind it, so that the same camera is
// found again after a replug on another port.
inline constexpr char kDevicesSection[] = "Devices";
inline constexpr char kCameraName[] = "camera_name";
inline constexpr char kCameraNode[] = "camera_node";
inline constexpr char kMicrophoneName[] = "microphone_name";
inline constexpr char kMicrophoneNode[] = "microphone_node";
inline constexpr char kRecordSound[] = "record_sound"; // 0: "不录制声音"
inline constexpr char kFormatsSection[] = "Formats";   // key: the camera's name

struct Device {
    QString name; // empty: none chosen, the usual default applies
    QString node;
};
Device chosenCamera();
Device chosenMicrophone();
bool recordSound(); // true unless "不录制声音" was chosen
// Each returns false when the file cannot be written (a stored choice is not worth an error box:
// the menu simply offers the default again next time).
bool rememberCamera(const Device& camera);
bool rememberMicrophone(const Device& microphone, bool recordSound);
// The format last chosen for the camera of that name, as formatText() of the capture module
// writes it; empty when none.
QString rememberedFormat(const QString& cameraName);
bool rememberFormat(const QString& cameraName, const QString& format);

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

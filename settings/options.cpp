#include "settings/options.h"

#include "settings/error.h"
#include "settings/inifile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include <utility>
#include <vector>

namespace kelumo::options {

namespace {

// What a read gives back unchanged: no line break, no blanks or quote at either end, not too long.
bool storable(const QByteArray& value) {
    return value.size() <= IniFile::kMaxValueLength && !value.contains('\n') && !value.contains('\r') &&
           value.trimmed() == value && !value.startsWith('"') && !value.startsWith('\'');
}

// Writes the values that changed; false when one cannot be stored or the file cannot be written.
bool store(const char* section, const std::vector<std::pair<QByteArray, QByteArray>>& values) {
    for (const auto& [key, value] : values)
        if (!storable(value) || key.isEmpty())
            return false;
    try {
        IniFile ini(settingsPath(kFileName));
        for (const auto& [key, value] : values)
            if (ini.readString(section, key.constData(), QByteArray("\x01")) != value)
                ini.writeString(section, key.constData(), value);
        return true;
    } catch (const Error&) {
        return false;
    }
}

QString readText(const char* section, const char* key) {
    const IniFile ini(settingsPath(kFileName));
    return QString::fromUtf8(ini.readString(section, key, QByteArray()));
}

// A camera's name as a key: the characters that end or start a key in the file become "_".
QByteArray nameKey(const QString& name) {
    QByteArray key = name.trimmed().toUtf8();
    for (char& c : key)
        if (c == '=' || c == '[' || c == ']' || c == ';' || (unsigned char)c < 0x20)
            c = '_';
    return key.left(200);
}

} // namespace

Device chosenCamera() {
    return {readText(kDevicesSection, kCameraName), readText(kDevicesSection, kCameraNode)};
}

Device chosenMicrophone() {
    return {readText(kDevicesSection, kMicrophoneName), readText(kDevicesSection, kMicrophoneNode)};
}

bool recordSound() {
    return readText(kDevicesSection, kRecordSound) != QLatin1String("0");
}

bool rememberCamera(const Device& camera) {
    return store(kDevicesSection, {{kCameraName, camera.name.toUtf8()}, {kCameraNode, camera.node.toUtf8()}});
}

bool rememberMicrophone(const Device& microphone, bool sound) {
    return store(kDevicesSection, {{kMicrophoneName, microphone.name.toUtf8()},
                                   {kMicrophoneNode, microphone.node.toUtf8()},
                                   {kRecordSound, sound ? "1" : "0"}});
}

QString rememberedFormat(const QString& cameraName) {
    const QByteArray key = nameKey(cameraName);
    return key.isEmpty() ? QString() : readText(kFormatsSection, key.constData());
}

bool rememberFormat(const QString& cameraName, const QString& format) {
    return store(kFormatsSection, {{nameKey(cameraName), format.toUtf8()}});
}

QString lastFolder(const char* key) {
    const IniFile ini(settingsPath(kFileName));
    const QString folder = QString::fromUtf8(ini.readString(kFoldersSection, key, QByteArray()));
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

bool rememberFolder(const char* key, const QString& folder) {
    const QByteArray value = folder.toUtf8();
    // What a read would not give back unchanged is not stored.
    if (value.isEmpty() || value.size() > IniFile::kMaxValueLength || value.contains('\n') ||
        value.contains('\r') || value.trimmed() != value || value.startsWith('"') || value.startsWith('\''))
        return false;
    try {
        IniFile ini(settingsPath(kFileName));
        if (ini.readString(kFoldersSection, key, QByteArray()) == value)
            return true; // saved in the same folder as last time: no need to rewrite the file
        ini.writeString(kFoldersSection, key, value);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Works on the bytes as stored, so "more than 2 characters" counts bytes as the file holds them.
QStringList parsePicSizeList(const QByteArray& value) {
    QStringList items;
    QByteArray buffer;
    for (const char c : value) {
        if (c == '^') {
            if (buffer.size() > 2)
                items.append(QString::fromLocal8Bit(buffer));
            buffer.clear();
        } else {
            buffer.append(c);
        }
    }
    return items; // text after the last "^" is dropped
}

QByteArray joinPicSizeList(const QStringList& items) {
    QByteArray value;
    for (const QString& item : items)
        value.append(item.toLocal8Bit()).append('^');
    return value;
}

Loaded load() {
    const IniFile ini(settingsPath(kFileName));
    Loaded loaded;
    loaded.autoOpen = ini.readBool(kSection, kRunCamera, false);
    loaded.frameRate = ini.readInteger(kSection, kFrameRate, kDefaultFrameRate);
    const QByteArray picSize = ini.readString(kSection, kPicSize, QByteArray());
    if (!picSize.isEmpty())
        loaded.cropSizes = parsePicSizeList(picSize);
    return loaded;
}

} // namespace kelumo::options

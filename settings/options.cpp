#include "settings/options.h"

#include "settings/inifile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace kelumo::options {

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

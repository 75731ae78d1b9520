#include "engine/recordingjournal.h"
#include "engine/logging.h"

#include <QCoreApplication>

#include "engine/avifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kelumo {

namespace journal {

namespace {
constexpr qint64 kMaxStateBytes = 64 * 1024; // a path, not a file to load whole

QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

QString location() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kelumo/recording");
}

bool begin(const QString& path) {
    const QString file = location();
    if (!QDir().mkpath(QFileInfo(file).path())) {
        qCWarning(lcRecord) << "cannot create the folder of" << file;
        return false;
    }
    // Replaced whole or not at all: a crash while writing leaves the old state.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(absolute(path).toUtf8() + '\n') < 0 || !out.commit()) {
        qCWarning(lcRecord) << "cannot write" << file << out.errorString();
        return false;
    }
    return true;
}

void end(const QString& path) {
    const QString held = pending();
    if (!held.isEmpty() && held != absolute(path))
        return; // another recording's entry
    const QString file = location();
    if (QFileInfo::exists(file) && !QFile::remove(file))
        qCWarning(lcRecord) << "cannot remove" << file;
}

QString pending() {
    QFile in(location());
    if (!QFileInfo(in.fileName()).isFile() || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.read(kMaxStateBytes);
    const QString path = QString::fromUtf8(bytes.left(bytes.indexOf('\n')));
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

} // namespace journal

QString repairPendingRecording() {
    const QString path = journal::pending();
    if (path.isEmpty())
        return {};
    avi::Contents contents;
    QString error;
    const bool repaired = QFileInfo(path).isFile() && avi::repair(path, &contents, &error);
    // Forgotten either way: a file that cannot be repaired now is not tried at every start.
    QFile::remove(journal::location());
    if (!repaired) {
        qCWarning(lcRecord) << "left over recording not repaired:" << path << error;
        return {};
    }
    if (!contents.rebuilt)
        return {};
    return QCoreApplication::translate("kelumo::RecordingJournal", "上次录像未正常结束,已修复: ") + path;
}

} // namespace kelumo

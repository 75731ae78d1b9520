#include "settings/settingslocation.h"

#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

// The marker's path from the program's folder, as the build's install layout puts it
// (bin/../share/kelumo/installed by default).
#ifndef KELUMO_INSTALL_MARKER
#define KELUMO_INSTALL_MARKER "../share/kelumo/installed"
#endif

namespace kelumo::options {

namespace {

QString& testDir() {
    static QString dir;
    return dir;
}

constexpr char kCreatedName[] = "Zorvint.ini";

// A settings file counts only when the user running the program owns it: the entry itself and,
// for a link, what it points to.
bool ownedByUser(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return !S_ISLNK(st.st_mode) || ::stat(name.constData(), &st) != 0 || st.st_uid == ::geteuid();
}

} // namespace

QString programDir() {
    const QString& dir = testDir();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void setSettingsDirForTesting(const QString& dir) {
    testDir() = dir;
}

QString installMarkerPath() {
    return QDir::cleanPath(programDir() + QLatin1Char('/') + QLatin1String(KELUMO_INSTALL_MARKER));
}

bool installedProgram() {
    return QFileInfo(installMarkerPath()).isFile();
}

// access() rather than the permission bits: it also answers for a read-only mount and for the
// super-user, who may write a folder whatever its bits say.
QString settingsDir() {
    const QString program = programDir();
    const QString existing =
        IniFile::existingSpelling(program + QLatin1Char('/') + QLatin1String(kCreatedName));
    const bool besideProgram =
        existing.isEmpty()
            ? !installedProgram() && ::access(QFile::encodeName(program).constData(), W_OK) == 0
            : ownedByUser(existing);
    if (besideProgram)
        return program;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kelumo");
}

QString settingsPath(const char*) {
    return settingsDir() + QLatin1Char('/') + QLatin1String(kCreatedName);
}

} // namespace kelumo::options

#pragma once
// A folder in which no new file can be made, for the life of the object, while chosen files in
// it stay writable. The super-user ignores permission bits (and CI runs as root), so there the
// folder becomes a read-only bind mount of itself and each writable file a read-write bind
// mount of a copy kept beside the folder; anyone else gets plain permission bits.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    // writable: names of files in dir that stay writable (created empty when missing).
    ReadOnlyFolder(const QString& dir, const QStringList& writable = {}) : m_dir(dir) {
        for (const QString& name : writable) {
            QFile file(QDir(dir).filePath(name));
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.close();
        }
        if (::geteuid() != 0) {
            m_ready = ::chmod(QFile::encodeName(dir).constData(), 0555) == 0;
            return;
        }
        // The writable files' bytes live beside the folder, in "<dir>.writable/".
        const QString side = dir + QStringLiteral(".writable");
        QDir().mkpath(side);
        for (const QString& name : writable) {
            QFile::remove(side + u'/' + name);
            QFile::copy(QDir(dir).filePath(name), side + u'/' + name);
        }
        if (!mountOrSay(dir, dir, MS_BIND))
            return;
        m_mounts.prepend(dir);
        if (!mountOrSay(QString(), dir, MS_REMOUNT | MS_BIND | MS_RDONLY))
            return;
        for (const QString& name : writable) {
            const QString target = QDir(dir).filePath(name);
            if (!mountOrSay(side + u'/' + name, target, MS_BIND))
                return;
            m_mounts.prepend(target);
        }
        m_ready = true;
    }
    ~ReadOnlyFolder() {
        if (::geteuid() != 0)
            ::chmod(QFile::encodeName(m_dir).constData(), 0755);
        for (const QString& mount : m_mounts)
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
        if (!m_mounts.isEmpty() || ::geteuid() == 0)
            QDir(m_dir + QStringLiteral(".writable")).removeRecursively();
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }

private:
    // source empty: a remount of target.
    bool mountOrSay(const QString& source, const QString& target, unsigned long flags) {
        const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(target);
        if (::mount(source.isEmpty() ? nullptr : from.constData(), to.constData(), nullptr, flags, nullptr) ==
            0)
            return true;
        m_why = QStringLiteral("mount %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    QString m_dir;
    QStringList m_mounts; // innermost first, for unmounting
    bool m_ready = false;
    QString m_why;
};

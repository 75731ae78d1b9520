#include "engine/recorderfile.h"

#include "engine/logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {

namespace {

// Why a name cannot be opened, in the user's words.
QString reasonFor(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("kelumo::Recorder", "没有写入权限");
    case ENOENT:
        return QCoreApplication::translate("kelumo::Recorder", "文件夹不存在");
    case ENOTDIR:
        return QCoreApplication::translate("kelumo::Recorder", "路径中有一项不是文件夹");
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("kelumo::Recorder", "磁盘已满");
    case EROFS:
        return QCoreApplication::translate("kelumo::Recorder", "只读的磁盘");
    case ENAMETOOLONG:
        return QCoreApplication::translate("kelumo::Recorder", "文件名太长");
    case ETXTBSY:
        return QCoreApplication::translate("kelumo::Recorder", "文件正在使用中");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

gst::Failure cannotCreate(const QString& path, int error) {
    using Kind = gst::Failure::Kind;
    return gst::Failure::own(
        error == ENOSPC || error == EDQUOT ? Kind::DiskFull : Kind::CannotCreateFile,
        QCoreApplication::translate("kelumo::Recorder", "无法创建文件 %1: %2").arg(path, reasonFor(error)),
        QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

gst::Failure notRegular(const QString& path, mode_t mode) {
    const QString text =
        S_ISDIR(mode)
            ? QCoreApplication::translate("kelumo::Recorder", "%1 是文件夹,不是普通文件").arg(path)
            : QCoreApplication::translate("kelumo::Recorder", "%1 不是普通文件 (而是设备、管道或套接字)")
                  .arg(path);
    return gst::Failure::own(gst::Failure::Kind::NotRegularFile, text,
                             QStringLiteral("%1 is not a regular file (mode %2)").arg(path).arg(mode, 0, 8));
}

// Read and written: the recorder reads the file back to finish it.
constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A name beside `path` that no file has: "<name>.kelumo-XXXXXX.avi", created here 0600.
int createTemporary(const QString& path, QString* created) {
    const QFileInfo info(path);
    QString stem = info.fileName();
    // Within the file system's limit on a name, whatever the chosen one's length.
    while (QFile::encodeName(stem).size() > NAME_MAX - 32)
        stem.chop(1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate() % 0xFFFFFF, 36);
        const QString name =
            info.dir().filePath(stem + QStringLiteral(".kelumo-") + suffix + QStringLiteral(".avi"));
        const int fd =
            ::open(QFile::encodeName(name).constData(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) {
            *created = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool sameAs(const QString& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

} // namespace

RecorderFile::~RecorderFile() {
    close();
}

bool RecorderFile::open(const QString& chosen, gst::Failure* error) {
    close();
    m_entry = journal::Entry();
    if (chosen.isEmpty()) {
        *error = cannotCreate(chosen, ENOENT);
        return false;
    }
    QString path = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    const QByteArray name = QFile::encodeName(path);
    // A new name is created here and now; an existing one is opened without creating or
    // truncating anything, only to see what it is.
    int fd = ::open(name.constData(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    bool created = fd >= 0;
    if (!created && errno == EEXIST)
        fd = ::open(name.constData(), (kOpenFlags & ~O_RDWR) | O_WRONLY);
    if (fd < 0) {
        const int e = errno;
        if (e == EISDIR || e == ENXIO || e == ENODEV || e == EWOULDBLOCK) {
            // A folder, a FIFO without a reader, a device that is not there: no regular file.
            struct stat st {};
            ::stat(name.constData(), &st);
            *error = notRegular(path, e == EISDIR ? S_IFDIR : st.st_mode);
        } else {
            *error = cannotCreate(path, e);
        }
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd); // nothing written, nothing removed: it is not ours
        *error = notRegular(path, st.st_mode);
        return false;
    }
    if (!created) {
        // The recording goes beside the file it replaces (where a symbolic link leads) and takes
        // its name at the end: the old file stays whole until then.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            *error = gst::Failure::own(
                gst::Failure::Kind::FileInUse,
                QCoreApplication::translate("kelumo::Recorder", "另一个程序正在写入 %1").arg(path),
                QStringLiteral("%1 is locked by another process").arg(path));
            return false;
        }
        ::close(fd);
        const QString target = QFileInfo(path).canonicalFilePath();
        if (!target.isEmpty())
            path = target;
        m_replacedMode = st.st_mode & 07777;
        fd = createTemporary(path, &m_entry.temporary);
        if (fd < 0) {
            *error = cannotCreate(path, errno);
            m_entry.temporary.clear();
            return false;
        }
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::unlink(QFile::encodeName(m_entry.temporary).constData());
            ::close(fd);
            *error = cannotCreate(path, e);
            return false;
        }
    }
    m_fd = fd;
    m_entry.path = path;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) // a file made this instant: no one else holds it
        qCWarning(lcRecord) << "cannot lock" << writtenAs() << std::strerror(errno);
    m_entry.device = quint64(st.st_dev);
    m_entry.inode = quint64(st.st_ino);
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        m_entry.bornSec = qint64(sx.stx_btime.tv_sec);
        m_entry.bornNsec = qint64(sx.stx_btime.tv_nsec);
    }
    m_entry.startedMs = QDateTime::currentMSecsSinceEpoch();
    return true;
}

void RecorderFile::rewind() {
    if (m_fd >= 0 && (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0))
        qCWarning(lcRecord) << "cannot empty" << writtenAs() << std::strerror(errno);
}

bool RecorderFile::keep(gst::Failure* error) {
    if (m_fd < 0 || !replaces())
        return true;
    // The mode of the file it replaces (it was made private while it was written), and on the
    // disk before it takes the name: a power loss never leaves an empty file where a video was.
    ::fchmod(m_fd, m_replacedMode);
    ::fdatasync(m_fd);
    if (!sameAs(m_entry.temporary, m_fd) || ::rename(QFile::encodeName(m_entry.temporary).constData(),
                                                     QFile::encodeName(m_entry.path).constData()) != 0) {
        const int e = errno;
        *error = gst::Failure::own(
            gst::Failure::Kind::CannotCreateFile,
            QCoreApplication::translate("kelumo::Recorder", "录像保存在 %1, 无法改名为 %2: %3")
                .arg(m_entry.temporary, m_entry.path, reasonFor(e)),
            QStringLiteral("cannot rename: %1").arg(QString::fromLocal8Bit(std::strerror(e))));
        qCWarning(lcRecord) << "cannot rename" << m_entry.temporary << "to" << m_entry.path;
        return false;
    }
    return true;
}

void RecorderFile::discard() {
    if (m_fd < 0)
        return;
    // Only what this recording created: the temporary file, or a file it made under a new name.
    const QString mine = writtenAs();
    if (sameAs(mine, m_fd))
        ::unlink(QFile::encodeName(mine).constData());
    else
        qCWarning(lcRecord) << mine << "is no longer the recording's file: left alone";
}

void RecorderFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace kelumo

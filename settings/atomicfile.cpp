#include "settings/atomicfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {

namespace {

using Status = AtomicWriteResult::Status;

// The reasons are the user's to read, in the user's language.
QString fileErrorText(const char* text) {
    return QCoreApplication::translate("kelumo::FileErrors", text);
}

AtomicWriteResult failed(Status status, int error) {
    return {status, systemErrorText(error), false};
}

// Writes every byte from offset 0, going on after short writes; false with errno set on failure.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Only for a regular file that the folder does not let us replace. The room for the new
// length is taken first where the file system can, so a full disk fails before a byte of the
// old content is overwritten; what the file system cannot reserve is left to chance.
AtomicWriteResult writeInPlace(const QByteArray& target, const QByteArray& bytes) {
    // O_NONBLOCK: should the name have become a pipe since it was looked at, open must not wait.
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failed(Status::NotCreated, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Status::NotCreated, fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "不是普通文件")),
                false};
    }
    if (bytes.size() > st.st_size && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int error = errno;
        ::close(fd);
        return failed(Status::NotWritten, error);
    }
    if (!writeAll(fd, bytes) || ::ftruncate(fd, off_t(bytes.size())) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(Status::NotWritten, error);
    }
    if (::close(fd) != 0)
        return failed(Status::NotWritten, errno);
    return {Status::Written, QString(), true};
}

QByteArray temporaryName(const QByteArray& folder) {
    return folder + "/.kelumo-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

} // namespace

AtomicWriteResult replaceFile(const QString& path, const QByteArray& bytes, unsigned newFileMode) {
    QByteArray target = QFile::encodeName(path);
    struct stat st {};
    bool exists = false;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failed(Status::NotCreated, EISDIR);
        if (!S_ISREG(st.st_mode))
            return {Status::NotCreated,
                    fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "不是普通文件")), false};
        exists = true;
        if ((st.st_mode & 0222) == 0)
            return failed(Status::NotWritten, EACCES);
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return failed(Status::NotWritten, errno);
        // Write to what a link points at, beside it, so the link itself stays.
        if (char* real = ::realpath(target.constData(), nullptr)) {
            target = real;
            std::free(real);
        }
    } else if (errno != ENOENT) {
        return failed(Status::NotCreated, errno);
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target.first(slash);

    QByteArray temporary;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName(folder);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    mode_t(newFileMode & 07777));
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        // The folder refuses new names, but the file itself may still take new content.
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return writeInPlace(target, bytes);
        return failed(Status::NotCreated, error);
    }

    if (exists)
        (void)::fchmod(fd, st.st_mode & 07777);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failed(Status::NotWritten, error);
    }
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        return failed(Status::NotWritten, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        return failed(exists ? Status::NotWritten : Status::NotCreated, error);
    }
    // The rename itself reaches the disk with the folder's entry.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

QString systemErrorText(int error) {
    switch (error) {
    case EACCES:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "权限不够"));
    case EPERM:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "不允许的操作"));
    case EROFS:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "只读文件系统"));
    case ENOSPC:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "设备上没有空间"));
    case EDQUOT:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "超出磁盘限额"));
    case ENOENT:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "没有那个文件或目录"));
    case ENOTDIR:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "不是目录"));
    case EISDIR:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "是一个目录"));
    case ENAMETOOLONG:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "文件名过长"));
    case EFBIG:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "文件过大"));
    case EIO:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "输入/输出错误"));
    case ELOOP:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "符号连接的层数过多"));
    case EBUSY:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "设备或资源忙"));
    case ETXTBSY:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "文本文件忙"));
    case EMFILE:
    case ENFILE:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "打开的文件过多"));
    case ENOMEM:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "无法分配内存"));
    case EXDEV:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "无效的跨设备链接"));
    case EINVAL:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "无效的参数"));
    default:
        return fileErrorText(QT_TRANSLATE_NOOP("kelumo::FileErrors", "系统错误 %1 (%2)"))
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace kelumo

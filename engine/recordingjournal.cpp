#include "engine/recordingjournal.h"

#include "engine/avifile.h"
#include "engine/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {

namespace journal {

namespace {
constexpr qint64 kMaxStateBytes = 64 * 1024; // an entry, not a file to load whole
const QByteArray kMagic = QByteArrayLiteral("kelumo-recording 1");

// A name as bytes, every byte but the plainest escaped (%0A for a line break, %25 for %).
QByteArray escaped(const QString& path) {
    return QFile::encodeName(path).toPercentEncoding("/");
}

QString unescaped(const QByteArray& field) {
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

// Makes the folder and the missing folders above it, each 0700; an existing one is left as it is.
bool makeFolder(const QString& folder) {
    const QString parent = QFileInfo(folder).path();
    if (QFileInfo(folder).isDir())
        return true;
    if (parent != folder && !makeFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

QString location() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kelumo/recording");
}

QByteArray serialize(const Entry& e) {
    QByteArray out = kMagic + '\n';
    out += "device " + QByteArray::number(e.device) + '\n';
    out += "inode " + QByteArray::number(e.inode) + '\n';
    if (e.bornSec >= 0)
        out += "born " + QByteArray::number(e.bornSec) + '.' +
               QByteArray::number(e.bornNsec).rightJustified(9, '0') + '\n';
    out += "started " + QByteArray::number(e.startedMs) + '\n';
    out += "path " + escaped(e.path) + '\n';
    if (!e.temporary.isEmpty())
        out += "temporary " + escaped(e.temporary) + '\n';
    out += "end\n"; // a cut-off entry reads as none
    return out;
}

std::optional<Entry> parse(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 2 || lines.first() != kMagic)
        return std::nullopt;
    Entry e;
    bool haveDevice = false, haveInode = false, ended = false;
    for (qsizetype i = 1; i < lines.size() && !ended; ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        bool ok = true;
        if (key == "device") {
            e.device = value.toULongLong(&ok);
            haveDevice = ok;
        } else if (key == "inode") {
            e.inode = value.toULongLong(&ok);
            haveInode = ok;
        } else if (key == "born") {
            const QList<QByteArray> parts = value.split('.');
            bool okNsec = parts.size() == 2;
            e.bornSec = parts.value(0).toLongLong(&ok);
            e.bornNsec = okNsec ? parts.value(1).toLongLong(&okNsec) : 0;
            ok = ok && okNsec && e.bornSec >= 0;
        } else if (key == "started") {
            e.startedMs = value.toLongLong(&ok);
        } else if (key == "path") {
            e.path = unescaped(value);
        } else if (key == "temporary") {
            e.temporary = unescaped(value);
        } else if (key == "end") {
            ended = true;
        }
        if (!ok)
            return std::nullopt;
    }
    const bool absolute =
        QDir::isAbsolutePath(e.path) && (e.temporary.isEmpty() || QDir::isAbsolutePath(e.temporary));
    if (!ended || !haveDevice || !haveInode || !absolute)
        return std::nullopt;
    return e;
}

bool begin(const Entry& entry) {
    const QString file = location();
    const QString folder = QFileInfo(file).path();
    if (!makeFolder(folder)) {
        qCWarning(lcRecord) << "cannot create the folder" << folder << systemError();
        return false;
    }
    // Written beside it and renamed over it: a crash while writing leaves the old state.
    const QByteArray bytes = serialize(entry);
    const QByteArray target = QFile::encodeName(file);
    const QByteArray temp = target + ".new";
    ::unlink(temp.constData()); // a leftover of a crash while writing
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    }
    if (!ok) {
        qCWarning(lcRecord) << "cannot write" << file << systemError();
        ::unlink(temp.constData());
    }
    return ok;
}

void end(const Entry& entry) {
    const auto held = pending();
    if (held && (held->device != entry.device || held->inode != entry.inode))
        return; // another recording's entry
    forget();
}

std::optional<Entry> pending(QString* stale) {
    const int fd =
        ::open(QFile::encodeName(location()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(qsizetype(std::min<qint64>(st.st_size, kMaxStateBytes)));
        const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(got > 0 ? qsizetype(got) : 0);
    }
    ::close(fd);
    auto entry = parse(bytes);
    if (!entry && stale)
        *stale = QString::fromUtf8(bytes.left(200)).simplified();
    return entry;
}

void forget() {
    const QByteArray file = QFile::encodeName(location());
    if (::unlink(file.constData()) != 0 && errno != ENOENT)
        qCWarning(lcRecord) << "cannot remove" << location() << systemError();
}

} // namespace journal

namespace {

// Whether the open file is the one the entry names.
bool sameFile(int fd, const journal::Entry& e, QString* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    if (quint64(st.st_dev) != e.device || quint64(st.st_ino) != e.inode) {
        *why = QStringLiteral("another file has its name now");
        return false;
    }
    if (e.bornSec >= 0) {
        struct statx sx {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
            (qint64(sx.stx_btime.tv_sec) != e.bornSec || qint64(sx.stx_btime.tv_nsec) != e.bornNsec)) {
            *why = QStringLiteral("another file has its name now (born later)");
            return false;
        }
    }
    return true;
}

// Removes the name when it still leads to the open file.
void removeIfStill(const QString& path, int fd) {
    struct stat named {};
    struct stat open {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        ::unlink(name.constData());
}

// The mode a file takes in place of `path`: that file's own, else what a new file gets.
mode_t modeFor(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

QString repairPendingRecording() {
    QString stale;
    const auto entry = journal::pending(&stale);
    if (!entry) {
        if (QFileInfo::exists(journal::location())) {
            qCWarning(lcRecord) << "recording journal of another form forgotten, nothing repaired:" << stale;
            journal::forget();
        }
        return {};
    }
    const QString written = entry->writtenAs();
    QString why;
    const int fd = avi::openRegular(written, false, &why);
    if (fd < 0) {
        qCWarning(lcRecord) << "left over recording" << written << "not repaired:" << why;
        journal::end(*entry); // a recording begun meanwhile keeps its entry
        return {};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!sameFile(fd, *entry, &why)) {
        qCWarning(lcRecord) << "left over recording" << written << "left alone:" << why;
        journal::end(*entry); // a recording begun meanwhile keeps its entry
        return {};
    }
    bool held = false;
    if (!avi::lockExclusive(fd, &why, &held)) {
        // A recording still being written by another process: its entry stays for it.
        qCInfo(lcRecord) << "left over recording" << written << "left alone:" << why;
        if (!held)
            journal::end(*entry); // a recording begun meanwhile keeps its entry
        return {};
    }
    // Forgotten from here on, whatever comes: a file that cannot be repaired now is not tried at
    // every start.
    journal::end(*entry); // a recording begun meanwhile keeps its entry
    avi::Contents contents;
    const bool repaired = avi::repair(fd, &contents, &why);
    if (repaired && contents.videoFrames == 0) {
        // Not one frame: the file the recording created goes; a file it would replace stays.
        qCInfo(lcRecord) << "left over recording" << written << "holds no frame: removed";
        removeIfStill(written, fd);
        return {};
    }
    if (!repaired) {
        qCWarning(lcRecord) << "left over recording not repaired:" << written << why;
        struct stat st {};
        if (why == QLatin1String("no complete chunk in the file") ||
            (::fstat(fd, &st) == 0 && st.st_size == 0))
            removeIfStill(written, fd); // empty, or a header alone, as a kill right after the start leaves it
        return {};
    }
    QString kept = entry->path;
    if (!entry->temporary.isEmpty()) {
        // It takes the name of the file it replaces, now that it holds a recording.
        ::fchmod(fd, modeFor(entry->path));
        if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(entry->path).constData()) !=
            0) {
            qCWarning(lcRecord) << "repaired recording" << written << "cannot take the name" << entry->path
                                << std::strerror(errno);
            kept = written;
        }
    } else if (!contents.rebuilt) {
        return {}; // finished by the muxer after all
    }
    return QCoreApplication::translate("kelumo::RecordingJournal", "上次录像未正常结束,已修复: ") + kept;
}

} // namespace kelumo

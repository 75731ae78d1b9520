#include "app/singleinstance.h"
#include "app/logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {
namespace {
constexpr qsizetype kMaxRequest = 64; // anything longer is not ours
constexpr int kClientTimeoutMs = 1000;
const QString kLockName = QStringLiteral("kelumo.lock");
const QString kSocketName = QStringLiteral("kelumo.sock");

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder above path lets nobody but its owner (this user or root) swap path for another:
// it is not writable by others, or it is sticky like /tmp.
bool parentKeepsItsEntries(const QString& path, QString* why) {
    const QString parent = QFileInfo(path).path();
    struct stat st {};
    if (::stat(QFile::encodeName(parent).constData(), &st) != 0) {
        *why = QStringLiteral("%1: %2").arg(parent, errnoText(errno));
        return false;
    }
    const bool ownerTrusted = st.st_uid == ::getuid() || st.st_uid == 0;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (ownerTrusted && (!othersWrite || (st.st_mode & S_ISVTX)))
        return true;
    *why = QStringLiteral("%1 lets other users replace what it holds").arg(parent);
    return false;
}

// An entry of the guard's folder that only this user can have made: missing, or a file of this
// user. A lock file or socket of another user means the folder is not ours to use.
bool entryIsOurs(const QString& path, QString* why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    if (st.st_uid == ::getuid())
        return true;
    *why = QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid);
    return false;
}
} // namespace

bool isPrivateFolder(const QString& path, QString* why) {
    QString reason;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        reason = QStringLiteral("%1: %2").arg(path, errnoText(errno));
    else if (!S_ISDIR(st.st_mode))
        reason = QStringLiteral("%1 is not a folder").arg(path);
    else if (st.st_uid != ::getuid())
        reason = QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid);
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        reason = QStringLiteral("%1 is open to other users (mode %2)")
                     .arg(path)
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if (!parentKeepsItsEntries(path, &reason))
        ;
    else
        return true;
    if (why)
        *why = reason;
    return false;
}

bool makePrivateFolder(const QString& path, QString* why) {
    // Missing folders on the way are made 0700 as well (as the XDG base directory rules ask),
    // so that a lax umask never leaves a parent that others could write to.
    QStringList missing;
    for (QString p = QDir::cleanPath(path); !QFileInfo::exists(p) && !QDir(p).isRoot();
         p = QFileInfo(p).path())
        missing.prepend(p);
    for (const QString& p : std::as_const(missing)) {
        // mkdir with 0700 is the one step that both creates and restricts; an existing folder is
        // judged as it is and never loosened or tightened.
        if (::mkdir(QFile::encodeName(p).constData(), 0700) != 0 && errno != EEXIST) {
            if (why)
                *why = QStringLiteral("%1: %2").arg(p, errnoText(errno));
            return false;
        }
    }
    return isPrivateFolder(path, why);
}

QStringList guardFolderCandidates() {
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        folders << QDir::cleanPath(runtime);
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (!QDir::isAbsolutePath(tmp))
        tmp = QStringLiteral("/tmp");
    folders << QDir::cleanPath(tmp) + QStringLiteral("/kelumo-%1").arg(::getuid());
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    if (QDir::isAbsolutePath(cache))
        folders << QDir::cleanPath(cache) + QStringLiteral("/kelumo");
    return folders;
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent) {
    m_candidates = folder.isEmpty() ? guardFolderCandidates() : QStringList{folder};
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_socketPath);
    }
    // m_lock unlocks in its destructor.
}

QByteArray SingleInstance::raiseRequest() {
    return QByteArrayLiteral("kelumo:raise\n");
}

bool SingleInstance::acquire() {
    QStringList refused;
    for (const QString& dir : std::as_const(m_candidates)) {
        QString why;
        switch (tryFolder(dir, &why)) {
        case Outcome::Held:
            return true;
        case Outcome::Taken:
            askRunningInstance(dir + QLatin1Char('/') + kSocketName);
            return false;
        case Outcome::Unusable:
            qCInfo(lcApp).noquote() << "instance guard not kept in" << dir << "-" << why;
            refused << why;
            break;
        }
    }
    // Better a second window than none: nothing another user can plant stops the start.
    qCWarning(lcApp).noquote() << "no safe folder for the instance guard; running without it ("
                               << refused.join(QStringLiteral("; ")) << ")";
    return true;
}

SingleInstance::Outcome SingleInstance::tryFolder(const QString& dir, QString* why) {
    // The user's runtime folder is made by the login session, never by us.
    const bool runtime = dir == QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!(runtime ? isPrivateFolder(dir, why) : makePrivateFolder(dir, why)))
        return Outcome::Unusable;
    const QString lockPath = dir + QLatin1Char('/') + kLockName;
    const QString socketPath = dir + QLatin1Char('/') + kSocketName;
    if (!entryIsOurs(lockPath, why) || !entryIsOurs(socketPath, why))
        return Outcome::Unusable;

    auto lock = std::make_unique<QLockFile>(lockPath);
    // A lock whose process no longer runs is removed by tryLock(); no time-based staleness,
    // so a long-running instance is never mistaken for a dead one.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return Outcome::Taken;
        *why = QStringLiteral("cannot create %1").arg(lockPath);
        return Outcome::Unusable;
    }
    m_lock = std::move(lock);
    m_folder = dir;
    m_socketPath = socketPath;
    listen();
    return Outcome::Held;
}

void SingleInstance::listen() {
    QLocalServer::removeServer(m_socketPath); // a socket file left by a crashed instance
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_socketPath))
        qCWarning(lcApp) << "cannot listen on" << m_socketPath << ":" << m_server->errorString();
}

bool SingleInstance::askRunningInstance(const QString& socketPath) {
    // The running instance may have taken the lock a moment ago and not be listening yet.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(200)) {
            socket.write(raiseRequest());
            socket.waitForBytesWritten(kClientTimeoutMs);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setReadBufferSize(kMaxRequest);
        // A client that says nothing useful is dropped after a short while.
        QTimer::singleShot(kClientTimeoutMs, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QByteArray got = socket->peek(kMaxRequest);
            const QByteArray want = raiseRequest();
            if (got.size() < want.size() && want.startsWith(got))
                return; // wait for the rest
            socket->abort();
            if (got == want)
                emit raiseRequested();
        });
    }
}

} // namespace kelumo

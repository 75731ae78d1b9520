#include "app/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace kelumo {
namespace {
constexpr qsizetype kMaxRequest = 64; // anything longer is not ours
constexpr int kClientTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent) {
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    m_lockPath = dir + QStringLiteral("/kelumo.lock");
    m_socketPath = dir + QStringLiteral("/kelumo.sock");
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
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock whose process no longer runs is removed by tryLock(); no time-based staleness,
    // so a long-running instance is never mistaken for a dead one.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            askRunningInstance();
            return false;
        }
        // The folder cannot hold a lock (permissions, read-only): run without the guard rather
        // than refuse to start.
        qWarning("kelumo: cannot create the instance lock %s", qPrintable(m_lockPath));
        return true;
    }

    QLocalServer::removeServer(m_socketPath); // a socket file left by a crashed instance
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_socketPath))
        qWarning("kelumo: cannot listen on %s: %s", qPrintable(m_socketPath),
                 qPrintable(m_server->errorString()));
    return true;
}

bool SingleInstance::askRunningInstance() {
    // The running instance may have taken the lock a moment ago and not be listening yet.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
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

#pragma once
// One Kelumo per user. The first instance holds a lock file and listens on a local socket in
// the user's runtime folder (mode 0700, socket user-only). A later start finds the lock taken,
// sends the one fixed request that asks the running instance to come forward, and ends.
// A lock left by a crashed instance is stale (its process is gone) and is taken over.
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QLocalServer;

namespace kelumo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and socket live; empty means the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another one runs:
    // it has been asked to come forward (as far as it could be reached).
    bool acquire();

    static QByteArray raiseRequest();

signals:
    void raiseRequested();

private:
    void onNewConnection();
    bool askRunningInstance();

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kelumo

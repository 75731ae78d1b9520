#pragma once
// One Kelumo per user session. The first instance holds a lock file and listens on a local socket
// (user-only) in a folder that only the user can enter. A later start finds the lock taken, sends
// the one fixed request that asks the running instance to come forward, and ends. A lock left by
// a crashed instance is stale (its process is gone) and is taken over.
//
// The folder is the user's runtime folder ($XDG_RUNTIME_DIR), or else $TMPDIR/kelumo-<uid>
// (/tmp when TMPDIR is unset), or else $XDG_CACHE_HOME/kelumo (~/.cache/kelumo): the first that is
// a real folder owned by the user with no access for anyone else. A folder or lock file of
// another user is never used, so no other user can keep Kelumo from starting. With no such folder
// the program runs without the guard and logs why.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;
class QLocalServer;

namespace kelumo {

// Whether path is a folder that only this user can enter: not a symlink, owned by this user, no
// permission for group or others. When it is not, *why says what is wrong.
bool isPrivateFolder(const QString& path, QString* why = nullptr);

// Creates path (mode 0700, its parents as needed) unless it exists, then checks it as above. A
// folder that exists is never changed.
bool makePrivateFolder(const QString& path, QString* why = nullptr);

// The folders tried for the guard, best first (see above); a candidate whose variable is unset
// or not an absolute path is left out.
QStringList guardFolderCandidates();

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: the one place for the lock and socket; empty means the first safe candidate.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance, or runs without a guard because no
    // safe place exists (held() tells them apart). False when another instance runs: it has been
    // asked to come forward (as far as it could be reached).
    bool acquire();

    // This process holds the guard: no other instance of this session runs.
    bool held() const { return m_lock != nullptr; }
    // The folder of the guard this process holds; empty without one.
    QString folder() const { return m_folder; }

    static QByteArray raiseRequest();

signals:
    void raiseRequested();

private:
    enum class Outcome { Held, Taken, Unusable };
    Outcome tryFolder(const QString& dir, QString* why);
    void listen();
    void onNewConnection();
    bool askRunningInstance(const QString& socketPath);

    QStringList m_candidates;
    QString m_folder;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kelumo

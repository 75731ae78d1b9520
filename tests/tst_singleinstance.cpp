// One Kelumo per user, checked with the real program under the virtual display; the guard's
// folder when the runtime folder is missing or not the user's, and names another user has taken.
#include "app/singleinstance.h"
#include "support/processwindow.h"

#include <QDirIterator>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used as both owner and group in every chown below, so each squatted path ends up belonging to a
// user other than the one running the test.
constexpr uid_t kOtherUser = 65534; // nobody

// Owner, mode and name of path and of everything below it (symlinks not followed).
QStringList describe(const QString& path) {
    // Each line holds the path, the numeric owner and the mode in octal (file-type bits included,
    // from lstat, so a symlink describes itself). A path lstat cannot read adds no line, so an
    // entry that disappears shows up as a shorter list when before and after are compared.
    QStringList lines;
    auto add = [&lines](const QString& p) {
        struct stat st {};
        if (::lstat(QFile::encodeName(p).constData(), &st) == 0)
            lines << QStringLiteral("%1 %2 %3").arg(p).arg(st.st_uid).arg(st.st_mode, 0, 8);
    };
    add(path);
    // Hidden and system entries are included and subfolders are walked, so anything the program
    // creates or changes anywhere inside a squatted folder alters the description.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
    return lines;
}

// A folder at path that belongs to another user (mode as given).
bool foreignFolder(const QString& path, mode_t mode) {
    // Each step short-circuits: a failed mkpath, chown or chmod gives false. chown needs the
    // super-user, which guardFolder checks before any row calls this.
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A lock file at path as another user's Kelumo would leave it, naming a process that runs.
bool foreignLock(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Writes the parent's pid, which runs for as long as this test does, so a check on that pid
    // finds a live process. Two further lines follow it.
    f.write(QByteArray::number(qint64(::getppid())) + "\nkelumo\nlocalhost\n");
    f.close();
    // Only the ownership changes; the file keeps the mode the test's umask gave it.
    return ::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

} // namespace

// Every test here starts the real program as child processes that share m_runtime and m_home, so
// they all meet at the same socket path and compete for the same guard.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime; // the user's runtime folder for every process of this test
    QTemporaryDir m_home;

    // The test camera is turned off with KELUMO_TESTCAM_ABSENT, so no capture runs. The children's
    // stderr is forwarded to the test's own output.
    std::unique_ptr<QProcess> start() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("KELUMO_TESTCAM_ABSENT"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KELUMO_EXE), {});
        return p;
    }
    // The guard's socket is expected directly inside the runtime folder under this name.
    QString socketPath() const { return m_runtime.filePath(QStringLiteral("kelumo.sock")); }
    // Connecting succeeds only while an instance's local server accepts on socketPath. A socket
    // file left behind by a killed process refuses the connection, so this tells a live guard from
    // leftovers.
    bool listening() const {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        return probe.waitForConnected(200);
    }
    // Polls for up to 20 seconds, and each poll waits up to 200 ms for the connection.
    void waitUntilListening() { QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000); }
    // kill sends SIGKILL, so none of the child's clean-up runs. Whether it ended within 5 seconds
    // is not checked.
    static void stop(QProcess& p) {
        p.kill();
        p.waitForFinished(5000);
    }

public:
    // What another user has taken before Kelumo starts without a usable runtime folder.
    enum class Squat {
        RuntimeFolder,
        SharedFolder,
        // The shared folder is the user's own but open to all, with another user's lock inside.
        OpenFolderWithLock,
        SymlinkedFolder,
        FileInstead,
        LockInOwnFolder,
        // Both the shared folder and the cache folder are taken, so no place is left for the
        // guard.
        Everywhere
    };
    // Registers Squat with the meta-object system so the data table can carry it as a column type.
    Q_ENUM(Squat)

private slots:
    void guardFolder_data() {
        QTest::addColumn<Squat>("squat");
        QTest::addColumn<QString>("expected"); // the guard's folder: "shared", "cache" or none
        // With the runtime folder unusable the guard is expected in the shared folder under
        // TMPDIR. When that is taken as well it is expected in the cache folder under HOME, and
        // when both are taken there is no guard at all.
        QTest::newRow("runtime folder of another user") << Squat::RuntimeFolder << "shared";
        QTest::newRow("shared folder of another user") << Squat::SharedFolder << "cache";
        QTest::newRow("shared folder open to all, another user's lock in it")
            << Squat::OpenFolderWithLock << "cache";
        QTest::newRow("shared name a symlink to a private folder") << Squat::SymlinkedFolder << "cache";
        QTest::newRow("shared name a file of another user") << Squat::FileInstead << "cache";
        QTest::newRow("another user's lock in the user's own folder") << Squat::LockInOwnFolder << "cache";
        QTest::newRow("no safe place: the window opens without a guard") << Squat::Everywhere << "";
    }
    void guardFolder() {
        QFETCH(Squat, squat);
        QFETCH(QString, expected);
        // Giving a path to another uid with chown needs the super-user, so the whole test is
        // skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("a folder of another user can only be made by the super-user");
        QTemporaryDir base;
        const QString tmp = base.filePath(QStringLiteral("tmp"));
        const QString home = base.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(home));
        // The shared name carries the real uid and lives in the TMPDIR the child is given below.
        const QString shared = tmp + QStringLiteral("/kelumo-%1").arg(::getuid());
        const QString cache = home + QStringLiteral("/.cache/kelumo");
        QString runtime;
        QStringList squatted;
        switch (squat) {
        case Squat::RuntimeFolder:
            // Only this row sets a runtime folder. In every other row the child starts with
            // XDG_RUNTIME_DIR unset.
            runtime = base.filePath(QStringLiteral("run"));
            QVERIFY(foreignFolder(runtime, 0700));
            squatted << runtime;
            break;
        case Squat::SharedFolder:
            QVERIFY(foreignFolder(shared, 0700));
            squatted << shared;
            break;
        case Squat::OpenFolderWithLock:
            QVERIFY(QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
            QVERIFY(foreignLock(shared + QStringLiteral("/kelumo.lock")));
            squatted << shared;
            break;
        case Squat::SymlinkedFolder: {
            const QString target = base.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(target) && ::chmod(QFile::encodeName(target).constData(), 0700) == 0);
            // shared becomes a symlink to a private folder of the user's own. Both the link and
            // its target are recorded, so a change made through the link is caught.
            QVERIFY(QFile::link(target, shared));
            squatted << target << shared;
            break;
        }
        case Squat::FileInstead: {
            // An empty plain file takes the shared name and is then handed to the other user.
            QFile planted(shared);
            QVERIFY(planted.open(QIODevice::WriteOnly));
            planted.close();
            QVERIFY(::chown(QFile::encodeName(shared).constData(), kOtherUser, kOtherUser) == 0);
            squatted << shared;
            break;
        }
        case Squat::LockInOwnFolder:
            // The folder itself is private and the user's; only the lock inside it belongs to
            // someone else.
            QVERIFY(QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared).constData(), 0700) == 0);
            QVERIFY(foreignLock(shared + QStringLiteral("/kelumo.lock")));
            squatted << shared;
            break;
        case Squat::Everywhere:
            QVERIFY(foreignFolder(shared, 0700));
            QVERIFY(foreignFolder(cache, 0700));
            squatted << shared << cache;
            break;
        }
        // A snapshot of every squatted path taken before the program runs, for the final
        // comparison.
        QStringList before;
        for (const QString& path : std::as_const(squatted))
            before << describe(path);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // XDG_CACHE_HOME is removed so the cache folder follows from HOME, which matches the cache
        // path built above.
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        if (!runtime.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("KELUMO_TESTCAM_ABSENT"), QStringLiteral("1"));
        // Unlike start(), stderr is kept rather than forwarded, so it can go into the failure
        // message and the log check below.
        auto startHere = [&env] {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(QStringLiteral(KELUMO_EXE), {});
            return p;
        };
        auto first = startHere();
        QVERIFY(first->waitForStarted());
        const bool shown = QTest::qWaitFor([&] { return hasShownWindow(first->processId()); }, 60000);
        if (!shown) // says why once, then fails
            QVERIFY2(shown, qPrintable(QStringLiteral("no window; %1; %2")
                                           .arg(first->state() == QProcess::Running
                                                    ? QStringLiteral("running")
                                                    : QStringLiteral("ended with %1").arg(first->exitCode()))
                                           .arg(QString::fromLocal8Bit(first->readAllStandardError()))));

        if (expected.isEmpty()) {
            // Without a guard a second start opens a window of its own: better two than none.
            auto second = startHere();
            QTRY_VERIFY_WITH_TIMEOUT(hasShownWindow(second->processId()), 60000);
            stop(*second);
        } else {
            // The chosen folder must be a real folder, since lstat does not follow a symlink, with
            // a mode of exactly 0700 and a live socket inside it.
            const QString folder = expected == u"shared" ? shared : cache;
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
            QLocalSocket probe;
            probe.connectToServer(folder + QStringLiteral("/kelumo.sock"));
            QVERIFY(probe.waitForConnected(5000));
            // Drops the probe connection at once so it does not stay open as a client of the first
            // instance.
            probe.abort();
            // The guard works there: a second start ends, the first stays.
            auto second = startHere();
            // The second start must end by itself with code 0 within 20 seconds while the first
            // keeps running.
            QVERIFY(second->waitForFinished(20000));
            QCOMPARE(second->exitCode(), 0);
            QCOMPARE(first->state(), QProcess::Running);
        }
        stop(*first);
        const QString log = QString::fromLocal8Bit(first->readAllStandardError());
        // Without a guard, the first instance's stderr must say it is going on without one.
        if (expected.isEmpty())
            QVERIFY2(log.contains(QLatin1String("running without it")), qPrintable(log));

        QStringList after;
        for (const QString& path : std::as_const(squatted))
            after << describe(path);
        QCOMPARE(after, before); // nothing of the other user's was used or changed
    }

    // A folder the guard makes is the user's alone, whatever the umask says.
    void madeFolderIsPrivate() {
        QTemporaryDir base;
        const QString path = base.filePath(QStringLiteral("a/b/kelumo"));
        // With umask 0 a new folder would be open to everyone, so a private mode can only come
        // from makePrivateFolder itself. The saved umask is restored before any check that could
        // return early.
        const mode_t saved = ::umask(0);
        QString why;
        const bool made = kelumo::makePrivateFolder(path, &why);
        ::umask(saved);
        QVERIFY2(made, qPrintable(why));
        QVERIFY(kelumo::isPrivateFolder(base.filePath(QStringLiteral("a")))); // the folders on the way too
        // The current-user bits are masked away, so the check is that the owner has read, write
        // and execute and that group and others have nothing.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void secondStartEndsAndFirstStays() {
        auto first = start();
        QVERIFY(first->waitForStarted());
        // The second start waits until the first listens, so it meets a live guard instead of
        // racing for it.
        waitUntilListening();

        auto second = start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        // A crashed instance leaves its lock and socket behind; the next start takes over.
        first->kill(); // SIGKILL: no clean-up runs
        QVERIFY(first->waitForFinished(5000));
        auto third = start();
        QVERIFY(third->waitForStarted());
        // A fixed wait: a third start that took the leftovers for a live instance would have ended
        // within this time.
        QTest::qWait(1500);
        QVERIFY2(third->state() == QProcess::Running,
                 qPrintable(QStringLiteral("ended with %1 (%2)")
                                .arg(third->exitCode())
                                .arg(third->exitStatus() == QProcess::NormalExit ? "exit" : "signal")));
        waitUntilListening();
        stop(*third);
    }

    void tenStartsLeaveOne() {
        std::vector<std::unique_ptr<QProcess>> all;
        // All ten are started back to back without waiting, so they race for the guard.
        for (int i = 0; i < 10; ++i)
            all.push_back(start());
        int running = 0;
        // The count is taken again every 100 ms until at most one instance runs or 60 seconds
        // pass.
        QDeadlineTimer deadline(60000);
        // Every loser ends by itself with 0; exactly one stays.
        while (!deadline.hasExpired()) {
            running = 0;
            for (auto& p : all)
                running += p->state() != QProcess::NotRunning;
            if (running <= 1)
                break;
            QTest::qWait(100);
        }
        QCOMPARE(running, 1);
        // Only the instances that ended are checked; each must have exited normally with code 0.
        for (auto& p : all) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            }
        }
        for (auto& p : all)
            stop(*p);
    }

    void strangersAreDropped() {
        auto first = start();
        waitUntilListening();
        for (const QByteArray& junk :
             {QByteArray("hello"), QByteArray(1 << 20, 'x'), QByteArray("\0\xff\n", 3)}) {
            QLocalSocket s;
            s.connectToServer(socketPath());
            QVERIFY(s.waitForConnected(3000));
            s.write(junk);
            // The result of the write is not checked. What counts is that the instance hangs up.
            s.waitForBytesWritten(2000);
            // The instance hangs up on anything that is not its one request.
            QVERIFY(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(5000));
        }
        // A short pause before checking that none of the junk brought the first instance down.
        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }
};

// The test itself needs no GUI application; the windows checked for belong to the child processes.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

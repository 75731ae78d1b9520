// One Kelumo per user, checked with the real program under the virtual display.
#include "app/singleinstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime; // the user's runtime folder for every process of this test
    QTemporaryDir m_home;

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
    QString socketPath() const { return m_runtime.filePath(QStringLiteral("kelumo.sock")); }
    bool listening() const {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        return probe.waitForConnected(200);
    }
    void waitUntilListening() { QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000); }
    static void stop(QProcess& p) {
        p.kill();
        p.waitForFinished(5000);
    }

private slots:
    void secondStartEndsAndFirstStays() {
        auto first = start();
        QVERIFY(first->waitForStarted());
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
        QTest::qWait(1500);
        QCOMPARE(third->state(), QProcess::Running);
        waitUntilListening();
        stop(*third);
    }

    void tenStartsLeaveOne() {
        std::vector<std::unique_ptr<QProcess>> all;
        for (int i = 0; i < 10; ++i)
            all.push_back(start());
        int running = 0;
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
            s.waitForBytesWritten(2000);
            // The instance hangs up on anything that is not its one request.
            QVERIFY(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(5000));
        }
        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

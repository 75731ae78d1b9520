// Every ending finishes the recording: SIGTERM, SIGINT and SIGHUP during a recording leave a
// finished file (index, duration, picture and sound of one length), also with a dialog open and
// with a second signal while the file is being finished. A second Kelumo started in another session
// with the same home meanwhile leaves the live file alone.
//
// The recording runs in a child process: this test program started again with --record-into,
// which builds the main window and the signal handling as the program does, opens the test camera
// and starts a recording. The test then signals it as a session manager or a terminal would.
#include "app/mainwindow.h"
#include "app/signalending.h"

#include "settings/options.h"
#include "shell/prompts.h"
#include "support/ffprobe.h"
#include "support/processwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace kelumo;

namespace {

constexpr char kRecordInto[] = "--record-into";
constexpr char kWithDialog[] = "--with-dialog";

// The child: records into path until a signal ends it. Prints "recording" once the recording
// runs (with the about dialog open, when asked).
int recordUntilEnded(int argc, char** argv, const QString& path, bool withDialog) {
    QApplication app(argc, argv);
    prompts::setTestMode(true);
    options::setSettingsDirForTesting(QFileInfo(path).path());
    int endedBy = 0;
    {
        MainWindow window;
        EndOnSignal endOnSignal(&window);
        window.show();
        window.openCamera();
        prompts::queueSaveAnswer(path);
        window.toggleRecording();
        if (!window.isRecording())
            return 3;
        auto announce = [] {
            std::puts("recording");
            std::fflush(stdout);
        };
        if (withDialog) {
            // Told from inside the dialog's own event loop, once it runs.
            QTimer::singleShot(0, &window, [&window] { window.showAbout(); });
            auto* poll = new QTimer(&app);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, announce] {
                if (QApplication::activeModalWidget()) {
                    announce();
                    poll->deleteLater();
                }
            });
            poll->start(20);
        } else {
            announce();
        }
        app.exec();
        endedBy = endOnSignal.signalNumber();
    }
    if (endedBy)
        EndOnSignal::reraise(endedBy);
    return 4; // the event loop ended without a signal
}

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QProcessEnvironment environment(const QString& home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KELUMO_TESTCAM_ABSENT"));
        env.remove(QStringLiteral("KELUMO_TESTCAM_FAIL_AFTER"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        return env;
    }

    // Starts the recording child and waits until it records.
    static QString privateFolder(const QString& path) {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    std::unique_ptr<QProcess> startRecording(const QString& path, const QString& home,
                                             bool withDialog = false) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = environment(home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), privateFolder(home + QStringLiteral("/run")));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QLatin1String(kRecordInto), path};
        if (withDialog)
            arguments << QLatin1String(kWithDialog);
        child->start(QCoreApplication::applicationFilePath(), arguments);
        return child;
    }

    static bool recording(QProcess& child) {
        return QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                               30000) &&
               child.readLine().trimmed() == "recording";
    }

    // The start of a recording up to its movie data: the headers, written once at the start.
    static QByteArray head(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.read(64 * 1024);
        const qsizetype movi = bytes.indexOf("movi");
        return movi < 0 ? bytes : bytes.left(movi + 4);
    }

    static void verifyFinished(const QString& path) {
        QVERIFY2(hasIndex(path), qPrintable(path));
        const Probe p = probe(path);
        QVERIFY(p.ok);
        QVERIFY(p.hasAudio);
        QVERIFY2(p.duration > 0.5, qPrintable(QString::number(p.duration)));
        QVERIFY(p.videoFrames > 0);
        QVERIFY2(std::abs(p.videoEnd - p.audioEnd) <= 0.15,
                 qPrintable(QStringLiteral("picture %1 s, sound %2 s").arg(p.videoEnd).arg(p.audioEnd)));
        const QString errors = decodeErrors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void signalFinishesTheRecording_data() {
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<bool>("withDialog");
        QTest::newRow("SIGTERM (logout, shutdown)") << QList<int>{SIGTERM} << false;
        QTest::newRow("SIGHUP (the terminal closed)") << QList<int>{SIGHUP} << false;
        QTest::newRow("SIGINT (Ctrl+C)") << QList<int>{SIGINT} << false;
        QTest::newRow("SIGTERM, and SIGINT while finishing") << QList<int>{SIGTERM, SIGINT} << false;
        QTest::newRow("SIGTERM with the about dialog open") << QList<int>{SIGTERM} << true;
    }
    void signalFinishesTheRecording() {
        QFETCH(QList<int>, sent);
        QFETCH(bool, withDialog);
        const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0));
        QVERIFY(QDir().mkpath(home));
        const QString path = home + QStringLiteral("/ended.avi");
        auto child = startRecording(path, home, withDialog);
        QVERIFY(recording(*child));
        QTest::qWait(1500); // something to finish

        for (int s : std::as_const(sent))
            QCOMPARE(::kill(pid_t(child->processId()), s), 0);
        QVERIFY(child->waitForFinished(30000));
        // The program ended by the signal it took (of two sent at once, the kernel delivers the
        // lower number first), after finishing the file.
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        QVERIFY2(sent.contains(child->exitCode()), qPrintable(QString::number(child->exitCode())));
        verifyFinished(path);
    }

    // A Kelumo of another session (its own runtime folder, the same home) started while the first
    // records: its start-up repair leaves the live recording alone.
    void secondSessionLeavesTheLiveRecording() {
        const QString home = m_dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(home));
        const QString path = home + QStringLiteral("/live.avi");
        auto first = startRecording(path, home);
        QVERIFY(recording(*first));
        QTest::qWait(1000);
        const QByteArray headBefore = head(path);
        QVERIFY(headBefore.contains("movi"));

        QProcess second;
        QProcessEnvironment env = environment(home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), privateFolder(home + QStringLiteral("/run2")));
        env.insert(QStringLiteral("KELUMO_TESTCAM_ABSENT"), QStringLiteral("1"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(KELUMO_EXE), {});
        // Its window is up: the start-up repair has run.
        QTRY_VERIFY_WITH_TIMEOUT(hasShownWindow(second.processId()), 30000);
        QCOMPARE(second.state(), QProcess::Running);
        // Not one byte of the live file changed: its header, which only the recording's own end
        // rewrites, is as it was before the second start.
        QCOMPARE(head(path), headBefore);

        QTest::qWait(1000); // the first goes on writing after the second's start
        ::kill(pid_t(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(30000));
        QCOMPARE(first->exitCode(), SIGTERM);
        verifyFinished(path);

        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(30000));
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], kRecordInto) == 0)
        return recordUntilEnded(argc, argv, QString::fromLocal8Bit(argv[2]),
                                argc >= 4 && std::strcmp(argv[3], kWithDialog) == 0);
    QApplication app(argc, argv);
    TestSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signals.moc"

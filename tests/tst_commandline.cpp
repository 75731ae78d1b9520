// The program as a command: what it prints and the status it ends with, for every kind of command
// line (run as a process, without a display where no window is wanted), when a signal ends it,
// and after an error that ends its start.
#include "app/startup.h"

#include "settings/error.h"
#include "shell/prompts.h"
#include "support/processwindow.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace kelumo;

namespace {

// The program's environment with no display at all.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a pattern for standard output
        QTest::addColumn<QString>("err"); // a pattern for standard error
        const QString usage = QStringLiteral("^Usage: kelumo \\[Qt options\\]\\n");
        const QString nothing = QStringLiteral("^$");
        const QString wrongThenUsage = QStringLiteral("^kelumo: .*%1.*\\n\\nUsage: kelumo ");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << nothing;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << nothing;
        QTest::newRow("--help after a Qt option")
            << QStringList{"-platform", "xcb", "--help"} << 0 << usage << nothing;
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QStringLiteral("^kelumo \\d+\\.\\d+\\.\\d+\\n$") << nothing;
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << nothing << wrongThenUsage.arg("--bogus");
        QTest::newRow("unknown option before --help")
            << QStringList{"-x", "--help"} << 2 << nothing << wrongThenUsage.arg("'-x'");
        QTest::newRow("a file name") << QStringList{"movie.avi"} << 2 << nothing
                                     << wrongThenUsage.arg("movie.avi");
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << 2 << nothing << wrongThenUsage.arg("-platform");
        QTest::newRow("--repair not first")
            << QStringList{"-reverse", "--repair", "x.avi"} << 2 << nothing << wrongThenUsage.arg("--repair");
        QTest::newRow("--repair without a file") << QStringList{"--repair"} << 1 << nothing
                                                 << QStringLiteral("^usage: kelumo --repair FILE.avi\\n$");
        QTest::newRow("--repair of a missing file")
            << QStringList{"--repair", "/nonexistent/x.avi"} << 1 << nothing << QStringLiteral("x\\.avi");
    }
    void answersWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(QStringLiteral(KELUMO_EXE), arguments);
        QVERIFY(p.waitForFinished(30000));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
    }

    // Qt's own options open the window; SIGTERM then closes it as the close box would, and the
    // program ends by that signal. (The signal is sent once the window is up: the program
    // catches it from just before it shows its window.)
    void qtOptionsOpenTheWindow() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("HOME"), runtime.path());
        env.insert(QStringLiteral("KELUMO_TESTCAM_ABSENT"), QStringLiteral("1"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KELUMO_EXE), {"-platform", "xcb", "-name", "kelumo", "--reverse"});
        QTRY_VERIFY_WITH_TIMEOUT(hasShownWindow(p.processId()), 60000);
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), SIGTERM);
        QVERIFY(p.readAllStandardError().contains("ending on SIGTERM"));
    }

    // An error that ends the start is shown by the error display and the status is 1.
    void failedStartEndsWithStatusOne() {
        prompts::setTestMode(true);
        QCOMPARE(runStart([] { return 0; }), 0);
        QCOMPARE(runStart([]() -> int { throw Error(QStringLiteral("Cannot open the window")); }), 1);
        const auto shown = prompts::takeShown();
        prompts::setTestMode(false);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, prompts::Kind::Error);
        QCOMPARE(shown[0].caption, QStringLiteral("Kelumo"));
        QCOMPARE(shown[0].text, QStringLiteral("Cannot open the window."));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"

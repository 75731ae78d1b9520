// What a screen reader hears, read back through the real accessibility bus (AT-SPI): a private
// D-Bus session starts the AT-SPI bus and registry, the window publishes itself there, and this
// test listens as a screen reader does, on a connection of its own. Every status message is the
// status pane's accessible name and is announced by a name-change event; the recording state is
// the record button's description.
#include "app/controls.h"
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "capture/captureview.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <optional>

using namespace kelumo;

namespace {

// Runs a shell command and returns its output.
QByteArray run(const QByteArray& command) {
    QByteArray out;
    if (FILE* pipe = ::popen(command.constData(), "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, qsizetype(n));
        ::pclose(pipe);
    }
    return out;
}

// A D-Bus session of this test alone, and the accessibility bus it starts on demand. Its
// folder holds the buses' sockets, so two runs never meet. The display is kept from them, so
// no property of the shared display points at a bus that ends with this test.
struct AccessibilityBus {
    QTemporaryDir runtime;
    qint64 pid = 0;
    QByteArray session, a11y;

    bool start() {
        const QByteArray env = "env -u DISPLAY XDG_RUNTIME_DIR=" + QFile::encodeName(runtime.path()) + " ";
        const QList<QByteArray> lines =
            run(env + "dbus-daemon --session --fork --print-address=1 --print-pid=1").trimmed().split('\n');
        if (lines.size() != 2)
            return false;
        session = lines[0].trimmed();
        pid = lines[1].trimmed().toLongLong();
        const QByteArray reply = run(env + "DBUS_SESSION_BUS_ADDRESS='" + session +
                                     "' timeout 20 gdbus call --session --dest org.a11y.Bus --object-path "
                                     "/org/a11y/bus --method org.a11y.Bus.GetAddress")
                                     .trimmed();
        // ('unix:path=...,guid=...',)
        if (!reply.startsWith("('") || !reply.endsWith("',)"))
            return false;
        a11y = reply.mid(2, reply.size() - 5);
        return true;
    }
    ~AccessibilityBus() {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM); // the AT-SPI bus and registry end with the session
    }
};

AccessibilityBus* g_bus = nullptr;

QString pathOf(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface))
                 : QString();
}

} // namespace

class TestAtspi : public QObject {
    Q_OBJECT

    QDBusConnection m_bus{QString()};
    QString m_app;                     // the window's bus name, as the events name it
    QHash<QString, int> m_nameChanges; // object path -> events

    // A property of an object of the window, read over the bus without blocking the window's
    // own answers.
    std::optional<QString> read(const QString& path, const char* property) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_app, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.a11y.atspi.Accessible") << QString::fromLatin1(property);
        QDBusPendingReply<QDBusVariant> reply = m_bus.asyncCall(call, 10000);
        if (!QTest::qWaitFor([&] { return reply.isFinished(); }, 10000) || reply.isError())
            return std::nullopt;
        return reply.value().variant().toString();
    }

    // The status pane announced `count` new messages, and the bus reads the shown one.
    void expectAnnounced(BlinkingPane* pane, int before, int count, const QString& message) {
        const QString path = pathOf(pane);
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_nameChanges.value(path) >= before + count,
            qPrintable(
                QStringLiteral("%1 of %2 announcements").arg(m_nameChanges.value(path) - before).arg(count)),
            10000);
        QCOMPARE(pane->text(), message);
        QCOMPARE(read(path, "Name"), std::optional<QString>(message));
    }

private slots:
    void onPropertyChange(const QDBusMessage& message) {
        if (message.arguments().value(0).toString() != QLatin1String("accessible-name"))
            return;
        if (m_app.isEmpty())
            m_app = message.service();
        if (message.service() == m_app)
            ++m_nameChanges[message.path()];
    }

    void initTestCase() {
        QVERIFY2(g_bus, "no accessibility bus");
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_bus =
            QDBusConnection::connectToBus(QString::fromUtf8(g_bus->a11y), QStringLiteral("screen-reader"));
        QVERIFY2(m_bus.isConnected(), qPrintable(m_bus.lastError().message()));
        QVERIFY(m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                              QStringLiteral("PropertyChange"), this, SLOT(onPropertyChange(QDBusMessage))));
        // As a screen reader does: the registry tells the applications which events are wanted.
        QDBusMessage listen = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        listen << QStringLiteral("Object:PropertyChange:AccessibleName") << QStringList() << QString();
        QDBusPendingReply<> registered = m_bus.asyncCall(listen, 10000);
        QVERIFY(QTest::qWaitFor([&] { return registered.isFinished(); }, 10000));
        QVERIFY2(!registered.isError(), qPrintable(registered.error().message()));
    }

    void statusMessagesAreSpoken() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        BlinkingPane* pane = ui->statusPane;

        // The window learns of the listener from the registry: until then nothing is sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                pane->setMessage(QStringLiteral("probe"));
                return m_nameChanges.value(pathOf(pane)) > 0;
            }(),
            10000);
        QCOMPARE(read(pathOf(pane), "Description"), std::optional<QString>(QStringLiteral("状态")));

        // A failed connection: the waiting message, then the failure.
        qputenv("KELUMO_TESTCAM_ABSENT", "1");
        int before = m_nameChanges.value(pathOf(pane));
        w.openCamera();
        qunsetenv("KELUMO_TESTCAM_ABSENT");
        expectAnnounced(pane, before, 2, QStringLiteral("摄像头启动失败,请确认已正确连接!"));

        // The same failure again is announced again.
        before = m_nameChanges.value(pathOf(pane));
        pane->setMessage(pane->text());
        expectAnnounced(pane, before, 1, QStringLiteral("摄像头启动失败,请确认已正确连接!"));

        before = m_nameChanges.value(pathOf(pane));
        QVERIFY(window.openCamera());
        expectAnnounced(pane, before, 2, QStringLiteral("摄像头已成功启动..."));
        QCOMPARE(read(pathOf(ui->recordButton), "Description"),
                 std::optional<QString>(QStringLiteral("未在录像")));

        const QString avi = settings.dir() + QStringLiteral("/spoken.avi");
        prompts::queueSaveAnswer(avi);
        before = m_nameChanges.value(pathOf(pane));
        w.toggleRecording();
        QVERIFY2(window.session()->isRecording(), qPrintable(window.session()->lastError().describe()));
        expectAnnounced(pane, before, 1, QStringLiteral("录像中..."));
        QCOMPARE(read(pathOf(ui->recordButton), "Description"),
                 std::optional<QString>(QStringLiteral("正在录像")));

        QTest::qWait(300);
        before = m_nameChanges.value(pathOf(pane));
        w.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!window.session()->isRecording(), 5000);
        expectAnnounced(pane, before, 1, QStringLiteral("录像结束,保存为文件: ") + avi);
        QCOMPARE(read(pathOf(ui->recordButton), "Description"),
                 std::optional<QString>(QStringLiteral("未在录像")));
    }
};

int main(int argc, char** argv) {
    // Before the application exists: its accessibility bridge finds the AT-SPI bus through the
    // session bus. (AT_SPI_BUS_ADDRESS is not set: Qt 6.4's bridge misses its own start then.)
    AccessibilityBus bus;
    if (!bus.start()) {
        std::fprintf(stderr,
                     "cannot start a D-Bus session with the AT-SPI bus (dbus-daemon, at-spi2-core, gdbus)\n");
        return 1;
    }
    g_bus = &bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.session);
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    TestAtspi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_atspi.moc"

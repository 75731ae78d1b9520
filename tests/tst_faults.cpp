// The camera failing at the moments that matter, on the real window with real modal dialogs
// (closed after a delay, so their nested event loops run while the failure is delivered). After
// each: the window's buttons match the session, the session matches the camera, every recording
// file plays, every message about a file is true, and nothing else is left behind. Run in the
// sanitized suite too, where a use after free shows.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/controls.h"
#include "capture/captureview.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "engine/pipeline.h"
#include "support/ffprobe.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"
#include "support/testcamera.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QtTest>

#include <functional>

using namespace kelumo;
using Session = CaptureSession::State;

namespace {

// Types a name into a save dialog and presses Enter, as a person does.
void answer(QWidget* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Closes every modal dialog that shows, once it has been open for a while: message boxes are
// noted and acknowledged; a save dialog gets `savePath`. A row may take over with `act`, which
// is called on every tick while a dialog is open and returns true once it has closed it.
class ModalCloser : public QObject {
public:
    ModalCloser() {
        connect(&m_timer, &QTimer::timeout, this, &ModalCloser::tick);
        m_timer.start(25);
        m_idle.start();
    }

    int delayMs = 800;
    QString savePath;
    std::function<bool(QWidget* dialog, qint64 openMs)> act;
    QStringList messages;

    bool idleFor(int ms) const { return !m_showing && m_idle.elapsed() >= ms; }

private:
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (m_showing)
                m_idle.restart();
            m_showing = false;
            m_current = nullptr;
            return;
        }
        m_showing = true;
        if (modal != m_current) {
            m_current = modal;
            m_open.restart();
        }
        if (act && act(modal, m_open.elapsed()))
            return;
        if (m_open.elapsed() < delayMs)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            box->done(0);
        } else if (qobject_cast<QFileDialog*>(modal)) {
            answer(modal, savePath);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_current;
    bool m_showing = false;
    QElapsedTimer m_open, m_idle;
};

// The longest time the UI thread's event loop went without turning, from start() on: a timer
// that should fire every few milliseconds notes the longest gap between two of its turns. Modal
// dialogs run nested loops, which turn it too; only a wait that runs no loop shows.
class StallProbe : public QObject {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The test camera behind the window acts unplugged from its next frame on.
void unplug(CaptureSession* session) {
    QVERIFY(session->pipeline());
    GstElement* source = session->pipeline()->source();
    QVERIFY(g_object_class_find_property(G_OBJECT_GET_CLASS(source), "fail-after"));
    g_object_set(source, "fail-after", 1u, nullptr);
}

// A click that waits in the event queue behind whatever runs now.
void queueClick(QWidget* button) {
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

    enum class Moment {
        WhileConnecting,
        InSaveDialog,
        FirstFrameOfRecording,
        MidRecording,
        DuringStop,
        DuringSnapshot,
        DuringFormatChange,
        ClickQueuedDuringStart,
    };

    // The window's look is what the session says, and the session is what the camera does.
    static void checkSettled(MainWindow& w) {
        auto* ui = w.form();
        CaptureView* view = ui->videoPreview;
        const Session session = w.session()->state();
        QVERIFY(session == Session::NotConnected || session == Session::Connected);
        const bool live = session == Session::Connected;
        QCOMPARE(ui->openCameraButton->isEnabled(), !live);
        QCOMPARE(ui->recordButton->isEnabled(), live);
        QCOMPARE(ui->takePhotoButton->isEnabled(), live);
        QCOMPARE(ui->videoSettingsButton->isEnabled(), live);
        QCOMPARE(ui->recordingSettingsButton->isEnabled(), live);
        QCOMPARE(ui->recordButton->text(), QStringLiteral("开始录像"));
        QVERIFY(!ui->statusPane->isBlinking());
        QVERIFY(!QGuiApplication::overrideCursor());
        if (live) {
            const quint64 painted = view->framesPainted();
            QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > painted, 5000);
        } else {
            QVERIFY(!w.session()->pipeline());
            QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览"));
        }
    }

    // Every file left is the row's recording and plays; every message about it is true.
    static void checkFiles(const TempSettings& settings, const QString& avi, const QStringList& messages) {
        const QStringList left = QDir(settings.dir()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left)
            QVERIFY2(name == QLatin1String("Zorvint.ini") || settings.dir() + QLatin1Char('/') + name == avi,
                     qPrintable(QStringLiteral("left behind: ") + name));
        if (QFileInfo::exists(avi)) {
            const Probe p = probe(avi);
            QVERIFY2(p.ok && p.videoFrames > 0, qPrintable(avi));
            QVERIFY(hasIndex(avi));
        }
        for (const QString& m : messages) {
            if (m.contains(QStringLiteral("已保存为文件: ")))
                QVERIFY2(QFileInfo::exists(avi), qPrintable(m));
            if (m.contains(QStringLiteral("未保存文件")))
                QVERIFY2(!QFileInfo::exists(avi), qPrintable(m));
        }
    }

    // Waits until, for a while, no recording is being finished, no dialog shows and the window
    // shows the session (what the session reports arrives queued).
    static bool settle(MainWindow& w, const ModalCloser& closer) {
        QElapsedTimer t, calm;
        t.start();
        calm.start();
        while (t.elapsed() < 20000) {
            const Session s = w.session()->state();
            const bool settled = (s == Session::NotConnected || s == Session::Connected) &&
                                 closer.idleFor(0) &&
                                 w.form()->openCameraButton->isEnabled() == (s == Session::NotConnected);
            if (!settled)
                calm.restart();
            else if (calm.elapsed() >= 1200)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void init() { resetTestCamera(); }
    void cleanup() { resetTestCamera(); }

    void cameraFails_data() {
        QTest::addColumn<Moment>("moment");
        QTest::newRow("while connecting") << Moment::WhileConnecting;
        QTest::newRow("while the recording's save dialog is open") << Moment::InSaveDialog;
        QTest::newRow("in the first frame of a recording") << Moment::FirstFrameOfRecording;
        QTest::newRow("mid-recording") << Moment::MidRecording;
        QTest::newRow("during the stop") << Moment::DuringStop;
        QTest::newRow("during a snapshot") << Moment::DuringSnapshot;
        QTest::newRow("while the format dialog is open") << Moment::DuringFormatChange;
        QTest::newRow("no failure: a click queued during a recording's start")
            << Moment::ClickQueuedDuringStart;
    }
    void cameraFails() {
        QFETCH(Moment, moment);
        TempSettings settings;
        kelumo::prompts::setTestMode(false); // real dialogs, real nested loops
        const QString avi = settings.dir() + QStringLiteral("/clip.avi");
        ModalCloser closer;
        closer.savePath = avi;

        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        CaptureView* view = ui->videoPreview;
        CaptureSession* session = w.session();
        if (moment == Moment::WhileConnecting)
            qputenv("KELUMO_TESTCAM_FAIL_AFTER", "1");
        // Opening the camera waits for it, bounded, as any request to a camera does; from then
        // on the window never waits for what may not come.
        StallProbe stall;
        QTest::mouseClick(ui->openCameraButton, Qt::LeftButton);
        stall.start();
        if (moment != Moment::WhileConnecting) {
            QVERIFY(session->isConnected());
            QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > 0, 10000);
        }

        switch (moment) {
        case Moment::WhileConnecting:
            break;
        case Moment::InSaveDialog:
            // Unplugged while the dialog is open; the name is given once the loss is through.
            closer.act = [&, unplugged = false](QWidget* dialog, qint64 openMs) mutable {
                if (!qobject_cast<QFileDialog*>(dialog))
                    return false;
                if (!unplugged && openMs > 300) {
                    unplug(session);
                    unplugged = true;
                }
                if (unplugged && (session->state() == Session::NotConnected || openMs > 8000)) {
                    answer(dialog, avi);
                    return true;
                }
                return false;
            };
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            break;
        case Moment::FirstFrameOfRecording:
            closer.act = [&](QWidget* dialog, qint64 openMs) {
                if (!qobject_cast<QFileDialog*>(dialog) || openMs < 300)
                    return false;
                unplug(session); // the next frame is the recording's first
                answer(dialog, avi);
                return true;
            };
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            break;
        case Moment::MidRecording:
            closer.delayMs = 300;
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(session->state() == Session::Recording, 5000);
            closer.delayMs = 1500; // the recording's message box is read for a while
            QTest::qWait(1000);
            unplug(session);
            break;
        case Moment::DuringStop:
            closer.delayMs = 300;
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(session->state() == Session::Recording, 5000);
            QTest::qWait(1000);
            unplug(session);
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            break;
        case Moment::DuringSnapshot:
            unplug(session);
            QTest::mouseClick(ui->takePhotoButton, Qt::LeftButton);
            break;
        case Moment::DuringFormatChange:
            // The camera goes while the dialog is open; then a new format is chosen all the same.
            closer.act = [&, unplugged = false](QWidget* dialog, qint64 openMs) mutable {
                auto* formats = qobject_cast<FormatDialog*>(dialog);
                if (!formats)
                    return false;
                if (!unplugged && openMs > 300) {
                    unplug(session);
                    unplugged = true;
                }
                if (unplugged && (session->state() == Session::NotConnected || openMs > 8000)) {
                    formats->selectIndex(formats->selectedIndex() == 0 ? 1 : 0);
                    formats->accept();
                    return true;
                }
                return false;
            };
            w.chooseFormat();
            break;
        case Moment::ClickQueuedDuringStart:
            // Enter in the save dialog with a click on the same button already queued: the click
            // must find the recording running and stop it.
            closer.act = [&](QWidget* dialog, qint64 openMs) {
                if (!qobject_cast<QFileDialog*>(dialog) || openMs < 300)
                    return false;
                queueClick(ui->recordButton);
                answer(dialog, avi);
                return true;
            };
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            break;
        }

        QVERIFY(settle(w, closer));
        // A correctness bound, not a benchmark: a wait on an event that cannot come shows as
        // seconds, while a turn of the loop on this shared machine takes a few milliseconds.
        const qint64 longestStall = stall.longestMs();
        qInfo("longest stall of the UI thread: %lld ms", longestStall);
        // The figure is the thing to watch (about 10-130 ms here, 2.1 s before the freeze was mended);
        // the check only catches a freeze, with room for a loaded machine and the sanitizers.
        QVERIFY2(longestStall < 1000,
                 qPrintable(QStringLiteral("the window froze for %1 ms").arg(longestStall)));
        checkSettled(w);
        if (QTest::currentTestFailed()) {
            qWarning() << "status:" << ui->statusPane->text() << "messages:" << closer.messages;
            return;
        }
        if (moment == Moment::ClickQueuedDuringStart) {
            QCOMPARE(session->state(), Session::Connected);
            QCOMPARE(ui->statusPane->text(), QStringLiteral("录像结束,保存为文件: ") + avi);
        } else {
            QCOMPARE(session->state(), Session::NotConnected);
            QVERIFY2(ui->statusPane->text().startsWith(QStringLiteral("摄像头")),
                     qPrintable(ui->statusPane->text()));
        }
        if (moment == Moment::InSaveDialog)
            QCOMPARE(closer.messages, QStringList{QStringLiteral("无法开始录像: 摄像头没有打开")});
        if (moment == Moment::MidRecording) {
            QCOMPARE(closer.messages.size(), 1);
            QVERIFY2(closer.messages[0].startsWith(
                         QStringLiteral("录像已中止(无法从设备读取画面,设备可能已拔出),已保存为文件: ")),
                     qPrintable(closer.messages[0]));
        }
        checkFiles(settings, avi, closer.messages);
    }

    // Unplugged, plugged in again, unplugged again: each time the window follows.
    void unplugReconnectUnplug() {
        TempSettings settings;
        kelumo::prompts::setTestMode(false);
        ModalCloser closer;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        CaptureView* view = ui->videoPreview;
        CaptureSession* session = w.session();
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(ui->openCameraButton, Qt::LeftButton);
            QCOMPARE(session->state(), Session::Connected);
            QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > 0, 10000);
            checkSettled(w);
            QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览 (640x480)"));
            unplug(session);
            QTRY_COMPARE_WITH_TIMEOUT(session->state(), Session::NotConnected, 10000);
            QVERIFY(settle(w, closer));
            checkSettled(w);
            QVERIFY(ui->statusPane->text().startsWith(QStringLiteral("摄像头已断开连接")));
        }
        QVERIFY(closer.messages.isEmpty()); // a loss without a recording is told in the status alone
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

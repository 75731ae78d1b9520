// What the window does beyond the camera's loss and a recording's start: the readout beside the
// status while a recording runs, a camera that comes back by itself after a replug, and the
// picture controls kept per camera.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "capture/controlsdialog.h"
#include "engine/devices.h"
#include "engine/pipeline.h"
#include "settings/statefile.h"
#include "shell/prompts.h"
#include "support/ffprobe.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"
#include "support/testcamera.h"

#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelumo;

namespace {

constexpr int kWait = 10000;

// The test camera's plug knob: which cameras are plugged in now.
class Plugs {
public:
    Plugs() { qputenv("KELUMO_TESTCAM_PLUGGED_FILE", QFile::encodeName(path())); }
    ~Plugs() { qunsetenv("KELUMO_TESTCAM_PLUGGED_FILE"); }
    void set(const QByteArray& numbers) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(numbers);
    }
    QString path() const { return m_dir.filePath(QStringLiteral("plugged")); }

private:
    QTemporaryDir m_dir;
};

// Leaves only the cameras `left` plugged in, then waits until the window has lost the first camera
// and the listing has seen it go. The plug knob is read every 100 ms: a camera put back before
// the listing saw it go was never away.
bool pullOutFirst(Plugs& plugs, ShownWindow& window, const QByteArray& left) {
    plugs.set(left);
    auto listed = [] {
        for (const CameraDevice& camera : listCameras())
            if (camera.key == QLatin1String("/dev/kelumo-test0"))
                return true;
        return false;
    };
    return QTest::qWaitFor([&] { return window.session()->state() == CaptureSession::State::NotConnected; },
                           kWait) &&
           QTest::qWaitFor([&] { return !listed(); }, kWait);
}

QString status(MainWindow& w) {
    return w.form()->statusPane->text();
}

// Sets the brightness through 画质调节 and answers with OK or Cancel; the value set, or -1.
int setBrightness(MainWindow& w, bool toDefault, bool accept) {
    int set = -1;
    prompts::answerDialogs<ControlsDialog>([&](ControlsDialog& dialog) {
        if (toDefault) {
            dialog.resetToDefaults();
        } else if (auto* slider = qobject_cast<QSlider*>(dialog.editor(QStringLiteral("brightness")))) {
            slider->setValue(slider->value() + (slider->maximum() - slider->value()) / 2);
            set = slider->value();
        }
        return accept;
    });
    w.adjustPicture();
    prompts::answerDialogs<ControlsDialog>(nullptr);
    return set;
}

QString keptBrightness() {
    const StateFile state = StateFile::load();
    return state.value(QStringLiteral("Controls Kelumo Test Camera /dev/kelumo-test0"),
                       QStringLiteral("BRIGHTNESS"));
}

int brightnessNow(MainWindow& w) {
    const auto controls = w.session()->openControls();
    if (!controls)
        return -1;
    for (const CameraControl& c : controls->read())
        if (c.name.compare(QLatin1String("brightness"), Qt::CaseInsensitive) == 0)
            return c.value;
    return -1;
}

} // namespace

class TestReturningCamera : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void init() { resetTestCamera(); }
    void cleanup() { resetTestCamera(); }

    // While recording, the readout shows the time and the size, and is readable by a screen
    // reader; before and after, it is hidden and takes no room.
    void readoutWhileRecording() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        QLabel* readout = w.form()->recordingReadout;
        QVERIFY(window.openCamera());
        QVERIFY(readout->isHidden());
        const int paneAlone = w.form()->statusPane->width();

        prompts::queueSaveAnswer(settings.dir() + QStringLiteral("/clip.avi"));
        w.toggleRecording();
        QVERIFY(w.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(readout->isVisible(), kWait);
        QVERIFY2(readout->text().startsWith(QStringLiteral("00:00:0")), qPrintable(readout->text()));
        QVERIFY(readout->text().contains(QStringLiteral(" MB")));
        QCOMPARE(status(w), QStringLiteral("录像中...")); // the status pane says what it always says
        QVERIFY(w.form()->statusPane->width() < paneAlone);
        QTRY_VERIFY_WITH_TIMEOUT(readout->text().startsWith(QStringLiteral("00:00:02")), kWait);
        QVERIFY(!readout->text().startsWith(QStringLiteral("00:00:00 · 0.0 MB")));

        w.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isRecording(), kWait);
        QTRY_VERIFY(readout->isHidden());
        QCOMPARE(readout->text(), QString());
        QTRY_COMPARE(w.form()->statusPane->width(), paneAlone);
    }

    // The camera pulled out and plugged in again comes back by itself and says so; the same with
    // a recording running: its file is finished, the preview comes back, no new recording starts.
    void cameraBackByItself_data() {
        QTest::addColumn<bool>("recording");
        QTest::newRow("previewing") << false;
        QTest::newRow("recording") << true;
    }
    void cameraBackByItself() {
        QFETCH(bool, recording);
        TempSettings settings;
        Plugs plugs;
        plugs.set("1\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        QVERIFY(window.openCamera());
        const QString clip = settings.dir() + QStringLiteral("/cut.avi");
        if (recording) {
            prompts::queueSaveAnswer(clip);
            w.toggleRecording();
            QVERIFY(w.isRecording());
            QTest::qWait(1500);
        }

        QVERIFY(pullOutFirst(plugs, window, ""));
        QTRY_VERIFY_WITH_TIMEOUT(status(w).startsWith(QStringLiteral("摄像头已断开连接")), kWait);
        if (recording) {
            const Probe p = probe(clip);
            QVERIFY2(p.ok && p.videoFrames > 0, qPrintable(clip)); // finished, with what was recorded
        }
        prompts::takeShown();

        plugs.set("1\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.session()->state(), CaptureSession::State::Connected, 4000);
        QCOMPARE(status(w), QStringLiteral("摄像头已重新连接..."));
        const quint64 painted = window.view()->framesPainted();
        QTRY_VERIFY_WITH_TIMEOUT(window.view()->framesPainted() > painted + 2, kWait);
        QVERIFY(!w.isRecording());
    }

    // A camera the user left for another one is not taken back when it returns.
    void cameraLeftForAnotherStaysLeft() {
        TempSettings settings;
        qputenv("KELUMO_TESTCAM_COUNT", "2");
        Plugs plugs;
        plugs.set("1\n2\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        QVERIFY(window.openCamera());
        QVERIFY(pullOutFirst(plugs, window, "2\n"));
        QTRY_VERIFY_WITH_TIMEOUT(status(w).startsWith(QStringLiteral("摄像头已断开连接")), kWait); // told
        w.selectCamera({QStringLiteral("Kelumo Test Camera 2"), QStringLiteral("/dev/kelumo-test1")});
        plugs.set("1\n2\n");
        QTest::qWait(1500);
        QCOMPARE(window.session()->state(), CaptureSession::State::NotConnected);
    }

    // Accepted, the controls that differ from the camera's defaults are kept for that camera and
    // set again when it connects (after a replug, after a restart); back to the defaults and
    // accepted, they are forgotten; cancelled, nothing is kept.
    void controlsKeptPerCamera() {
        TempSettings settings;
        Plugs plugs;
        plugs.set("1\n");
        int brightness = -1;
        {
            ShownWindow window;
            QVERIFY(window.exposed());
            MainWindow& w = window.w;
            QVERIFY(window.openCamera());
            const int initial = brightnessNow(w);
            QVERIFY(initial >= 0);
            setBrightness(w, false, false); // cancelled
            QCOMPARE(keptBrightness(), QString());
            brightness = setBrightness(w, false, true);
            QVERIFY(brightness > initial);
            QCOMPARE(keptBrightness(), QString::number(brightness));

            QVERIFY(pullOutFirst(plugs, window, "")); // replugged: it comes back with the brightness set
            plugs.set("1\n");
            QTRY_COMPARE_WITH_TIMEOUT(window.session()->state(), CaptureSession::State::Connected, 4000);
            QCOMPARE(brightnessNow(w), brightness);
        }
        {
            ShownWindow window; // the next start
            QVERIFY(window.exposed());
            MainWindow& w = window.w;
            QVERIFY(window.openCamera());
            QCOMPARE(brightnessNow(w), brightness);
            setBrightness(w, true, true); // defaults, accepted
            QCOMPARE(keptBrightness(), QString());
        }
    }

    // A kept control the camera does not offer (any more), or a value out of its range now, is
    // skipped; the others are set.
    void keptControlsSkippedWhenNotOffered() {
        TempSettings settings;
        updateState([](StateFile& s) {
            const QString section = QStringLiteral("Controls Kelumo Test Camera /dev/kelumo-test0");
            s.setValue(section, QStringLiteral("GAMMA"), QStringLiteral("120"));
            s.setValue(section, QStringLiteral("CONTRAST"), QStringLiteral("99999"));
            s.setValue(section, QStringLiteral("SATURATION"), QStringLiteral("200"));
        });
        ShownWindow window;
        QVERIFY(window.exposed());
        QVERIFY(window.openCamera());
        const auto controls = window.session()->openControls();
        QVERIFY(controls);
        int checked = 0;
        for (const CameraControl& c : controls->read()) {
            if (c.name == QLatin1String("SATURATION") && ++checked)
                QCOMPARE(c.value, 200);
            if (c.name == QLatin1String("CONTRAST") && ++checked)
                QCOMPARE(c.value, c.defaultValue);
        }
        QCOMPARE(checked, 2);
    }
};

QTEST_MAIN(TestReturningCamera)
#include "tst_returningcamera.moc"

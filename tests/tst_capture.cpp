// The capture session and its preview against the test camera: connection, preview, format and controls
// dialogs, a camera that goes away. Runs under a virtual display with the test-camera plugin on the GStreamer
// plugin path.
#include "capture/compressiondialog.h"
#include "capture/controlsdialog.h"
#include "capture/formatdialog.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "shell/prompts.h"
#include "support/previewhost.h"
#include "support/testcamera.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using kelumo::CaptureSession;
using kelumo::ControlsDialog;
using kelumo::FormatDialog;
using kelumo::VideoFormat;

namespace {

// Milliseconds; bounds every frame wait and every QTRY ... WITH_TIMEOUT below, so a slow start
// fails only after twenty seconds.
constexpr int kWait = 20000; // the machine is shared; starting a pipeline may be slow

// Average brightness on a 0–255 scale: each scan line is read as QRgb, so the image must be 32
// bits per pixel, and red, green and blue of every pixel are summed.
double meanLevel(const QImage& image) {
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum += qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]);
    }
    // Three channels per pixel, so a 320x241 grab divides by 231360; all black gives 0, all white
    // 255.
    return double(sum) / (3.0 * image.width() * image.height());
}

// Formats as "640x480 YUY2 30", the text the format rows expect and the format dialog's answerer
// matches against.
QString describe(const VideoFormat& f) {
    return QStringLiteral("%1x%2 %3 %4").arg(f.width).arg(f.height).arg(f.pixelFormatText(), f.fpsText());
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    // The session starts GStreamer at its first connection; the caps tables need it earlier.
    void initTestCase() { gst_init(nullptr, nullptr); }
    void init();
    void cleanup();

    void defaultFormat_data();
    void defaultFormat();
    void oneCameraPerDeviceNode_data();
    void oneCameraPerDeviceNode();
    void pickDevice_data();
    void pickDevice();
    void camerasAndMicrophones();
    void connectShowsLivePicture();
    void noCameraFailsAndRetries();
    void formatDialogSwitchesFormat_data();
    void formatDialogSwitchesFormat();
    void controlsDialogChangesPicture_data();
    void controlsDialogChangesPicture();
    void lostCameraReturnsToNotConnected();

private:
    // Delegates to the preview host with the kWait bound; false means the frames did not come in
    // time, so callers wrap it in QVERIFY.
    bool waitFrames(int n) { return m_preview->waitFrames(n, kWait); }
    // Connect, then turn the preview on, then wait for three frames; frames reach the view only
    // after setShowVideo(true).
    void connectAndShow() {
        QVERIFY2(m_session->connectCamera(), qPrintable(m_session->lastError().describe()));
        m_session->setShowVideo(true);
        QVERIFY(waitFrames(3));
    }

    // Owns the session and view; m_session and m_view point into it and are valid only between
    // init and cleanup.
    std::unique_ptr<PreviewHost> m_preview;
    CaptureSession* m_session = nullptr;
    kelumo::CaptureView* m_view = nullptr;
};

void TestCapture::init() {
    // A fresh host for every test function and data row, so no connection or format carries over.
    m_preview = std::make_unique<PreviewHost>();
    m_session = &m_preview->session;
    m_view = m_preview->view;
    QVERIFY(m_preview->exposed());
}

// Runs after every test, including those that leave test-camera knobs such as
// KELUMO_TESTCAM_UNPLUGGED set.
void TestCapture::cleanup() {
    m_preview.reset();
    m_session = nullptr;
    m_view = nullptr;
    // Passing nullptr drops the answerers installed by the dialog tests, whose lambdas capture
    // that test's locals by reference.
    kelumo::prompts::answerDialogs<FormatDialog>(nullptr);
    kelumo::prompts::answerDialogs<ControlsDialog>(nullptr);
    resetTestCamera();
}

// Each row is caps text and the format chooseDefaultFormat must pick from it, written as
// describe() writes it, empty when nothing is picked.
void TestCapture::defaultFormat_data() {
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("raw 640x480 preferred over JPEG, 30 over 15")
        << "image/jpeg,width=640,height=480,framerate=30/1; "
           "video/x-raw,format=YUY2,width=640,height=480,framerate={15/1,30/1}"
        << "640x480 YUY2 30";
    QTest::newRow("the highest rate up to 30")
        << "video/x-raw,format=YUY2,width=640,height=480,framerate={60/1,30/1,25/1}"
        << "640x480 YUY2 30";
    QTest::newRow("raw too slow at that size: Motion JPEG")
        << "video/x-raw,format=YUY2,width=640,height=480,framerate=5/1; "
           "image/jpeg,width=640,height=480,framerate=30/1"
        << "640x480 Motion JPEG 30";
    QTest::newRow("a camera that sends only JPEG")
        << "image/jpeg,width={1280,640},height={720,480},framerate=30/1"
        << "640x480 Motion JPEG 30";
    // 800x600 at 20 is expected although 320x240 offers 30, so the nearer size wins over the
    // higher rate.
    QTest::newRow("no 640x480: the nearest size")
        << "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1; "
           "video/x-raw,format=YUY2,width=800,height=600,framerate=20/1; "
           "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"
        << "800x600 YUY2 20";
    // Ranges that contain 640x480 and 30/1 give exactly that; YUY2 is taken although NV12 is
    // listed first.
    QTest::newRow("ranges") << "video/x-raw,format={NV12,YUY2},width=[160,1920],height=[120,1080],"
                               "framerate=[1/1,30/1]"
                            << "640x480 YUY2 30";
    // Only H.264 is offered, so chosen is empty and the comparison is against an empty QString.
    QTest::newRow("nothing to preview") << "video/x-h264,width=640,height=480,framerate=30/1"
                                        << "";
}

void TestCapture::defaultFormat() {
    QFETCH(QString, caps);
    QFETCH(QString, expected);
    // adopt takes ownership of the caps gst_caps_from_string returns; a parse failure gives null,
    // which the QVERIFY stops on.
    auto parsed = kelumo::gst::Caps::adopt(gst_caps_from_string(caps.toUtf8().constData()));
    QVERIFY(parsed);
    const auto chosen = kelumo::chooseDefaultFormat(kelumo::formatsFromCaps(parsed.get()));
    QCOMPARE(chosen ? describe(*chosen) : QString(), expected);
}

// Each row gives device properties and the key that ties listings of one camera together:
// device.path or api.v4l2.path when present, else the node after "v4l2:" in object.path, else the
// whole object.path, else empty.
void TestCapture::oneCameraPerDeviceNode_data() {
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("key");
    QTest::newRow("V4L2") << "p, device.path=/dev/video0, device.api=v4l2"
                          << "/dev/video0";
    QTest::newRow("PipeWire, the same camera") << "p, object.path=v4l2:/dev/video0, api.v4l2.path=/dev/video0"
                                               << "/dev/video0";
    QTest::newRow("PipeWire, object path only") << "p, object.path=v4l2:/dev/video2"
                                                << "/dev/video2";
    QTest::newRow("no node: an own key") << "p, object.path=libcamera:/base/usb-1"
                                         << "libcamera:/base/usb-1";
    QTest::newRow("nothing known") << "p, device.api=other"
                                   << "";
}

void TestCapture::oneCameraPerDeviceNode() {
    QFETCH(QString, properties);
    QFETCH(QString, key);
    // The leading "p" is only the structure's name, needed for the string to parse.
    GstStructure* s = gst_structure_from_string(properties.toUtf8().constData(), nullptr);
    QVERIFY(s);
    QCOMPARE(kelumo::deviceNodeKey(s), key);
    gst_structure_free(s);
}

// pickDevice returns an index into present, or -1 when present is empty; a saved key counts only
// when the name on it matches.
void TestCapture::pickDevice_data() {
    using Present = std::vector<kelumo::DeviceChoice>;
    QTest::addColumn<Present>("present");
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QString>("savedKey");
    QTest::addColumn<int>("chosen");
    const Present two = {{"Integrated Camera", "/dev/video0"}, {"HD Pro Webcam C920", "/dev/video2"}};
    const Present twins = {{"USB Camera", "/dev/video0"}, {"USB Camera", "/dev/video2"}};
    QTest::newRow("nothing saved: the first") << two << ""
                                              << "" << 0;
    QTest::newRow("the saved camera where it was") << two << "HD Pro Webcam C920"
                                                   << "/dev/video2" << 1;
    QTest::newRow("replugged on another port: found by name") << two << "HD Pro Webcam C920"
                                                              << "/dev/video4" << 1;
    QTest::newRow("gone: the first") << Present{two[0]} << "HD Pro Webcam C920"
                                     << "/dev/video2" << 0;
    // The old node is taken by a camera with another name, and the saved name is nowhere, so the
    // pick falls back to index 0.
    QTest::newRow("another camera on its old node: the first")
        << Present{{"Integrated Camera", "/dev/video0"}, {"Other", "/dev/video2"}} << "HD Pro Webcam C920"
        << "/dev/video2" << 0;
    QTest::newRow("two of the same model: the one on the saved node") << twins << "USB Camera"
                                                                      << "/dev/video2" << 1;
    // /dev/video6 is gone, and two cameras carry the saved name at indices 1 and 2, so the first
    // of them, 1, is picked.
    QTest::newRow("two of the same model, saved node gone: the first of that name")
        << Present{{"Integrated Camera", "/dev/video0"}, twins[0], twins[1]} << "USB Camera"
        << "/dev/video6" << 1;
    // Microphones follow the same rules, with their source names as keys.
    QTest::newRow("microphones by name")
        << Present{{"Built-in Audio", "alsa_input.pci"}, {"C920", "alsa_input.usb"}} << "C920"
        << "alsa_input.usb" << 1;
    QTest::newRow("none present") << Present{} << "Integrated Camera"
                                  << "/dev/video0" << -1;
}

void TestCapture::pickDevice() {
    QFETCH(std::vector<kelumo::DeviceChoice>, present);
    QFETCH(QString, savedName);
    QFETCH(QString, savedKey);
    QFETCH(int, chosen);
    QCOMPARE(kelumo::pickDevice(present, {savedName, savedKey}), chosen);
}

// Two test cameras, each with its microphone; the second one unplugged.
void TestCapture::camerasAndMicrophones() {
    // Renders each device as "name key" so whole listings compare as one string list.
    auto names = [](const std::vector<kelumo::MediaDevice>& devices) {
        QStringList out;
        for (const auto& d : devices)
            out << d.name + QLatin1Char(' ') + d.key;
        return out;
    };
    // Two test cameras, each listed with its own test microphone.
    qputenv("KELUMO_TESTCAM_COUNT", "2");
    const auto cameras = kelumo::listCameras();
    QCOMPARE(names(cameras),
             (QStringList{"Kelumo Test Camera /dev/kelumo-test0", "Kelumo Test Camera 2 /dev/kelumo-test1"}));
    QCOMPARE(names(kelumo::listMicrophones()), (QStringList{"Kelumo Test Microphone kelumo-test-mic0",
                                                            "Kelumo Test Microphone 2 kelumo-test-mic1"}));
    QCOMPARE(kelumo::pickDevice(cameras, {"Kelumo Test Camera 2", "/dev/kelumo-test1"}), 1);

    // The second camera and its microphone vanish from the listings.
    qputenv("KELUMO_TESTCAM_UNPLUGGED", "2");
    QCOMPARE(names(kelumo::listCameras()), QStringList{"Kelumo Test Camera /dev/kelumo-test0"});
    QCOMPARE(names(kelumo::listMicrophones()), QStringList{"Kelumo Test Microphone kelumo-test-mic0"});
    // The saved camera is gone, so the pick falls back to the first, index 0.
    QCOMPARE(kelumo::pickDevice(kelumo::listCameras(), {"Kelumo Test Camera 2", "/dev/kelumo-test1"}), 0);
}

void TestCapture::connectShowsLivePicture() {
    connectAndShow();
    QVERIFY(m_session->isConnected());
    // Both corners inclusive: a 640x480 picture, the default format.
    QCOMPARE(m_session->videoRect(), QRect(QPoint(0, 0), QPoint(639, 479)));
    QVERIFY(m_session->connectCamera()); // already open: still true, nothing restarted

    const QImage first = m_view->grabDisplayed();
    // The preview host's view size; frames are scaled to it, not sent at 640x480.
    QCOMPARE(first.size(), QSize(320, 241));
    QVERIFY(meanLevel(first) > 10); // a picture, not the black of no frame
    QVERIFY(waitFrames(5));
    QVERIFY(m_view->grabDisplayed() != first); // the picture moves

    // Frames come scaled to the view's size, also after it changes.
    QSize frameSize;
    // The lambda captures frameSize by reference, so its connection must end before this function
    // returns; destroying the receiver ends it.
    QObject listening; // the connection ends with this function
    connect(m_session->pipeline(), &kelumo::Pipeline::frameReady, &listening,
            [&](const QImage& frame) { frameSize = frame.size(); });
    QTRY_COMPARE_WITH_TIMEOUT(frameSize, QSize(320, 241), kWait);
    // After the resize, frames must arrive at the new view size.
    m_view->resize(200, 150);
    QTRY_COMPARE_WITH_TIMEOUT(frameSize, QSize(200, 150), kWait);
    QVERIFY(waitFrames(2));
    QCOMPARE(m_view->grabDisplayed().size(), QSize(200, 150));
}

void TestCapture::noCameraFailsAndRetries() {
    // Set before connectCamera, so the test camera cannot be opened.
    qputenv("KELUMO_TESTCAM_ABSENT", "1");
    QVERIFY(!m_session->connectCamera());
    QVERIFY(!m_session->isConnected());
    QVERIFY(m_session->videoRect().isEmpty());
    // Each dialog returns false without showing while nothing is connected.
    QVERIFY(!kelumo::runFormatDialog(*m_session, m_view));
    QVERIFY(!kelumo::runControlsDialog(*m_session, m_view));
    QVERIFY(!kelumo::runCompressionDialog(*m_session, m_view));
    // A second attempt fails too while the knob is still set.
    QVERIFY(!m_session->connectCamera());

    // Plugged in now: the next attempt looks again and finds it.
    qunsetenv("KELUMO_TESTCAM_ABSENT");
    connectAndShow();
}

void TestCapture::formatDialogSwitchesFormat_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QRect>("size");
    QTest::newRow("raw 1280x720") << "1280x720 YUY2 30" << true << QRect(0, 0, 1280, 720);
    QTest::newRow("Motion JPEG 1280x720 at 30")
        << "1280x720 Motion JPEG 30" << true << QRect(0, 0, 1280, 720);
    QTest::newRow("Motion JPEG 320x240 at 15") << "320x240 Motion JPEG 15" << true << QRect(0, 0, 320, 240);
    // runFormatDialog still returns true for a cancelled dialog; the rect keeps the default
    // 640x480.
    QTest::newRow("cancel changes nothing") << "1280x720 YUY2 30" << false << QRect(0, 0, 640, 480);
}

void TestCapture::formatDialogSwitchesFormat() {
    QFETCH(QString, choice);
    QFETCH(bool, accept);
    QFETCH(QRect, size);
    connectAndShow();

    QString preselected;
    bool found = false;
    // Called in place of showing the dialog: records the preselected format, selects the row
    // matching choice, and its return value stands for OK or Cancel.
    kelumo::prompts::answerDialogs<FormatDialog>([&](FormatDialog& dialog) {
        if (auto f = dialog.selectedFormat())
            preselected = describe(*f);
        for (size_t i = 0; i < dialog.formats().size(); ++i)
            if (describe(dialog.formats()[i]) == choice) {
                dialog.selectIndex(int(i));
                found = true;
            }
        return accept;
    });
    QVERIFY(kelumo::runFormatDialog(*m_session, m_view));
    QVERIFY(found);
    // The dialog opens on the format the session is running, the default.
    QCOMPARE(preselected, QStringLiteral("640x480 YUY2 30"));
    QCOMPARE(m_session->videoRect(), size);
    QVERIFY(m_session->isConnected());

    // Still live and still scaled to the view.
    const QImage before = m_view->grabDisplayed();
    QVERIFY(waitFrames(5));
    const QImage after = m_view->grabDisplayed();
    // Whatever size the camera now sends, the preview stays at the view's 320x241.
    QCOMPARE(after.size(), QSize(320, 241));
    QVERIFY(after != before);
    QVERIFY(meanLevel(after) > 10);
}

void TestCapture::controlsDialogChangesPicture_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK keeps the change") << true;
    QTest::newRow("Cancel restores the picture") << false;
}

void TestCapture::controlsDialogChangesPicture() {
    QFETCH(bool, accept);
    connectAndShow();
    const double before = meanLevel(m_view->grabDisplayed());

    bool brighterWhileOpen = false;
    kelumo::prompts::answerDialogs<ControlsDialog>([&](ControlsDialog& dialog) {
        // Without a brightness slider the dialog is cancelled and brighterWhileOpen stays false,
        // which fails the test.
        auto* slider = qobject_cast<QSlider*>(dialog.editor(QStringLiteral("brightness")));
        if (!slider)
            return false;
        // Halfway up: the live effect must show before the dialog closes.
        slider->setValue(slider->value() + (slider->maximum() - slider->value()) / 2);
        brighterWhileOpen =
            QTest::qWaitFor([&] { return meanLevel(m_view->grabDisplayed()) > before + 20; }, kWait);
        return accept;
    });
    QVERIFY(kelumo::runControlsDialog(*m_session, m_view));
    QVERIFY(brighterWhileOpen);
    if (accept) {
        QVERIFY(waitFrames(3));
        QVERIFY(meanLevel(m_view->grabDisplayed()) > before + 20);
    } else {
        // On Cancel the brightness must come back to within 5 levels of the picture before the
        // dialog.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(meanLevel(m_view->grabDisplayed()) - before) < 5, kWait);
    }
}

void TestCapture::lostCameraReturnsToNotConnected() {
    // Set before connecting, so the camera connectAndShow opens fails after the knob's count and
    // cameraLost fires on its own.
    qputenv("KELUMO_TESTCAM_FAIL_AFTER", "40");
    QSignalSpy lost(m_session, &CaptureSession::cameraLost);
    connectAndShow();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    // The first argument of the first cameraLost emission is a gst::Failure carrying both texts.
    const auto reason = lost.first().first().value<kelumo::gst::Failure>();
    QVERIFY(!reason.userText.isEmpty());                                          // for the window
    QCOMPARE(reason.detail, QStringLiteral("Kelumo Test Camera was unplugged.")); // for the log
    QVERIFY(!m_session->isConnected());
    QVERIFY(m_session->videoRect().isEmpty());
    QVERIFY(!kelumo::runFormatDialog(*m_session, m_view));
    // Two sample pixels, the corner and the centre of the 320x241 view, must be black.
    const QImage black = m_view->grabDisplayed(); // the lost camera's last picture is gone
    QCOMPARE(black.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(black.pixel(160, 120), qRgb(0, 0, 0));

    qunsetenv("KELUMO_TESTCAM_FAIL_AFTER");
    connectAndShow();
    // Reconnecting after the knob is cleared emits no further cameraLost.
    QCOMPARE(lost.count(), 1);
}

// QTEST_MAIN rather than the GUI-less form, since the preview view is a widget needing an
// application object.
QTEST_MAIN(TestCapture)
#include "tst_capture.moc"

// Real webcams' format listings (tests/data, in v4l2-ctl's text) replayed by the test camera: the
// format the program opens each in, the format dialog's rows, switching to some of them, and a
// recording at 15 fps from a camera slower or faster than that.
#include "capture/formatdialog.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "shell/prompts.h"
#include "support/ffprobe.h"
#include "support/previewhost.h"
#include "support/testcamera.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kelumo;

namespace {

constexpr int kWait = 20000; // the machine is shared; starting a pipeline may be slow

QString describe(const VideoFormat& f) {
    return QStringLiteral("%1x%2 %3 %4").arg(f.width).arg(f.height).arg(f.pixelFormatText(), f.fpsText());
}

// The rate the camera's pad actually runs at, as the fraction in its caps.
QString runningRate(Pipeline* pipeline) {
    auto pad = gst::Pad::adopt(gst_element_get_static_pad(pipeline->source(), "src"));
    auto caps = gst::Caps::adopt(gst_pad_get_current_caps(pad.get()));
    int num = 0, den = 1;
    if (!caps || !gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &num, &den))
        return {};
    return QStringLiteral("%1/%2").arg(num).arg(den);
}

} // namespace

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void init();
    void cleanup();
    void cameras_data();
    void cameras();

private:
    bool waitFrames(int n) { return m_preview->waitFrames(n, kWait); }
    // Runs the format dialog; with a choice, picks that row and presses OK. Returns its rows.
    QStringList runDialog(const QString& choice = {}) {
        QStringList rows;
        kelumo::prompts::answerDialogs<FormatDialog>([&](FormatDialog& dialog) {
            for (const VideoFormat& f : dialog.formats())
                rows << describe(f);
            if (rows.contains(choice))
                dialog.selectIndex(int(rows.indexOf(choice)));
            return !choice.isEmpty();
        });
        const bool ran = runFormatDialog(m_preview->session, m_preview->view);
        kelumo::prompts::answerDialogs<FormatDialog>(nullptr);
        return ran ? rows : QStringList();
    }

    std::unique_ptr<PreviewHost> m_preview;
    QTemporaryDir m_dir;
};

void TestFormats::init() {
    m_preview = std::make_unique<PreviewHost>();
    QVERIFY(m_preview->exposed());
}

void TestFormats::cleanup() {
    m_preview.reset();
    kelumo::prompts::answerDialogs<FormatDialog>(nullptr);
    resetTestCamera();
}

void TestFormats::cameras_data() {
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("opensIn");
    QTest::addColumn<QStringList>("rowsOfOneSize"); // the dialog's rows of the first row's size
    QTest::addColumn<QStringList>("switches");      // rows chosen in the dialog, in turn
    QTest::addColumn<QString>("recordFrom");        // the row a 3 s recording at 15 fps is made in

    QTest::newRow("laptop 720p: raw 720p only at 10, Motion JPEG at 30")
        << "laptop-720p.txt"
        << "640x480 YUY2 30" << QStringList{"1280x720 YUY2 10", "1280x720 Motion JPEG 30"}
        << QStringList{"1280x720 Motion JPEG 30", "160x120 YUY2 30"} << "1280x720 YUY2 10";
    QTest::newRow("C920-like: raw 1080p at 5, Motion JPEG and H.264")
        << "c920-like.txt"
        << "640x480 YUY2 30"
        << QStringList{"1920x1080 YUY2 5",          "1920x1080 Motion JPEG 30", "1920x1080 Motion JPEG 24",
                       "1920x1080 Motion JPEG 20",  "1920x1080 Motion JPEG 15", "1920x1080 Motion JPEG 10",
                       "1920x1080 Motion JPEG 7.5", "1920x1080 Motion JPEG 5",  "1920x1080 H.264 30",
                       "1920x1080 H.264 24",        "1920x1080 H.264 20",       "1920x1080 H.264 15",
                       "1920x1080 H.264 10",        "1920x1080 H.264 7.5",      "1920x1080 H.264 5"}
        << QStringList{"1280x720 H.264 30", "1280x720 Motion JPEG 24", "800x600 YUY2 7.5"}
        << "640x480 YUY2 7.5";
    QTest::newRow("16:9 sensor without 640x480: 640x360 raw too slow, so Motion JPEG")
        << "wide-169.txt"
        << "640x360 Motion JPEG 30"
        << QStringList{"1280x720 YUY2 7.5", "1280x720 Motion JPEG 27.5", "1280x720 Motion JPEG 24",
                       "1280x720 Motion JPEG 7.5"}
        << QStringList{"160x90 YUY2 30", "1920x1080 Motion JPEG 24"} << "1280x720 Motion JPEG 27.5";
    QTest::newRow("Motion JPEG only, NTSC's 29.97 at 1080p")
        << "mjpeg-only.txt"
        << "640x480 Motion JPEG 30" << QStringList{"1920x1080 Motion JPEG 29.97", "1920x1080 Motion JPEG 15"}
        << QStringList{"1920x1080 Motion JPEG 29.97", "800x600 Motion JPEG 15"} << "640x480 Motion JPEG 25";
    QTest::newRow("older layout, stepwise sizes and rates")
        << "older-stepwise.txt"
        << "640x480 YUY2 30"
        << QStringList{"1280x720 NV12 15", "1280x720 NV12 10", "1280x720 NV12 5",        "1280x720 YUY2 30",
                       "1280x720 YUY2 25", "1280x720 YUY2 24", "1280x720 YUY2 20",       "1280x720 YUY2 15",
                       "1280x720 YUY2 10", "1280x720 YUY2 5",  "1280x720 Motion JPEG 30"}
        << QStringList{"1280x720 Motion JPEG 30", "1920x1080 NV12 15"} << "320x240 NV12 10";
}

void TestFormats::cameras() {
    QFETCH(QString, listing);
    QFETCH(QString, opensIn);
    QFETCH(QStringList, rowsOfOneSize);
    QFETCH(QStringList, switches);
    QFETCH(QString, recordFrom);
    qputenv("KELUMO_TESTCAM_FORMATS",
            QStringLiteral(KELUMO_SOURCE_DIR "/tests/data/%1").arg(listing).toUtf8());

    CaptureSession& session = m_preview->session;
    QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
    session.setShowVideo(true);
    QVERIFY(waitFrames(3));
    QCOMPARE(describe(session.pipeline()->format()), opensIn);

    // Rows by size first, so all of one size sit together, in the order given.
    const QStringList rows = runDialog();
    const QString size = rowsOfOneSize.first().section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ');
    const qsizetype first = rows.indexOf(rowsOfOneSize.first());
    QVERIFY2(first >= 0, qPrintable(rows.join(QLatin1String(", "))));
    QCOMPARE(rows.mid(first, rowsOfOneSize.size()), rowsOfOneSize);
    QCOMPARE(rows.filter(size).size(), rowsOfOneSize.size());

    for (const QString& choice : switches + QStringList{recordFrom}) {
        runDialog(choice);
        const VideoFormat& now = session.pipeline()->format();
        QCOMPARE(describe(now), choice);
        QVERIFY(session.isConnected());
        QVERIFY2(waitFrames(3), qPrintable(choice));
        QCOMPARE(runningRate(session.pipeline()), QStringLiteral("%1/%2").arg(now.fpsNum).arg(now.fpsDen));
    }

    // The file holds exactly 15 frames a second of what was recorded, whatever the camera's rate.
    Recorder recorder;
    const QString path = m_dir.filePath(listing + QStringLiteral(".avi"));
    RecordingRequest request{path, 15, false, {}, passThroughCompressor()};
    QVERIFY2(recorder.start(session.pipeline()->pipeline(), session.pipeline()->tee(), request),
             qPrintable(recorder.lastError().describe()));
    QTest::qWait(3000);
    recorder.stop();
    const Recorder::Result result = recorder.lastResult();
    const Probe p = probe(path);
    QCOMPARE(p.rate, QStringLiteral("15/1"));
    QCOMPARE(quint32(p.videoFrames), result.videoFrames);
    QVERIFY2(qAbs(p.videoFrames - result.seconds * 15) <= 1.0,
             qPrintable(QStringLiteral("%1 frames for %2 s").arg(p.videoFrames).arg(result.seconds)));
}

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"

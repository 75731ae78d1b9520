// The live preview of a Motion JPEG camera: decoded at the smallest scale that covers the view
// (and as good as a full decode scaled down), a damaged frame skipped without ending the preview,
// nothing decoded while the window is minimised, and a recording untouched by any of it. And the
// view's picture made of any frame the preview takes, as GStreamer's scaler and converter make it.
#include "capture/captureview.h"
#include "engine/capturesession.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/jpegpreviewdecoder.h"
#include "engine/pipeline.h"
#include "engine/previewimage.h"
#include "support/ffprobe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

using namespace kelumo;

namespace {

constexpr int kWait = 20000; // the machine is shared; starting a pipeline may be slow

const QByteArray kWebcam4k = KELUMO_SOURCE_DIR "/tests/data/4k-webcam.txt";

// Sets an environment variable for the lifetime of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
    ~EnvGuard() { qunsetenv(m_name); }

private:
    const char* m_name;
};

// One sample out of a pipeline description that ends in "appsink name=out"; `input`, when given,
// is pushed into its "appsrc name=in" first.
gst::Sample runOnce(const QString& description, GstBuffer* input = nullptr) {
    GError* error = nullptr;
    auto pipeline = gst::Element::sink(gst_parse_launch(description.toUtf8().constData(), &error));
    if (error) {
        qWarning() << "pipeline:" << error->message;
        g_error_free(error);
        return {};
    }
    auto sink = gst::Element::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    if (input) {
        auto source = gst::Element::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
        GstFlowReturn flow;
        g_signal_emit_by_name(source.get(), "push-buffer", input, &flow);
        g_signal_emit_by_name(source.get(), "end-of-stream", &flow);
    }
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink.get(), "try-pull-sample", GstClockTime(kWait * GST_MSECOND), &sample);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return gst::Sample::adopt(sample);
}

QImage imageOf(GstSample* sample) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    const QImage image = QImage(map.data, width, height, width * 4, QImage::Format_RGB32).copy();
    gst_buffer_unmap(buffer, &map);
    return image;
}

// The view's picture previewImage() makes of a sample; null when it cannot.
QImage previewOf(GstSample* sample, QSize view) {
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return {};
    PreviewScratch scratch;
    QImage image = previewImage(frame, view, scratch);
    gst_video_frame_unmap(&frame);
    return image;
}

double psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[] = {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

std::optional<VideoFormat> jpegFormat(const CameraDevice& camera, int width, int height) {
    const auto caps = gst::Caps::adopt(gst_device_get_caps(camera.device.get()));
    for (const VideoFormat& f : formatsFromCaps(caps.get()))
        if (f.isJpeg() && f.width == width && f.height == height && f.fps() == 30.0)
            return f;
    return std::nullopt;
}

QByteArray digest(const guint8* data, gsize size) {
    return QCryptographicHash::hash(QByteArrayView(data, qsizetype(size)), QCryptographicHash::Md5).toHex();
}

// The digest of every frame that enters a tee (what the camera sends), in order, while it lives.
class SentSequence {
public:
    explicit SentSequence(GstElement* tee) : m_pad(gst::Pad::adopt(gst_element_get_static_pad(tee, "sink"))) {
        // The probe holds its own share of the list: a call still running on the streaming
        // thread when the probe is removed may outlive this object.
        m_probe = gst_pad_add_probe(m_pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &SentSequence::onBuffer,
                                    new std::shared_ptr<Digests>(m_digests),
                                    [](gpointer p) { delete static_cast<std::shared_ptr<Digests>*>(p); });
    }
    ~SentSequence() { gst_pad_remove_probe(m_pad.get(), m_probe); }
    QList<QByteArray> list() {
        std::lock_guard lock(m_digests->mutex);
        return m_digests->list;
    }

private:
    struct Digests {
        std::mutex mutex;
        QList<QByteArray> list;
    };
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
        Digests& digests = **static_cast<std::shared_ptr<Digests>*>(data);
        GstMapInfo map;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const QByteArray d = digest(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
            std::lock_guard lock(digests.mutex);
            digests.list << d;
        }
        return GST_PAD_PROBE_OK;
    }
    gst::Pad m_pad;
    gulong m_probe = 0;
    std::shared_ptr<Digests> m_digests = std::make_shared<Digests>();
};

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        QVERIFY(registerJpegPreviewDecoder());
    }

    // The smallest DCT scale whose picture still covers the view in both directions.
    void scaleRule_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<int>("eighths");
        const QSize view(320, 241);
        QTest::newRow("4K: an eighth") << QSize(3840, 2160) << view << 1;
        QTest::newRow("1080p: a quarter") << QSize(1920, 1080) << view << 2;
        QTest::newRow("720p: three eighths") << QSize(1280, 720) << view << 3;
        QTest::newRow("640x480: five eighths, as 240 rows fall one short") << QSize(640, 480) << view << 5;
        QTest::newRow("a wide picture: the height decides") << QSize(640, 360) << view << 6;
        QTest::newRow("a tall picture: the width decides") << QSize(480, 1920) << view << 6;
        QTest::newRow("libjpeg rounds up: 1921/8 covers 241") << QSize(2567, 1921) << view << 1;
        QTest::newRow("exactly the view's size: full") << QSize(320, 241) << view << 8;
        QTest::newRow("smaller than the view: full") << QSize(160, 120) << view << 8;
        QTest::newRow("a bigger view: 1080p into 1280x1024 at full size")
            << QSize(1920, 1080) << QSize(1280, 1024) << 8;
        QTest::newRow("no picture size yet: full") << QSize(0, 0) << view << 8;
        QTest::newRow("no view: full") << QSize(1920, 1080) << QSize(0, 0) << 8;
    }
    void scaleRule() {
        QFETCH(QSize, picture);
        QFETCH(QSize, view);
        QFETCH(int, eighths);
        QCOMPARE(previewScaleEighths(picture.width(), picture.height(), view.width(), view.height()),
                 eighths);
    }

    // A camera's frame shown through the scaled decoder looks as it does through a full decode
    // scaled down to the view (PSNR at least 35 dB).
    void scaledDecodeMatchesFullDecode_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("720p") << QSize(1280, 720);
        QTest::newRow("1080p") << QSize(1920, 1080);
        QTest::newRow("4K") << QSize(3840, 2160);
    }
    void scaledDecodeMatchesFullDecode() {
        QFETCH(QSize, size);
        EnvGuard env("KELUMO_TESTCAM_FORMATS", kWebcam4k);
        const QString caps = QStringLiteral("image/jpeg,width=%1,height=%2,framerate=30/1")
                                 .arg(size.width())
                                 .arg(size.height());
        const gst::Sample frame =
            runOnce(QStringLiteral("kelumotestcamsrc ! %1 ! appsink name=out").arg(caps));
        QVERIFY(frame);
        // What the preview does: the decoder's BGRx at its DCT scale, scaled to the view.
        const QString in = QStringLiteral("appsrc name=in caps=\"%1\" format=time ! ").arg(caps);
        const gst::Sample scaled =
            runOnce(in + kJpegPreviewDecoder + " ! appsink name=out", gst_sample_get_buffer(frame.get()));
        // The reference: the full decode averaged down to the view. (A bilinear scaler reaching
        // down six or twelve times samples a few of the pixels only and keeps the sensor noise.)
        const gst::Sample full =
            runOnce(in + "jpegdec ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out",
                    gst_sample_get_buffer(frame.get()));
        QVERIFY(scaled && full);
        const QImage a = previewOf(scaled.get(), QSize(320, 241));
        const QImage b =
            imageOf(full.get()).scaled(320, 241, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(a.size(), QSize(320, 241));
        QCOMPARE(b.size(), QSize(320, 241));
        const double db = psnr(a, b);
        QVERIFY2(db >= 35.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
    }

    // The view's picture made of a raw or decoded frame, in each format the preview takes, looks as
    // `videoscale ! videoconvert` make it: the same size, colours (the caps' matrix and range)
    // and geometry, down- or upscaled.
    void previewImageMatchesGStreamer_data() {
        QTest::addColumn<QString>("caps");
        QTest::addColumn<QSize>("view");
        auto raw = [](const char* format, int width, int height, const char* colorimetry) {
            return QStringLiteral("video/x-raw,format=%1,width=%2,height=%3,colorimetry=%4")
                .arg(QLatin1String(format))
                .arg(width)
                .arg(height)
                .arg(QLatin1String(colorimetry));
        };
        const QSize view(320, 241);
        QTest::newRow("YUY2 640x480, BT.601") << raw("YUY2", 640, 480, "bt601") << view;
        QTest::newRow("YUY2 1920x1080, BT.709") << raw("YUY2", 1920, 1080, "bt709") << view;
        QTest::newRow("YUY2 320x241: converted only") << raw("YUY2", 320, 241, "bt601") << view;
        QTest::newRow("UYVY 1280x720, BT.709") << raw("UYVY", 1280, 720, "bt709") << view;
        QTest::newRow("I420 1280x720, BT.709") << raw("I420", 1280, 720, "bt709") << view;
        QTest::newRow("I420 full range (JPEG)") << raw("I420", 640, 480, "1:4:0:0") << view;
        QTest::newRow("YV12 with odd sizes") << raw("YV12", 643, 479, "bt601") << QSize(317, 239);
        QTest::newRow("YUY2 160x120 scaled up") << raw("YUY2", 160, 120, "bt601") << view;
        QTest::newRow("BGRx 480x270")
            << QStringLiteral("video/x-raw,format=BGRx,width=480,height=270") << view;
        QTest::newRow("BGRx into a big view")
            << QStringLiteral("video/x-raw,format=BGRx,width=640,height=360") << QSize(1280, 1024);
    }
    void previewImageMatchesGStreamer() {
        QFETCH(QString, caps);
        QFETCH(QSize, view);
        // Smooth colours across the gamut: a wrong matrix, range or geometry shows, while the
        // scalers' own ways with sharp edges do not count.
        QImage picture(QSize(caps.section("width=", 1).section(',', 0, 0).toInt(),
                             caps.section("height=", 1).section(',', 0, 0).toInt()),
                       QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y,
                                 qRgb(255 * x / picture.width(), 255 * y / picture.height(),
                                      255 - 255 * (x + y) / (picture.width() + picture.height())));
        GstBuffer* pixels = gst_buffer_new_memdup(picture.constBits(), size_t(picture.sizeInBytes()));
        const gst::Sample frame = runOnce(
            QStringLiteral("appsrc name=in format=time caps=\"video/x-raw,format=BGRx,width=%1,height=%2,"
                           "framerate=0/1\" ! videoconvert ! %3 ! appsink name=out")
                .arg(picture.width())
                .arg(picture.height())
                .arg(caps),
            pixels);
        gst_buffer_unref(pixels);
        QVERIFY(frame);
        const gst::Sample reference =
            runOnce(QStringLiteral("appsrc name=in caps=\"%1\" format=time ! videoscale ! videoconvert ! "
                                   "video/x-raw,format=BGRx,width=%2,height=%3 ! appsink name=out")
                        .arg(caps)
                        .arg(view.width())
                        .arg(view.height()),
                    gst_sample_get_buffer(frame.get()));
        QVERIFY(reference);
        const QImage ours = previewOf(frame.get(), view);
        QCOMPARE(ours.size(), view);
        QCOMPARE(ours.format(), QImage::Format_RGB32);
        const double db = psnr(ours, imageOf(reference.get()));
        QVERIFY2(db >= 35.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
    }

    // Formats it does not take (the pipeline converts those first) give no picture.
    void previewImageRefusesOtherFormats() {
        const gst::Sample frame = runOnce(
            "videotestsrc num-buffers=1 ! video/x-raw,format=NV12,width=64,height=48 ! appsink name=out");
        QVERIFY(frame);
        QVERIFY(previewOf(frame.get(), QSize(32, 24)).isNull());
        QVERIFY(!previewImageTakes(GST_VIDEO_FORMAT_NV12));
        QVERIFY(!previewImageTakes(GST_VIDEO_FORMAT_RGB));
    }

    // A frame the decoder cannot take (a glitch on the line) is skipped and counted; the frames
    // after it are shown and the camera runs on.
    void damagedFrameIsSkipped() {
        EnvGuard formats("KELUMO_TESTCAM_FORMATS", kWebcam4k);
        EnvGuard corrupt("KELUMO_TESTCAM_CORRUPT_FRAME", "5");
        const auto cameras = listCameras();
        QVERIFY(!cameras.empty());
        const auto format = jpegFormat(cameras.front(), 1280, 720);
        QVERIFY(format);
        gst::Failure error;
        auto pipeline = Pipeline::create(cameras.front().device.get(), &error);
        QVERIFY2(pipeline, qPrintable(error.describe()));
        QSignalSpy failed(pipeline.get(), &Pipeline::failed);
        int shown = 0;
        connect(pipeline.get(), &Pipeline::frameReady, this, [&] { ++shown; });
        pipeline->setDelivering(true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be decoded"));
        QVERIFY2(pipeline->start(*format, &error), qPrintable(error.describe()));
        QTRY_COMPARE_WITH_TIMEOUT(pipeline->previewFramesSkipped(), quint64(1), kWait);
        const int before = shown;
        QTRY_VERIFY_WITH_TIMEOUT(shown > before + 5, kWait);
        QVERIFY(pipeline->isRunning());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(pipeline->previewFramesSkipped(), quint64(1));
    }

    // Minimised, the window paints nothing (the frames never reach the decoder) while the
    // recording keeps every frame the camera sends; restored, the live picture is back.
    void minimiseAndRestoreWhileRecording() {
        QTemporaryDir dir;
        const QString listing = dir.filePath("mjpeg-720p.txt");
        QFile file(listing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[0]: 'MJPG' (Motion-JPEG, compressed)\n\tSize: Discrete 1280x720\n"
                   "\t\tInterval: Discrete 0.033s (30.000 fps)\n");
        file.close();
        EnvGuard env("KELUMO_TESTCAM_FORMATS", listing.toUtf8());

        CaptureSession session;
        QWidget host;
        host.resize(320, 241);
        auto* view = new CaptureView(&host);
        view->setGeometry(0, 0, 320, 241);
        showSession(session, *view);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
        session.setShowVideo(true);
        QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > 2, kWait);
        QVERIFY(session.pipeline()->format().isJpeg());
        Pipeline* pipeline = session.pipeline();
        auto waitDelivered = [&](quint64 n) {
            const quint64 until = pipeline->framesDelivered() + n;
            return QTest::qWaitFor([&] { return pipeline->framesDelivered() >= until; }, kWait);
        };

        SentSequence sent(pipeline->tee());
        const QString path = dir.filePath("minimised.avi");
        RecordingRequest request;
        request.path = path;
        request.framesPerSecond = 30;
        request.sound = false;
        QVERIFY2(session.startRecording(request), qPrintable(session.lastError().describe()));
        QVERIFY(waitDelivered(10));

        host.showMinimized();
        QVERIFY(waitDelivered(3)); // a frame already past the decoder may still be painted
        const quint64 paintedMinimised = view->framesPainted();
        QVERIFY(waitDelivered(30));
        QCOMPARE(view->framesPainted(), paintedMinimised);
        QVERIFY(session.isRecording());

        host.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > paintedMinimised + 2, kWait);
        QVERIFY(waitDelivered(10));
        session.finishRecording();

        // The file holds a stretch of what the camera sent with nothing missing: its frames in
        // the camera's order, none left out while the window was minimised. (A frame the camera
        // was late with on a loaded machine is filled in by repeating the one before: no loss.)
        const QList<QByteArray> stored = storedFrames(path);
        QList<QByteArray> distinct;
        for (const QByteArray& d : stored)
            if (distinct.isEmpty() || distinct.last() != d)
                distinct << d;
        const QList<QByteArray> cameraSent = sent.list();
        QVERIFY2(distinct.size() >= 50, qPrintable(QString::number(distinct.size())));
        const qsizetype start = cameraSent.indexOf(distinct.first());
        QVERIFY(start >= 0);
        const QList<QByteArray> expected = cameraSent.mid(start, distinct.size());
        qsizetype same = 0;
        while (same < expected.size() && expected[same] == distinct[same])
            ++same;
        QVERIFY2(
            same == distinct.size(),
            qPrintable(
                QStringLiteral("frame %1 of %2 differs from the camera's").arg(same).arg(distinct.size())));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"

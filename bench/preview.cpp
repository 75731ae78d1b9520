// Preview figures with the test camera, each next to a plain GStreamer pipeline doing the same
// work on the same camera frames, measured in the same run and the same process (CPU seconds
// per second of live video, the test camera included on both sides):
//   - Motion JPEG at 1280x720, 1920x1080 and 3840x2160, 30 fps (the 4K webcam listing): Kelumo's
//     preview against `jpegdec ! videoscale ! videoconvert` into a 320x241 BGRx appsink, with
//     the frames painted (or, for the plain pipeline, handed to its sink) per second;
//   - a 1920x1080 Motion JPEG recording kept as the camera sent it, with the window shown and
//     minimised, against the recording branch alone (camera ! queue ! videorate ! avimux !
//     filesink);
//   - raw YUY2 at 640x480, 1280x720 and 1920x1080 against `videoscale ! videoconvert`, as the
//     median of three runs with their spread (single runs vary a lot on a shared machine);
// and the time from the connect request to the first painted frame. Run it through
// bench/preview.sh (virtual display, plugin path).
//
//   bench_preview [seconds per measurement, default 5] [only the sections whose name holds this text:
//                 "first", "mjpeg", "record", "raw"]
#include "bench/benchsupport.h"
#include "capture/captureview.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "engine/pipeline.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using kelumo::CaptureSession;
using kelumo::CaptureView;
using kelumo::FormatDialog;
using kelumo::VideoFormat;

using namespace kelumo::bench;

namespace {

const QByteArray kWebcam4k = KELUMO_SOURCE_DIR "/tests/data/4k-webcam.txt";
int g_ms = 5000;     // one measurement
int g_warmUp = 2500; // after a format starts: the test camera prepares its frames, caps settle

// The camera's formats come from this listing (empty: the built-in grid) while it lives.
class Listing {
public:
    explicit Listing(const QByteArray& path) {
        if (path.isEmpty())
            qunsetenv("KELUMO_TESTCAM_FORMATS");
        else
            qputenv("KELUMO_TESTCAM_FORMATS", path);
    }
    ~Listing() { qunsetenv("KELUMO_TESTCAM_FORMATS"); }
};

struct Case {
    int width, height;
    bool jpeg;
    QString caps() const {
        return (jpeg ? QStringLiteral("image/jpeg,width=%1,height=%2,framerate=30/1")
                     : QStringLiteral("video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1"))
            .arg(width)
            .arg(height);
    }
    QString name() const {
        return QStringLiteral("%1x%2 %3").arg(width).arg(height).arg(jpeg ? QStringLiteral("MJPEG") : "YUY2");
    }
};

struct Figures {
    double cpu = -1;      // CPU seconds per second
    double perSecond = 0; // frames painted (or handed to the sink) per second
};

// One measurement of g_ms: the process's CPU and what `count` counts, per second.
template <typename Count> Figures measureFor(Count count) {
    Figures out;
    const quint64 count0 = count();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(g_ms);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    out.cpu = (processCpuSeconds() - cpu0) / seconds;
    out.perSecond = double(count() - count0) / seconds;
    return out;
}

// Kelumo's capture view in a 320x241 window, in the case's format.
struct Host {
    std::unique_ptr<CaptureSession> session = std::make_unique<CaptureSession>();
    std::unique_ptr<QWidget> window;
    CaptureView* view = nullptr;
    bool ready = false;

    explicit Host(const Case* c = nullptr) {
        window = std::make_unique<QWidget>();
        window->resize(320, 241);
        view = new CaptureView(window.get());
        view->setGeometry(0, 0, 320, 241);
        kelumo::showSession(*session, *view);
        window->show();
        runFor(200);
        if (!c)
            return;
        if (!session->connectCamera()) {
            std::fprintf(stderr, "no camera: %s\n", qPrintable(session->lastError().describe()));
            return;
        }
        session->setShowVideo(true);
        kelumo::prompts::answerDialogs<kelumo::FormatDialog>([&](FormatDialog& dialog) {
            for (size_t i = 0; i < dialog.formats().size(); ++i) {
                const VideoFormat& f = dialog.formats()[i];
                if (f.width == c->width && f.height == c->height && f.isJpeg() == c->jpeg && f.fps() == 30.0)
                    dialog.selectIndex(int(i));
            }
            return true;
        });
        kelumo::runFormatDialog(*session, view);
        kelumo::prompts::answerDialogs<kelumo::FormatDialog>(nullptr);
        const QRect size = session->videoRect();
        if (size.width() != c->width || size.height() != c->height) {
            std::fprintf(stderr, "format %s not taken\n", qPrintable(c->name()));
            return;
        }
        runFor(g_warmUp);
        ready = true;
    }

    Figures measure() const {
        return measureFor([this] { return view->framesPainted(); });
    }
};

// Milliseconds from the connect request to the first painted frame; negative on failure.
double clickToFirstFrame() {
    Host host;
    QEventLoop loop;
    QObject::connect(host.view, &CaptureView::framePainted, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    if (!host.session->connectCamera())
        return -1;
    host.session->setShowVideo(true);
    if (host.view->framesPainted() == 0)
        loop.exec();
    return host.view->framesPainted() > 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    static_cast<std::atomic<quint64>*>(counter)->fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// A plain pipeline in this process, from the test camera: CPU and buffers into the element
// named "out" per second.
Figures measurePlain(const QString& description) {
    Figures out;
    GError* error = nullptr;
    auto pipeline = kelumo::gst::Element::sink(gst_parse_launch(description.toUtf8().constData(), &error));
    if (error) {
        std::fprintf(stderr, "plain pipeline: %s\n", error->message);
        g_error_free(error);
        return out;
    }
    auto sink = kelumo::gst::Element::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    auto pad = kelumo::gst::Pad::adopt(gst_element_get_static_pad(sink.get(), "sink"));
    std::atomic<quint64> frames{0};
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &frames, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    runFor(g_warmUp);
    out = measureFor([&frames] { return frames.load(); });
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

QString plainPreview(const Case& c) {
    return QStringLiteral("kelumotestcamsrc ! %1 ! %2videoscale ! videoconvert ! "
                          "video/x-raw,format=BGRx,width=320,height=241 ! "
                          "appsink name=out sync=false max-buffers=1 drop=true")
        .arg(c.caps(), c.jpeg ? QStringLiteral("jpegdec ! ") : QString());
}

double ratio(const Figures& a, const Figures& b) {
    return a.cpu > 0 && b.cpu > 0 ? a.cpu / b.cpu : 0.0;
}

void firstFrame() {
    std::printf("connect request to first painted frame (ms):");
    std::vector<double> warm;
    for (int i = 0; i < 6; ++i) {
        const double t = clickToFirstFrame();
        std::printf(" %.0f", t);
        if (i > 0)
            warm.push_back(t);
    }
    std::sort(warm.begin(), warm.end());
    std::printf("   (first: cold start; median of the others: %.0f)\n\n", warm[warm.size() / 2]);
    std::fflush(stdout);
}

void mjpegPreviews() {
    Listing listing(kWebcam4k);
    std::printf("Motion JPEG preview, 30 fps, into 320x241 (target ratio)\n");
    std::printf("%-18s %12s %12s %13s %12s %9s\n", "camera format", "Kelumo CPU", "plain CPU", "ratio",
                "Kelumo fps", "plain fps");
    const struct {
        Case c;
        double target;
    } rows[] = {{{1280, 720, true}, 0.75}, {{1920, 1080, true}, 0.6}, {{3840, 2160, true}, 0.5}};
    for (const auto& row : rows) {
        Figures kelumo;
        {
            Host host(&row.c);
            if (host.ready)
                kelumo = host.measure();
        }
        const Figures plain = measurePlain(plainPreview(row.c));
        std::printf("%-18s %12.3f %12.3f %6.2f (%.2f) %12.1f %9.1f\n", qPrintable(row.c.name()), kelumo.cpu,
                    plain.cpu, ratio(kelumo, plain), row.target, kelumo.perSecond, plain.perSecond);
        std::fflush(stdout);
    }
    std::printf("\n");
}

void recordings() {
    Listing listing(kWebcam4k);
    const Case c{1920, 1080, true};
    QTemporaryDir dir;
    std::printf("1920x1080 Motion JPEG recorded as the camera sends it, 30 fps, no sound\n");
    Figures shown, minimised;
    {
        Host host(&c);
        if (host.ready) {
            kelumo::RecordingRequest request;
            request.path = dir.filePath(QStringLiteral("kelumo.avi"));
            request.framesPerSecond = 30;
            request.sound = false;
            if (host.session->startRecording(request)) {
                runFor(1000);
                shown = host.measure();
                host.window->showMinimized();
                runFor(1000);
                minimised = host.measure();
                host.session->finishRecording();
            } else {
                std::fprintf(stderr, "cannot record: %s\n", qPrintable(host.session->lastError().describe()));
            }
        }
    }
    const Figures branch = measurePlain(
        QStringLiteral("kelumotestcamsrc ! %1 ! queue max-size-time=2000000000 max-size-buffers=0 "
                       "max-size-bytes=0 ! videorate skip-to-first=true ! image/jpeg,framerate=30/1 ! "
                       "avimux ! filesink name=out location=%2")
            .arg(c.caps(), dir.filePath(QStringLiteral("plain.avi"))));
    std::printf("%-34s %10s %20s\n", "", "CPU s/s", "vs branch alone");
    std::printf("%-34s %10.3f\n", "recording branch alone (plain)", branch.cpu);
    std::printf("%-34s %10.3f %20.2f\n", "Kelumo, window shown", shown.cpu, ratio(shown, branch));
    std::printf("%-34s %10.3f %13.2f (1.10)   painted while minimised: %.1f/s\n", "Kelumo, window minimised",
                minimised.cpu, ratio(minimised, branch), minimised.perSecond);
    std::printf("\n");
    std::fflush(stdout);
}

void rawPreviews() {
    Listing listing({});
    std::printf("raw YUY2 preview, 30 fps, into 320x241: median of 3 runs (target ratio 1.15)\n");
    std::printf("%-18s %12s %12s %7s %16s %12s\n", "camera format", "Kelumo CPU", "plain CPU", "ratio",
                "ratios (spread)", "Kelumo fps");
    const Case cases[] = {{640, 480, false}, {1280, 720, false}, {1920, 1080, false}};
    for (const Case& c : cases) {
        std::vector<double> ratios, ours, theirs, fps;
        for (int run = 0; run < 3; ++run) {
            Figures kelumo;
            {
                Host host(&c);
                if (host.ready)
                    kelumo = host.measure();
            }
            const Figures plain = measurePlain(plainPreview(c));
            ratios.push_back(ratio(kelumo, plain));
            ours.push_back(kelumo.cpu);
            theirs.push_back(plain.cpu);
            fps.push_back(kelumo.perSecond);
        }
        for (auto* v : {&ratios, &ours, &theirs, &fps})
            std::sort(v->begin(), v->end());
        std::printf("%-18s %12.3f %12.3f %7.2f %7.2f - %-6.2f %12.1f\n", qPrintable(c.name()), ours[1],
                    theirs[1], ratios[1], ratios.front(), ratios.back(), fps[1]);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelumo.capture.info=false"));
    g_ms = argc > 1 ? std::max(1, atoi(argv[1])) * 1000 : 5000;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    gst_init(nullptr, nullptr);
    auto wanted = [&](const char* section) {
        return only.isEmpty() || QLatin1String(section).contains(only);
    };
    if (wanted("first"))
        firstFrame();
    if (wanted("mjpeg"))
        mjpegPreviews();
    if (wanted("record"))
        recordings();
    if (wanted("raw"))
        rawPreviews();
    return 0;
}

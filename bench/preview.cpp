// Preview figures with the test camera: CPU seconds per second of live video and frames painted
// vs frames the camera delivered, for 640x480, 1280x720 and 1920x1080 at 30 fps, raw and Motion
// JPEG, each next to a gst-launch-1.0 pipeline doing the same decoding, scaling and conversion
// into a fakesink (the floor), measured in the same run; and the time from the connect request
// to the first painted frame. Run it through bench/preview.sh (virtual display, plugin path).
//
//   bench_preview [seconds per measurement, default 10] [only the formats whose name holds this text]
#include "bench/benchsupport.h"
#include "capture/captureview.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "engine/pipeline.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

using kelumo::CaptureView;
using kelumo::FormatDialog;
using kelumo::VideoFormat;

using namespace kelumo::bench;

namespace {

struct Host {
    std::unique_ptr<QWidget> window;
    CaptureView* view = nullptr;
    std::unique_ptr<kelumo::CaptureSession> session = std::make_unique<kelumo::CaptureSession>();
    Host() {
        window = std::make_unique<QWidget>();
        window->resize(320, 241);
        view = new CaptureView(window.get());
        view->setGeometry(0, 0, 320, 241);
        kelumo::showSession(*session, *view);
        window->show();
        runFor(200);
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
    if (!host.session->connectDriver())
        return -1;
    host.session->setShowVideo(true);
    if (host.view->framesPainted() == 0)
        loop.exec();
    return host.view->framesPainted() > 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

struct Case {
    int width, height;
    bool jpeg;
};

struct Figures {
    double cpuPerSecond = -1;
    quint64 painted = 0, delivered = 0;
};

Figures measureView(const Case& c, int ms) {
    Host host;
    Figures out;
    if (!host.session->connectDriver()) {
        std::fprintf(stderr, "no camera: %s\n", qPrintable(host.session->lastError()));
        return out;
    }
    host.session->setShowVideo(true);
    kelumo::prompts::answerDialogs<kelumo::FormatDialog>([&](FormatDialog& dialog) {
        for (size_t i = 0; i < dialog.formats().size(); ++i) {
            const VideoFormat& f = dialog.formats()[i];
            if (f.width == c.width && f.height == c.height && f.isJpeg() == c.jpeg && f.fps() == 30.0)
                dialog.selectIndex(int(i));
        }
        return true;
    });
    kelumo::DoConfigureFormat(*host.session, host.view);
    kelumo::prompts::answerDialogs<kelumo::FormatDialog>(nullptr);
    const QRect size = host.session->GetVideoSize();
    if (size.width() != c.width || size.height() != c.height) {
        std::fprintf(stderr, "format %dx%d not taken\n", c.width, c.height);
        return out;
    }
    runFor(1500); // past the start and the first renegotiation

    const quint64 painted0 = host.view->framesPainted();
    const quint64 delivered0 = host.session->pipeline()->framesDelivered();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double cpu = processCpuSeconds() - cpu0;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    out.painted = host.view->framesPainted() - painted0;
    out.delivered = host.session->pipeline()->framesDelivered() - delivered0;
    out.cpuPerSecond = cpu / seconds;
    return out;
}

double measureFloor(const Case& c, int ms) {
    const QString caps = c.jpeg ? QStringLiteral("image/jpeg,width=%1,height=%2,framerate=30/1")
                                : QStringLiteral("video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1");
    QString line = QStringLiteral("kelumotestcamsrc ! %1 ! ").arg(caps.arg(c.width).arg(c.height));
    if (c.jpeg)
        line += QStringLiteral("jpegdec ! ");
    line += QStringLiteral("videoscale ! videoconvert ! video/x-raw,format=BGRx,width=320,height=241 ! "
                           "fakesink sync=false");
    QProcess launch;
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch.start(QStringLiteral("gst-launch-1.0"),
                 QStringList{QStringLiteral("-q")} + line.split(QLatin1Char(' ')));
    if (!launch.waitForStarted())
        return -1;
    runFor(1500);
    const double cpu0 = childCpuSeconds(launch.processId());
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double cpu1 = childCpuSeconds(launch.processId());
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    launch.terminate();
    if (!launch.waitForFinished(3000))
        launch.kill();
    launch.waitForFinished(1000);
    return cpu0 < 0 || cpu1 < 0 ? -1 : (cpu1 - cpu0) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelumo.capture.info=false"));
    const int ms = argc > 1 ? std::max(1, atoi(argv[1])) * 1000 : 10000;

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

    const Case cases[] = {{640, 480, false}, {640, 480, true},    {1280, 720, false},
                          {1280, 720, true}, {1920, 1080, false}, {1920, 1080, true}};
    std::printf("%-22s %12s %12s %7s %24s\n", "camera format, 30 fps", "view CPU s/s", "floor CPU s/s",
                "ratio", "painted / delivered");
    for (const Case& c : cases) {
        const Figures view = measureView(c, ms);
        const double floor = measureFloor(c, ms);
        const QString name = QStringLiteral("%1x%2 %3")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.jpeg ? QStringLiteral("MJPEG") : "YUY2");
        std::printf("%-22s %12.3f %12.3f %7.2f %10llu / %-5llu (%5.1f%%)\n", qPrintable(name),
                    view.cpuPerSecond, floor, floor > 0 ? view.cpuPerSecond / floor : 0.0, view.painted,
                    view.delivered,
                    view.delivered ? 100.0 * double(view.painted) / double(view.delivered) : 0.0);
        std::fflush(stdout);
    }
    return 0;
}

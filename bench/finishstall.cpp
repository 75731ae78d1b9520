// How long the UI thread's event loop stands still when a large recording is cut off: the test
// camera (raw 1920x1080) recorded uncompressed at 99 fps by the program's recorder into a tmpfs of
// the given size until the disk is full. The muxer never closes such a file, so its index is
// rebuilt from the whole file; that runs on a worker thread while the event loop goes on. Printed:
// the file's size, how long the finish took (the disk full to finished()), and the longest gap
// between two turns of a 5 ms timer on the UI thread while recording and while finishing.
// Run it through bench/finishstall.sh (plugin path; root, for the tmpfs mount).
//
//   bench_finishstall [GiB, default 4]
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "rawcamera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/mount.h>

using namespace kelumo;

namespace {

// The longest gap between two turns of the event loop since the last reset.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // The longest gap so far, and a fresh count from now on.
    qint64 take() {
        const qint64 now = m_clock.elapsed();
        const qint64 longest = std::max(m_longest, now - m_last);
        m_longest = 0;
        m_last = now;
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    const double gib = argc > 1 ? std::max(0.01, QByteArray(argv[1]).toDouble()) : 4.0;

    QTemporaryDir mountPoint;
    const QByteArray at = QFile::encodeName(mountPoint.path());
    const QByteArray size = "size=" + QByteArray::number(qint64(gib * 1024)) + "m";
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, size.constData()) != 0) {
        std::perror("mount tmpfs (run as root)");
        return 1;
    }
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{at};

    auto pipeline = bench::startRawCamera(1920, 1080);
    if (!pipeline)
        return 1;

    Recorder recorder;
    RecordingRequest request;
    request.path = mountPoint.filePath(QStringLiteral("cut.avi"));
    request.framesPerSecond = 99;
    request.sound = false;
    for (const Compressor& c : availableCompressors())
        if (c.key == QLatin1String("raw"))
            request.compressor = c;

    StallProbe probe;
    QElapsedTimer clock;
    qint64 recordingStall = 0;
    qint64 endedAt = -1;
    Recorder::Result result;
    QObject::connect(&recorder, &Recorder::phaseChanged, [&] {
        if (recorder.phase() == Recorder::Phase::Ending && endedAt < 0) {
            endedAt = clock.elapsed();
            recordingStall = probe.take();
        }
    });
    QObject::connect(&recorder, &Recorder::finished, [&](const Recorder::Result& r) {
        result = r;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    if (!recorder.start(pipeline->pipeline(), pipeline->tee(), request)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(recorder.lastError().describe()));
        return 1;
    }
    clock.start();
    probe.take();
    QTimer::singleShot(10 * 60 * 1000, &app, &QCoreApplication::quit); // a disk that never fills
    app.exec();
    const qint64 finishStall = probe.take();
    const qint64 finishMs = endedAt < 0 ? -1 : clock.elapsed() - endedAt;
    pipeline.reset();

    const qint64 bytes = QFileInfo(result.path.isEmpty() ? request.path : result.path).size();
    std::printf("%-34s %8s %10s %14s %16s\n", "recording cut by a full disk", "GiB", "finish s",
                "stall rec. ms", "stall finish ms");
    std::printf(
        "%-34s %8.2f %10.2f %14lld %16lld\n",
        qPrintable(QStringLiteral("%1 frames, index %2")
                       .arg(result.videoFrames)
                       .arg(result.rebuilt ? QStringLiteral("rebuilt") : QStringLiteral("by the muxer"))),
        double(bytes) / (1024.0 * 1024 * 1024), double(finishMs) / 1000, recordingStall, finishStall);
    std::printf("ended: %s\n", qPrintable(result.reason.describe()));
    return result.videoFrames > 0 ? 0 : 1;
}

// Recording figures with the test camera (raw YUY2, 30 fps) and microphone: Motion JPEG q90 +
// PCM at 30 fps, 640x480 and 1280x720, 10 s and 60 s. For each: CPU seconds of the recording
// with the preview running, next to the preview alone and to gst-launch-1.0 recording the same
// without a preview (the floor), all in the same run; frames in the file against the recorded
// stretch x 30; the sound's length against the picture's; the longest gap between preview frames
// painted around the start and the stop, and how long startRecording() and stopRecording() took.
// Then a Motion JPEG camera (1280x720 and 1920x1080 at 30 fps), recorded at 30 fps with sound:
// CPU seconds per second of the preview alone, of the preview while recording the camera's own
// frames (pass-through; with sound and without) and while re-encoding them (Motion JPEG q90), taken
// in turns, and of the test camera alone (it encodes its JPEG frames in this process, so it weighs
// on every figure of the row), with frames in each file against the recorded stretch x 30.
// Run it through bench/record.sh (virtual display, plugin path).
//
//   bench_record [--motion-jpeg] [seconds ...]   (default: 10 60; --motion-jpeg: its rows alone)
#include "bench/benchsupport.h"
#include "capture/captureview.h"
#include "capture/compressiondialog.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "engine/pipeline.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace kelumo;

using namespace kelumo::bench;

namespace {

// Frames in the file and where picture and sound end, from ffprobe.
struct FileFigures {
    int frames = -1;
    double videoEnd = 0, audioEnd = 0;
};

FileFigures probe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries",
             "stream=index,codec_type:packet=stream_index,pts_time,duration_time", "-of", "json", path});
    FileFigures r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return r;
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    int video = -1;
    for (const QJsonValue& v : doc["streams"].toArray())
        if (v.toObject()["codec_type"] == QLatin1String("video"))
            video = v.toObject()["index"].toInt();
    r.frames = 0;
    for (const QJsonValue& v : doc["packets"].toArray()) {
        const QJsonObject pk = v.toObject();
        const double end = pk["pts_time"].toString().toDouble() + pk["duration_time"].toString().toDouble();
        if (pk["stream_index"].toInt() == video) {
            ++r.frames;
            r.videoEnd = std::max(r.videoEnd, end);
        } else {
            r.audioEnd = std::max(r.audioEnd, end);
        }
    }
    return r;
}

// The capture session and its view as the main window holds them, with the times frames are painted.
struct Camera {
    std::unique_ptr<QWidget> window;
    CaptureView* view = nullptr;
    std::unique_ptr<kelumo::CaptureSession> session;
    QElapsedTimer clock;
    std::vector<qint64> frames; // ns on clock

    bool open(int width, int height, bool jpeg = false) {
        window = std::make_unique<QWidget>();
        window->resize(320, 241);
        view = new CaptureView(window.get());
        view->setGeometry(0, 0, 320, 241);
        session = std::make_unique<kelumo::CaptureSession>();
        kelumo::showSession(*session, *view);
        window->show();
        clock.start();
        QObject::connect(view, &CaptureView::framePainted,
                         [this] { frames.push_back(clock.nsecsElapsed()); });
        if (!session->connectCamera())
            return false;
        session->setShowVideo(true);
        kelumo::prompts::answerDialogs<kelumo::FormatDialog>([&](FormatDialog& dialog) {
            for (size_t i = 0; i < dialog.formats().size(); ++i) {
                const VideoFormat& f = dialog.formats()[i];
                if (f.width == width && f.height == height && f.isJpeg() == jpeg && !f.isH264() &&
                    f.fps() == 30.0)
                    dialog.selectIndex(int(i));
            }
            return true;
        });
        kelumo::runFormatDialog(*session, view);
        kelumo::prompts::answerDialogs<kelumo::FormatDialog>(nullptr);
        const QRect size = session->videoRect();
        return size.width() == width && size.height() == height &&
               session->pipeline()->format().isJpeg() == jpeg;
    }
    // The longest interval between painted frames in [from, to] (ms).
    double longestGap(qint64 from, qint64 to) const {
        qint64 longest = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            if (frames[i] >= from && frames[i - 1] <= to)
                longest = std::max(longest, frames[i] - frames[i - 1]);
        return double(longest) / 1e6;
    }
};

// One recording of `seconds` at 30 fps (with sound unless told), the preview running.
struct Stretch {
    double cpu = -1, wall = 0; // CPU seconds, and the seconds from startRecording() to the file finished
    int frames = -1, expected = -1;
    double avDiff = 0, gapStart = 0, gapStop = 0, startMs = 0, stopMs = 0;
};

bool recordStretch(Camera& cam, int seconds, const QString& path, Stretch& out, bool sound = true) {
    kelumo::CaptureSession& session = *cam.session;
    kelumo::RecordingRequest request;
    request.path = path;
    request.framesPerSecond = 30;
    request.sound = sound;
    request.compressor = session.compressor();
    const double cpu0 = processCpuSeconds();
    const qint64 startCalled = cam.clock.nsecsElapsed();
    if (!session.startRecording(request)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(session.lastError().describe()));
        return false;
    }
    const qint64 started = cam.clock.nsecsElapsed();
    runFor(seconds * 1000);
    const qint64 stopCalled = cam.clock.nsecsElapsed();
    // The stop returns at once; the file is finished when recordingFinished comes.
    bool finished = false;
    const auto connection = QObject::connect(&session, &kelumo::CaptureSession::recordingFinished, &session,
                                             [&] { finished = true; });
    session.stopRecording();
    while (!finished && cam.clock.nsecsElapsed() - stopCalled < 5'000'000'000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(connection);
    const qint64 stopped = cam.clock.nsecsElapsed();
    out.cpu = processCpuSeconds() - cpu0;
    out.wall = double(stopped - startCalled) / 1e9;
    runFor(1000);
    out.startMs = double(started - startCalled) / 1e6;
    out.stopMs = double(stopped - stopCalled) / 1e6;
    out.gapStart = cam.longestGap(startCalled - 500'000'000, started + 1'000'000'000);
    out.gapStop = cam.longestGap(stopCalled - 500'000'000, stopped + 1'000'000'000);
    const FileFigures f = probe(path);
    out.frames = f.frames;
    out.expected = int(std::lround(double(stopCalled - started) / 1e9 * 30)); // the stretch within a frame
    out.avDiff = f.audioEnd - f.videoEnd;
    QFile::remove(path);
    return true;
}

// CPU seconds of the preview alone over `seconds`, and its longest gap between frames (ms).
double previewAlone(Camera& cam, int seconds, double* gap = nullptr) {
    const double cpu0 = processCpuSeconds();
    const qint64 t0 = cam.clock.nsecsElapsed();
    runFor(seconds * 1000);
    if (gap)
        *gap = cam.longestGap(t0, cam.clock.nsecsElapsed());
    return processCpuSeconds() - cpu0;
}

// The compressor the session records with from now on, as the compression dialog would set it.
bool chooseCompressor(Camera& cam, const QString& key) {
    bool listed = false;
    kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([&](CompressionDialog& dialog) {
        listed = dialog.select(key);
        return true;
    });
    kelumo::runCompressionDialog(*cam.session, cam.view);
    kelumo::prompts::answerDialogs<kelumo::CompressionDialog>(nullptr);
    return listed;
}

struct Figures {
    double cpuPreview = -1, cpuRecord = -1, cpuFloor = -1;
    int frames = -1, expected = -1, floorFrames = -1, floorExpected = -1;
    double avDiff = 0, floorAvDiff = 0;
    double gapStart = 0, gapStop = 0, gapPreview = 0;
    double startMs = 0, stopMs = 0;
};

void measureKelumo(int width, int height, int seconds, const QString& path, Figures& out) {
    Camera cam;
    if (!cam.open(width, height)) {
        std::fprintf(stderr, "no test camera at %dx%d\n", width, height);
        return;
    }
    runFor(1500);
    out.cpuPreview = previewAlone(cam, seconds, &out.gapPreview);
    Stretch r;
    if (!recordStretch(cam, seconds, path, r))
        return;
    out.cpuRecord = r.cpu;
    out.frames = r.frames;
    out.expected = r.expected;
    out.avDiff = r.avDiff;
    out.gapStart = r.gapStart;
    out.gapStop = r.gapStop;
    out.startMs = r.startMs;
    out.stopMs = r.stopMs;
}

// The test camera sending Motion JPEG with nothing else: what it costs by itself.
double cameraAlone(int width, int height, int seconds) {
    const QString line = QStringLiteral("kelumotestcamsrc ! image/jpeg,width=%1,height=%2,framerate=30/1 ! "
                                        "fakesink sync=false")
                             .arg(width)
                             .arg(height);
    QProcess launch;
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.start(QStringLiteral("gst-launch-1.0"), line.split(QLatin1Char(' ')));
    if (!launch.waitForStarted())
        return -1;
    runFor(1500); // start-up and the plugin registry, as the preview's warm-up
    const double cpu0 = childCpuSeconds(launch.processId());
    runFor(seconds * 1000);
    const double cpu = childCpuSeconds(launch.processId()) - cpu0;
    launch.kill();
    launch.waitForFinished(5000);
    return cpu;
}

// CPU seconds per second of each way of running, summed over the rounds.
struct JpegFigures {
    double camera = -1; // per second
    double previewCpu = 0, previewWall = 0;
    double passCpu = 0, passWall = 0, encodeCpu = 0, encodeWall = 0, silentCpu = 0, silentWall = 0;
    int passFrames = 0, passExpected = 0, encodeFrames = 0, encodeExpected = 0;
    bool ok = false;
};

// The preview alone, then recording the camera's own frames (with sound, then without), then
// re-encoding them, in turns (three rounds of a third of `seconds` each), so that a change in the
// machine's load weighs on all alike.
void measureJpegCamera(int width, int height, int seconds, const QString& path, JpegFigures& out) {
    Camera cam;
    if (!cam.open(width, height, true)) {
        std::fprintf(stderr, "no Motion JPEG test camera at %dx%d\n", width, height);
        return;
    }
    runFor(1500);
    const int rounds = 3;
    const int part = std::max(3, seconds / rounds);
    for (int round = 0; round < rounds; ++round) {
        out.previewCpu += previewAlone(cam, part);
        out.previewWall += part;
        Stretch pass, encode, silent;
        if (!chooseCompressor(cam, QStringLiteral("mjpeg-camera")) || !recordStretch(cam, part, path, pass) ||
            !recordStretch(cam, part, path, silent, false) ||
            !chooseCompressor(cam, QStringLiteral("mjpeg")) || !recordStretch(cam, part, path, encode)) {
            std::fprintf(stderr, "recording from the Motion JPEG camera failed\n");
            return;
        }
        out.passCpu += pass.cpu;
        out.passWall += pass.wall;
        out.passFrames += pass.frames;
        out.passExpected += pass.expected;
        out.silentCpu += silent.cpu;
        out.silentWall += silent.wall;
        out.encodeCpu += encode.cpu;
        out.encodeWall += encode.wall;
        out.encodeFrames += encode.frames;
        out.encodeExpected += encode.expected;
    }
    cam.window.reset();
    out.camera = cameraAlone(width, height, seconds) / seconds;
    out.ok = true;
}

void measureFloor(int width, int height, int seconds, const QString& path, Figures& out) {
    const QString line =
        QStringLiteral("-e kelumotestcamsrc ! video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1 ! "
                       "videorate ! video/x-raw,framerate=30/1 ! jpegenc quality=90 ! avimux name=mux ! "
                       "filesink location=%3 kelumotestmicsrc ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE ! queue ! mux.")
            .arg(width)
            .arg(height)
            .arg(path);
    QProcess launch;
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.start(QStringLiteral("gst-launch-1.0"), line.split(QLatin1Char(' ')));
    if (!launch.waitForStarted())
        return;
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double cpu = childCpuSeconds(launch.processId());
    const double ran = double(wall.nsecsElapsed()) / 1e9;
    ::kill(pid_t(launch.processId()), SIGINT); // -e: end-of-stream, the muxer writes its index
    if (!launch.waitForFinished(10000))
        launch.kill();
    out.cpuFloor = cpu;
    const FileFigures f = probe(path);
    out.floorFrames = f.frames;
    out.floorExpected = int(std::lround(ran * 30));
    out.floorAvDiff = f.audioEnd - f.videoEnd;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    std::vector<int> durations;
    bool jpegOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--motion-jpeg")
            jpegOnly = true;
        else
            durations.push_back(std::max(1, atoi(argv[i])));
    }
    if (durations.empty())
        durations = {10, 60};
    QTemporaryDir dir;

    if (!jpegOnly) {
        std::printf(
            "Motion JPEG q90 + PCM, 30 fps, test camera YUY2 at 30 fps. CPU in seconds over the stretch;\n"
            "target: recording (with preview) <= 1.1 x (floor + preview alone).\n\n");
        std::printf("%-13s %8s %8s %8s %6s | %-12s %-12s | %-15s | %-21s | %s\n", "case", "preview", "record",
                    "floor", "ratio", "frames/exp", "floor f/exp", "A/V s (floor)", "preview gap ms",
                    "start/stop ms");
        std::printf("%-13s %8s %8s %8s %6s | %-12s %-12s | %-15s | %-21s |\n", "", "alone", "+preview", "gst",
                    "", "", "", "", "alone start stop");
        for (int seconds : durations) {
            for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
                Figures f;
                measureKelumo(w, h, seconds, dir.filePath(QStringLiteral("kelumo.avi")), f);
                measureFloor(w, h, seconds, dir.filePath(QStringLiteral("floor.avi")), f);
                const double ratio = f.cpuRecord / (f.cpuFloor + f.cpuPreview);
                const QString name = QStringLiteral("%1x%2 %3s").arg(w).arg(h).arg(seconds);
                std::printf("%-13s %8.2f %8.2f %8.2f %6.2f | %5d/%-6d %5d/%-6d | %+6.3f (%+6.3f) | %5.0f "
                            "%6.0f %6.0f | "
                            "%.0f / %.0f\n",
                            qPrintable(name), f.cpuPreview, f.cpuRecord, f.cpuFloor, ratio, f.frames,
                            f.expected, f.floorFrames, f.floorExpected, f.avDiff, f.floorAvDiff, f.gapPreview,
                            f.gapStart, f.gapStop, f.startMs, f.stopMs);
                std::fflush(stdout);
                QFile::remove(dir.filePath(QStringLiteral("kelumo.avi")));
                QFile::remove(dir.filePath(QStringLiteral("floor.avi")));
            }
        }
    }

    std::printf(
        "\nMotion JPEG camera at 30 fps, recorded at 30 fps with sound. CPU seconds per second (the\n"
        "preview alone, and the preview while recording, start to finished file), in turns over the\n"
        "stretch; target: pass-through <= 1.05 x preview alone. The camera column is the test camera by\n"
        "itself (it encodes its JPEG frames inside this process, so every figure holds it); the test\n"
        "microphone generates its tone in this process too. \"no sound\": the camera's own frames\n"
        "recorded without the microphone.\n\n");
    std::printf("%-14s %7s %8s | %9s %6s %-11s | %9s %6s | %9s %6s %-11s\n", "case", "camera", "preview",
                "+pass-thr", "ratio", "frames/exp", "no sound", "ratio", "+re-enc", "ratio", "frames/exp");
    for (int seconds : durations) {
        for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
            JpegFigures f;
            measureJpegCamera(w, h, seconds, dir.filePath(QStringLiteral("kelumo.avi")), f);
            if (!f.ok)
                continue;
            const double preview = f.previewCpu / f.previewWall;
            const double pass = f.passCpu / f.passWall;
            const double encode = f.encodeCpu / f.encodeWall;
            const double silent = f.silentCpu / f.silentWall;
            const QString name = QStringLiteral("%1x%2 %3s").arg(w).arg(h).arg(seconds);
            std::printf("%-14s %7.3f %8.3f | %9.3f %6.3f %5d/%-5d | %9.3f %6.3f | %9.3f %6.3f %5d/%-5d\n",
                        qPrintable(name), f.camera, preview, pass, pass / preview, f.passFrames,
                        f.passExpected, silent, silent / preview, encode, encode / preview, f.encodeFrames,
                        f.encodeExpected);
            std::fflush(stdout);
        }
    }
    return 0;
}

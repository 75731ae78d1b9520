// What a kill -9 in the middle of a recording costs: the test camera (raw YUY2) recorded with
// Motion JPEG and the test microphone by the program's recorder in a child process, killed after
// 2 to 4 s; then the file is repaired as the next start would. For each run: the stretch the
// recorder had taken when it was killed (its own count, printed every 10 ms: the figure is low by
// that much at most), the picture and the sound in the file before the repair (what reached the
// disk), what they lack, and the sound's length against the picture's after the repair. The
// lines give the median and the largest of the runs.
// Run it through bench/killloss.sh (plugin path).
//
//   bench_killloss [runs, default 8]
//   bench_killloss --child PATH WIDTH HEIGHT FPS   (what the runs start)
#include "engine/avifile.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "rawcamera.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace kelumo;

namespace {

int child(const QString& path, int width, int height, int fps) {
    auto pipeline = bench::startRawCamera(width, height);
    if (!pipeline)
        return 1;
    Recorder recorder;
    RecordingRequest request;
    request.path = path;
    request.framesPerSecond = fps;
    request.compressor = defaultCompressor();
    if (!recorder.start(pipeline->pipeline(), pipeline->tee(), request)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(recorder.lastError().describe()));
        return 1;
    }
    QTimer tell;
    QObject::connect(&tell, &QTimer::timeout, [&] {
        std::printf("recorded %.4f\n", recorder.recordedSeconds());
        std::fflush(stdout);
    });
    tell.start(10);
    return QCoreApplication::exec();
}

struct Run {
    double taken = 0;     // seconds the recorder had taken when killed
    double picture = 0;   // in the file before the repair
    double sound = 0;     // in the file before the repair
    double afterDiff = 0; // sound minus picture after the repair
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double largest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

bool once(const QString& self, int width, int height, int fps, double killAfter, Run* out) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.avi"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    p.setProcessEnvironment(env);
    p.start(self, {QStringLiteral("--child"), path, QString::number(width), QString::number(height),
                   QString::number(fps)});
    if (!p.waitForStarted())
        return false;
    double taken = 0;
    QByteArray pending;
    while (taken < killAfter) {
        if (!p.waitForReadyRead(10000)) {
            std::fprintf(stderr, "child: %s\n", p.readAllStandardError().constData());
            return false;
        }
        pending += p.readAllStandardOutput();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        const QByteArray lines = pending.left(end);
        pending = pending.mid(end + 1);
        taken = lines.mid(lines.lastIndexOf("recorded ") + 9).trimmed().toDouble();
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    avi::Contents c;
    QString error;
    const bool ok = fd >= 0 && avi::repair(fd, &c, &error);
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "repair: %s\n", qPrintable(error));
        return false;
    }
    // The test microphone: S16LE mono at 44100 Hz (the recorder's format), 88200 bytes a second.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a", "-show_entries",
                                            "stream=sample_rate,channels", "-of", "csv=p=0", path});
    probe.waitForFinished();
    const QList<QByteArray> f = probe.readAllStandardOutput().trimmed().split(',');
    const double bytesPerSecond = f.size() == 2 ? f[0].toDouble() * f[1].toDouble() * 2 : 88200;
    out->taken = taken;
    out->picture = double(c.videoFrames) / fps;
    out->sound = double(c.audioBytes + c.audioTrimmed) / bytesPerSecond;
    out->afterDiff = double(c.audioBytes) / bytesPerSecond - out->picture;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());
    const int runs = args.size() > 1 ? args[1].toInt() : 8;
    std::printf("%-26s %5s %9s %14s %12s %18s\n", "recording", "runs", "taken s", "picture lost s",
                "sound lost s", "sound - picture s");
    struct Row {
        int width, height, fps;
    };
    for (const Row& row : {Row{640, 480, 15}, Row{1280, 720, 30}}) {
        std::vector<double> picture, sound, diff, taken;
        for (int i = 0; i < runs; ++i) {
            Run r;
            const double killAfter = 2.0 + 2.0 * i / std::max(1, runs - 1);
            if (!once(app.applicationFilePath(), row.width, row.height, row.fps, killAfter, &r))
                return 1;
            taken.push_back(r.taken);
            picture.push_back(r.taken - r.picture);
            sound.push_back(r.taken - r.sound);
            diff.push_back(r.afterDiff);
        }
        const QString name =
            QStringLiteral("%1x%2 MJPEG %3 fps + sound").arg(row.width).arg(row.height).arg(row.fps);
        std::printf("%-26s %5d %9.2f %6.2f (max %.2f) %5.2f (max %.2f) %8.2f (max %.2f)\n", qPrintable(name),
                    runs, median(taken), median(picture), largest(picture), median(sound), largest(sound),
                    median(diff), largest(diff));
    }
    return 0;
}

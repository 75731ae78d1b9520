// Photo figures: JPEG encoding in process next to cjpeg on the same pixels, and whether the
// bytes are identical. Usage: bench_photo [runs]  (default 200 runs of the small picture)
#include "photo/jpegwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// A photo-like picture: smooth gradients with some noise, so the encoder has real work.
QImage makePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24u)) - 12;
            line[x] = qRgb(std::clamp(x * 255 / width + n, 0, 255), std::clamp(y * 255 / height + n, 0, 255),
                           std::clamp((x + y) * 127 / (width + height) + 64 + n, 0, 255));
        }
    }
    return image;
}

bool writePpm(const QString& path, const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QString("P6\n%1 %2\n255\n").arg(rgb.width()).arg(rgb.height()).toLatin1());
    for (int y = 0; y < rgb.height(); ++y)
        f.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return f.error() == QFile::NoError;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

struct Times {
    double wall = 0, cpu = 0; // milliseconds
};

double nowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

Times medians(const std::vector<Times>& runs) {
    std::vector<double> wall, cpu;
    for (const Times& t : runs)
        wall.push_back(t.wall), cpu.push_back(t.cpu);
    return {median(wall), median(cpu)};
}

// One cjpeg process writing `out`: wall time from spawn to exit (start-up included) and the
// child's CPU time (user + system) as the kernel counts it. Negative on failure.
Times runCjpeg(const QString& ppm, const QString& out) {
    const QByteArray in = ppm.toLocal8Bit(), to = out.toLocal8Bit();
    const char* args[] = {"cjpeg", "-quality", "90",           "-baseline",    "-dct",
                          "float", "-outfile", to.constData(), in.constData(), nullptr};
    const double start = nowMs(CLOCK_MONOTONIC);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/cjpeg", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        return {-1, -1};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    const double wall = nowMs(CLOCK_MONOTONIC) - start;
    const auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return {wall, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// Median times of cjpeg on `ppm` and, run by run alternately, on `tiny` (a 1x1 picture: its
// start-up alone), so that a changing load on the machine weighs on both alike.
bool timeCjpeg(const QString& ppm, const QString& tiny, const QString& out, int runs, Times* work,
               Times* startup) {
    std::vector<Times> w, s;
    for (int i = 0; i < runs; ++i) {
        const Times a = runCjpeg(ppm, out), b = runCjpeg(tiny, out + ".tiny");
        if (a.wall < 0 || b.wall < 0)
            return false;
        w.push_back(a), s.push_back(b);
    }
    *work = medians(w);
    *startup = medians(s);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 200;
    QTemporaryDir dir;

    // cjpeg's start-up alone: a one-pixel picture costs next to nothing to encode.
    const QString tinyPpm = dir.filePath("tiny.ppm");
    writePpm(tinyPpm, makePicture(1, 1));

    std::printf("JPEG q90 baseline float DCT; medians in ms, wall / CPU\n");
    std::printf("%-10s %5s %17s %17s %17s %17s %6s  %s\n", "picture", "runs", "in process", "cjpeg process",
                "cjpeg start-up", "cjpeg - start-up", "ratio", "bytes");

    struct Case {
        int width, height, runs;
    };
    for (const Case c :
         {Case{144, 176, runs}, Case{320, 241, runs}, Case{1920, 1080, std::max(5, runs / 10)}}) {
        const QImage image = makePicture(c.width, c.height);
        const QString ppm = dir.filePath("in.ppm"), jpg = dir.filePath("out.jpg");
        writePpm(ppm, image);

        QByteArray ours;
        std::vector<Times> times;
        for (int i = 0; i < c.runs; ++i) {
            const double wall = nowMs(CLOCK_MONOTONIC), cpu = nowMs(CLOCK_THREAD_CPUTIME_ID);
            ours = kelumo::encodeJpeg(image);
            times.push_back({nowMs(CLOCK_MONOTONIC) - wall, nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu});
        }
        const Times inProcess = medians(times);
        Times cjpeg, startup;
        if (!timeCjpeg(ppm, tinyPpm, jpg, std::max(5, c.runs / 4), &cjpeg, &startup)) {
            std::printf("cjpeg (libjpeg-turbo-progs) is needed\n");
            return 1;
        }
        QFile f(jpg);
        const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == ours;
        // cjpeg's own work: its CPU time less that of its start-up; the ratio compares ours with it.
        const double cjpegWork = cjpeg.cpu - startup.cpu;
        std::printf("%4dx%-5d %5d %8.3f /%7.3f %8.3f /%7.3f %8.3f /%7.3f %8.3f /%7.3f %6.2f  %s (%lld)\n",
                    c.width, c.height, c.runs, inProcess.wall, inProcess.cpu, cjpeg.wall, cjpeg.cpu,
                    startup.wall, startup.cpu, cjpeg.wall - startup.wall, cjpegWork,
                    cjpegWork > 0.05 ? inProcess.cpu / cjpegWork : 0.0, same ? "identical" : "DIFFERENT",
                    qint64(ours.size()));
    }
    std::printf("\nin process: encodeJpeg on a QImage (RGB32, converted to RGB888 inside), bytes in memory.\n"
                "cjpeg process: one cjpeg reading the same pixels from a PPM and writing a file, start-up\n"
                "included. cjpeg - start-up: less a 1x1 run (alternated), an estimate of its own work "
                "(reading the PPM\n"
                "and writing the file included). ratio: in-process CPU / that estimate (0 when too small\n"
                "to tell); CPU times are counted by the kernel in ticks, so small values are coarse.\n");
    return 0;
}

// Start-up figures: time from process start to the main window's first frame on screen, and peak
// memory, next to two floors that run none of Kelumo's own logic (no settings, no GStreamer, no
// single instance):
//   bare   - an empty Qt Widgets window of the same size, drawing nothing;
//   floor  - a window of the same size that, after the same application set-up (font, language,
//            window picture), paints the main window's captions, tab titles and status text and
//            its toolbar pictures from the built-in PNGs with one QPainter. Font loading (the CJK
//            fonts are large) and picture decoding thus count on both sides; Kelumo's time is
//            judged against this floor.
//
//   bench_startup [--runs N] [--verbose]   driver: runs the three programs N times each (after one
//                                           warm-up run each), prints medians and the ratios
//   bench_startup --minimal                 one run of the bare window
//   bench_startup --floor                   one run of the window with texts and pictures
//   bench_startup --kelumo                  one run of Kelumo's start, as app/main.cpp does it
//
// Measured on a shared 2-core machine (load about 3) under Xvfb, medians of 31 runs, three sessions:
// first frame kelumo 82-94 ms, floor 70-79, bare 53-63 (kelumo/floor 1.17-1.21 x); peak RSS 39.5,
// 35.7 and 28.3 MB.
//
// A run prints "marks <main> <app> <window> <frame>": milliseconds since process start at main(),
// after the QApplication, after the window is built, and once the first frame has been painted
// and flushed. The driver takes CLOCK_MONOTONIC just before spawning and hands it over in
// KELUMO_BENCH_T0_NS, so dynamic loading and static initialisers count. Run alone, a child falls
// back on the kernel's start time in /proc/self/stat, which has only clock-tick resolution.
// Peak RSS comes from wait4() of each child.
//
// Needs a display: run it through bench/startup.sh, which uses xvfb-run.
#include "app/startup.h"
#include "app/mainwindow.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kT0Variable = "KELUMO_BENCH_T0_NS";
constexpr const char* kInstanceVariable = "KELUMO_BENCH_INSTANCE_DIR";

long long nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Returns the process start as a CLOCK_MONOTONIC instant in nanoseconds.
long long processStartNs() {
    if (const char* t0 = std::getenv(kT0Variable))
        return std::atoll(t0);
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot (CLOCK_BOOTTIME);
    // the command name in field 2 may hold spaces, so count fields after its closing bracket.
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return nowNs(CLOCK_MONOTONIC);
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    unsigned long long ticks = 0;
    for (int field = 2; p && field < 22; ++field)
        p = std::strchr(p + 1, ' ');
    if (p)
        ticks = std::strtoull(p + 1, nullptr, 10);
    const long long startBoot = static_cast<long long>(ticks) * 1000000000LL / sysconf(_SC_CLK_TCK);
    return nowNs(CLOCK_MONOTONIC) - (nowNs(CLOCK_BOOTTIME) - startBoot);
}

// Watches the application's events for the first paint of the watched top-level widget and
// takes the time once that paint pass (which also paints the children and flushes the backing
// store) has returned to the event loop.
class FirstFrame : public QObject {
public:
    void watch(QWidget* w) { m_widget = w; }
    bool done() const { return m_frameNs != 0; }
    long long frameNs() const { return m_frameNs; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!m_scheduled && m_widget && obj == m_widget && e->type() == QEvent::Paint) {
            m_scheduled = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_frameNs = nowNs(CLOCK_MONOTONIC);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_widget = nullptr;
    bool m_scheduled = false;
    long long m_frameNs = 0;
};

double ms(long long fromNs, long long toNs) {
    return (toNs - fromNs) / 1e6;
}

// The floor's window: what Kelumo's first frame shows, painted directly. Rectangles are those
// of the main window's layout; texts go through the main window's translation context, so the
// floor speaks the same language as the window it is compared with.
class FloorWindow : public QWidget {
public:
    FloorWindow() {
        setWindowTitle(QStringLiteral("Kelumo"));
        setFixedSize(668, 372);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        const auto text = [](const char* source) {
            return QCoreApplication::translate("MainWindow", source);
        };
        // Toolbar: 32-pixel picture above the caption, buttons 67 x 51.
        struct Tool {
            int x;
            const char* icon;
            const char* caption;
        };
        for (const Tool& t :
             {Tool{0, "camera", "开启摄像头"}, Tool{67, "play", "开始录像"}, Tool{134, "photo", "拍照"},
              Tool{209, "tools", "参数设置"}, Tool{284, "info", "关于"}, Tool{351, "exit", "退出"}}) {
            QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(t.icon))).paint(&p, t.x + 17, 3, 32, 32);
            p.drawText(QRect(t.x, 36, 67, 15), Qt::AlignCenter, text(t.caption));
        }
        p.drawLine(0, 53, width(), 53);
        // Preview group and its two drop-down buttons (16-pixel pictures).
        p.drawText(QRect(6, 59, 320, 18), Qt::AlignLeft | Qt::AlignVCenter, text("视频预览"));
        p.drawRect(6, 79, 319, 240);
        struct Small {
            int x, y, w;
            const char* icon;
            const char* caption;
        };
        for (const Small& b :
             {Small{100, 323, 112, "landscape", "视频参数设置"},
              Small{214, 323, 112, "lines", "录像参数设置"}, Small{593, 303, 64, "scissors", "裁剪"}}) {
            QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(b.icon)))
                .paint(&p, b.x + 3, b.y + 3, 16, 16);
            p.drawText(QRect(b.x + 21, b.y, b.w - 21, 22), Qt::AlignLeft | Qt::AlignVCenter, text(b.caption));
        }
        // Tab titles, the crop view's frame, its size label and list, and the status line.
        p.drawText(QRect(336, 57, 70, 20), Qt::AlignCenter, text("视频剪裁"));
        p.drawText(QRect(406, 57, 70, 20), Qt::AlignCenter, text("照片预览"));
        p.drawRect(337, 81, 319, 239);
        p.drawText(QRect(337, 328, 60, 12), Qt::AlignLeft | Qt::AlignVCenter, text("裁剪尺寸:"));
        p.drawText(QRect(400, 324, 118, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf16(u"144*176 (默认)"));
        p.drawLine(0, 353, width(), 353);
        p.drawText(QRect(4, 354, 660, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   text("正在连接摄像头，请稍等..."));
    }
};

enum class Mode { Bare, Floor, Kelumo };

int runChild(int argc, char** argv, Mode mode) {
    const bool kelumo = mode == Mode::Kelumo;
    const long long t0 = processStartNs();
    const long long mainNs = nowNs(CLOCK_MONOTONIC);

    QApplication app(argc, argv);
    FirstFrame watcher;
    // Installed before the window exists: a show handler that runs pending events could
    // otherwise paint the first frame before anyone watches.
    app.installEventFilter(&watcher);

    // The Kelumo run mirrors app/main.cpp step by step; the bare run gets only what any Qt
    // program has; the floor run gets the same application set-up (font, language, window
    // picture) and nothing else of Kelumo's. The single-instance lock lives in the driver's private folder,
    // so a Kelumo that the user has running neither stops the run nor is brought forward by it.
    std::unique_ptr<kelumo::SingleInstance> instance;
    if (mode != Mode::Bare)
        kelumo::setupApplication();
    if (kelumo) {
        instance =
            std::make_unique<kelumo::SingleInstance>(QString::fromLocal8Bit(qgetenv(kInstanceVariable)));
        if (!instance->acquire()) {
            std::fprintf(stderr, "bench_startup: another instance holds the lock\n");
            return 2;
        }
    }
    const long long appNs = nowNs(CLOCK_MONOTONIC);

    std::unique_ptr<QWidget> window;
    if (kelumo) {
        auto* main = new MainWindow;
        QObject::connect(instance.get(), &kelumo::SingleInstance::raiseRequested, main,
                         &MainWindow::comeForward);
        window.reset(main);
    } else if (mode == Mode::Floor) {
        window = std::make_unique<FloorWindow>();
    } else {
        window = std::make_unique<QWidget>();
        window->setFixedSize(668, 372);
    }
    watcher.watch(window.get());
    const long long windowNs = nowNs(CLOCK_MONOTONIC);
    window->show();

    if (!watcher.done())
        app.exec();
    if (!watcher.done()) {
        std::fprintf(stderr, "bench_startup: the window was never painted\n");
        return 2;
    }
    std::printf("marks %.3f %.3f %.3f %.3f\n", ms(t0, mainNs), ms(t0, appNs), ms(t0, windowNs),
                ms(t0, watcher.frameNs()));
    std::fflush(stdout);
    // Only the start is measured: leave without tearing the window down (its close handling
    // belongs to the program's end). The lock is let go so that the next run starts clean
    // rather than taking over a stale one.
    instance.reset();
    std::_Exit(0);
}

struct Run {
    double marks[4] = {};
    long maxRssKb = 0;
};

// Spawns this executable in the given mode with the start instant in the environment and
// collects its marks and peak RSS. Returns false with a message when the run failed.
bool spawnRun(const char* mode, bool verbose, Run& run) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (!verbose)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The inherited environment less any start instant of our own; the new one goes in last.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kT0Variable, std::strlen(kT0Variable)) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    envp.push_back(nullptr);

    static char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) {
        std::perror("readlink /proc/self/exe");
        return false;
    }
    exe[len] = '\0';
    char* childArgv[] = {exe, const_cast<char*>(mode), nullptr};

    pid_t pid = 0;
    // The start instant is the last thing set before the spawn itself.
    std::string t0 = std::string(kT0Variable) + "=" + std::to_string(nowNs(CLOCK_MONOTONIC));
    envp[envp.size() - 2] = t0.data();
    const int rc = posix_spawn(&pid, exe, &actions, nullptr, childArgv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s %s: %s\n", exe, mode, std::strerror(rc));
        close(fds[0]);
        return false;
    }

    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.maxRssKb = usage.ru_maxrss;
    const size_t at = out.find("marks ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
        std::sscanf(out.c_str() + at, "marks %lf %lf %lf %lf", &run.marks[0], &run.marks[1], &run.marks[2],
                    &run.marks[3]) != 4) {
        std::fprintf(stderr, "bench_startup: the %s run failed (status %d)%s\n", mode, status,
                     verbose ? "" : "; run again with --verbose to see its messages");
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double marks[4];
    double frameMin, frameMax, rssMb;
};

Summary summarise(const std::vector<Run>& runs) {
    Summary s{};
    for (int m = 0; m < 4; ++m) {
        std::vector<double> v;
        for (const Run& r : runs)
            v.push_back(r.marks[m]);
        s.marks[m] = median(v);
    }
    std::vector<double> frames, rss;
    for (const Run& r : runs) {
        frames.push_back(r.marks[3]);
        rss.push_back(r.maxRssKb / 1024.0);
    }
    s.frameMin = *std::min_element(frames.begin(), frames.end());
    s.frameMax = *std::max_element(frames.begin(), frames.end());
    s.rssMb = median(rss);
    return s;
}

int runDriver(int runs, bool verbose) {
    char instanceDir[] = "/tmp/kelumo-bench-XXXXXX";
    if (!mkdtemp(instanceDir)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv(kInstanceVariable, instanceDir, 1);
    struct RemoveDir {
        const char* path;
        ~RemoveDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeDir{instanceDir};

    // Other work on the machine stretches both programs' times; the load says how much to trust.
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double load = 0;
        if (std::fscanf(f, "%lf", &load) == 1)
            std::printf("load average at start: %.2f on %ld cores\n", load, sysconf(_SC_NPROCESSORS_ONLN));
        std::fclose(f);
    }
    std::printf("note: the machine may be shared with other work, so single runs are noisy; "
                "compare medians taken in the same session\n");
    const char* modes[3] = {"--minimal", "--floor", "--kelumo"};
    std::vector<Run> results[3];
    // One unmeasured run each first, so that file caches, the font cache and the GStreamer
    // registry are warm for every measured run alike.
    for (const char* mode : modes) {
        Run warm;
        if (!spawnRun(mode, verbose, warm))
            return 1;
    }
    // Alternate the programs so that drift in the machine's load hits both alike.
    for (int i = 0; i < runs; ++i) {
        for (int m = 0; m < 3; ++m) {
            Run r;
            if (!spawnRun(modes[m], verbose, r))
                return 1;
            results[m].push_back(r);
        }
    }

    // The Kelumo runs read the settings file beside this program; one that sets run_camera
    // would put camera work into the figures.
    const std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(exeDir, ec)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "zorvint.ini")
            std::printf("note: %s exists; its run_camera decides whether the Kelumo runs open a camera\n",
                        entry.path().c_str());
    }

    const Summary bare = summarise(results[0]);
    const Summary floor = summarise(results[1]);
    const Summary kel = summarise(results[2]);
    std::printf("Start-up to the first painted frame, median of %d runs (ms since process start)\n", runs);
    std::printf("%-10s %8s %8s %8s %8s %16s %9s\n", "program", "main()", "app", "window", "frame",
                "frame min..max", "peak RSS");
    for (const auto& [name, s] :
         {std::pair{"bare", bare}, std::pair{"floor", floor}, std::pair{"kelumo", kel}})
        std::printf("%-10s %8.1f %8.1f %8.1f %8.1f %7.1f..%-7.1f %6.1f MB\n", name, s.marks[0], s.marks[1],
                    s.marks[2], s.marks[3], s.frameMin, s.frameMax, s.rssMb);
    std::printf(
        "bare:  an empty window of the same size\n"
        "floor: the same size, font set-up, texts and toolbar pictures, painted without Kelumo's logic\n");
    std::printf("ratio kelumo/floor: time %.2f x, peak RSS %.2f x (time target: at most 1.20 x)\n",
                kel.marks[3] / floor.marks[3], kel.rssMb / floor.rssMb);
    std::printf("ratio kelumo/bare:  time %.2f x, peak RSS %.2f x (for reference)\n",
                kel.marks[3] / bare.marks[3], kel.rssMb / bare.rssMb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 31; // medians of fewer runs wander by a tenth on a busy machine
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--minimal")
            return runChild(argc, argv, Mode::Bare);
        if (a == "--floor")
            return runChild(argc, argv, Mode::Floor);
        if (a == "--kelumo")
            return runChild(argc, argv, Mode::Kelumo);
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--verbose] | --minimal | --floor | --kelumo\n",
                         argv[0]);
            return 2;
        }
    }
    return runDriver(runs, verbose);
}

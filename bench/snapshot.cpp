// Click on "拍照" to the new picture shown: takePhoto plus the repaint of photoView, with the
// test camera previewing in the real main window. Prints the median and spread over N snapshots.
//   xvfb-run -a build/bench/bench_snapshot [N]
#include "app/controls.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "bench/benchsupport.h"
#include "capture/captureview.h"
#include "engine/capturesession.h"
#include "settings/options.h"
#include "shell/prompts.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("GST_PLUGIN_PATH"))
        qputenv("GST_PLUGIN_PATH", KELUMO_TESTCAM_DIR);
    QApplication app(argc, argv);
    kelumo::setupApplication();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 100;

    QTemporaryDir settings; // no settings file: the default crop size
    kelumo::options::setSettingsDirForTesting(settings.path());
    kelumo::prompts::setTestMode(true);

    MainWindow window;
    window.show();
    kelumo::bench::runFor(300);
    window.openCamera();
    auto* ui = window.form();
    if (!window.session()->isConnected()) {
        std::fprintf(stderr, "bench_snapshot: no camera (is the test camera on GST_PLUGIN_PATH?)\n");
        return 1;
    }
    kelumo::bench::runFor(1000);

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        window.takePhoto();
        ui->photoView->repaint(); // the new picture on screen
        ms.push_back(t.nsecsElapsed() / 1e6);
        kelumo::bench::runFor(20); // let the preview go on between clicks
    }
    std::sort(ms.begin(), ms.end());
    std::printf("snapshot click to picture shown, %d runs: median %.2f ms, min %.2f, p90 %.2f, max %.2f "
                "(target under 16 ms)\n",
                runs, ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], ms.back());
    return 0;
}

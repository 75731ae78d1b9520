#include "app/commandline.h"
#include "app/logging.h"
#include "app/mainwindow.h"
#include "app/repaircommand.h"
#include "app/signalending.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "engine/recordingjournal.h"
#include "shell/errordisplay.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <optional>
#include <thread>

namespace {

struct Ending {
    int status = 0;
    int signalNumber = 0; // the signal that ended the program, if one did
};

// The start-up repair of a recording that the last run left unfinished. Only the instance that
// holds the guard repairs: without a guard another Kelumo of this session may be writing that very
// recording, so the file is left alone and its entry kept for a start that holds the guard (or for
// kelumo --repair). The repair may scan the whole file, so it runs on its own thread; what it did
// reaches the window's status pane by a queued call. The thread is joined before the window goes.
std::jthread repairLeftOverRecording(const kelumo::SingleInstance& instance, MainWindow& window) {
    if (!instance.held()) {
        qCInfo(lcApp) << "no instance guard: a recording left unfinished waits for the next start";
        return {};
    }
    return std::jthread([&window] {
        // A failure here is the file's, not the start's: shown, and the window stays.
        QString repaired;
        std::optional<QString> failure;
        try {
            repaired = kelumo::repairPendingRecording();
        } catch (const kelumo::Error& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (failure)
            QMetaObject::invokeMethod(
                &window, [message = *failure] { kelumo::showErrorDisplay(message); }, Qt::QueuedConnection);
        else if (!repaired.isEmpty())
            QMetaObject::invokeMethod(
                &window, [&window, repaired] { window.form()->statusPane->setMessage(repaired); },
                Qt::QueuedConnection);
    });
}

Ending runWindow(int argc, char** argv) {
    std::optional<QApplication> app;
    Ending ending;
    ending.status = kelumo::runStart([&] {
        app.emplace(argc, argv);
        kelumo::setupApplication();

        kelumo::SingleInstance instance;
        if (!instance.acquire())
            return 0; // the running instance has been asked to come forward

        MainWindow window;
        QObject::connect(&instance, &kelumo::SingleInstance::raiseRequested, &window,
                         &MainWindow::comeForward);
        kelumo::EndOnSignal endOnSignal(&window);
        window.show();
        const std::jthread repair = repairLeftOverRecording(instance, window);
        app->exec();
        ending.signalNumber = endOnSignal.signalNumber();
        return 0;
    });
    return ending;
}

} // namespace

int main(int argc, char** argv) {
    const kelumo::commandline::Parsed parsed = kelumo::commandline::parse(argc, argv);
    if (const int status = kelumo::commandline::answer(parsed); status >= 0)
        return status;
    // No window and no single-instance lock: a repair runs beside a running Kelumo.
    if (parsed.request == kelumo::commandline::Request::Repair)
        return kelumo::runRepairCommand(argc, argv);

    const Ending ending = runWindow(argc, argv);
    // Everything is closed and finished by now; the signal that asked for the end ends the
    // process, so that the shell or session that sent it sees it honoured.
    if (ending.signalNumber)
        kelumo::EndOnSignal::reraise(ending.signalNumber);
    return ending.status;
}

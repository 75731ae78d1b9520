#include "app/repaircommand.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "app/zorvintunit.h"
#include "shell/errordisplay.h"

#include <QApplication>
#include <optional>

int main(int argc, char** argv) {
    // No window and no single-instance lock: a repair runs beside a running Kelumo.
    if (kelumo::isRepairCommand(argc, argv))
        return kelumo::runRepairCommand(argc, argv);

    std::optional<QApplication> app;
    try {
        app.emplace(argc, argv);
        kelumo::setupApplication();

        kelumo::SingleInstance instance;
        if (!instance.acquire())
            return 0; // the running instance has been asked to come forward

        Tzorvint_win window;
        QObject::connect(&instance, &kelumo::SingleInstance::raiseRequested, &window,
                         &Tzorvint_win::comeForward);
        window.show();
        app->exec();
    } catch (...) {
        if (app)
            kelumo::runGuarded([] { throw; });
    }
    return 0;
}

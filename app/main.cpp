#include "app/errordisplay.h"
#include "app/singleinstance.h"
#include "app/zorvintunit.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <optional>

int main(int argc, char** argv)
{
    std::optional<QApplication> app;
    try {
        app.emplace(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Kelumo"));
        QApplication::setApplicationDisplayName(QStringLiteral("Kelumo"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelumo.svg")));
        QFont font;
        font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Noto Sans CJK SC")});
        font.setPixelSize(12);
        QApplication::setFont(font);

        kelumo::SingleInstance instance;
        if (!instance.acquire())
            return 0; // the running instance has been asked to come forward

        Tzorvint_win window;
        QObject::connect(&instance, &kelumo::SingleInstance::raiseRequested, &window, &Tzorvint_win::comeForward);
        window.show();
        app->exec();
    } catch (...) {
        if (app)
            kelumo::runGuarded([] { throw; });
    }
    return 0;
}

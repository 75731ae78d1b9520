#include "app/startup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

namespace kelumo {

void setupApplication()
{
    // The title names the program in the error display; no display name, so that Qt does not
    // append " — Kelumo" to every dialog's caption.
    QApplication::setApplicationName(QStringLiteral("Kelumo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelumo.png")));
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    QApplication::setFont(font);
}

} // namespace kelumo

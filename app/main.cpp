#include "app/zorvintunit.h"
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Tzorvint_win w;
    w.show();
    return app.exec();
}

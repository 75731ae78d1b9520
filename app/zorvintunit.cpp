#include "app/zorvintunit.h"
#include "ui_zorvintunit.h"

Tzorvint_win::Tzorvint_win(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::Tzorvint_win>())
{
    ui->setupUi(this);
}

Tzorvint_win::~Tzorvint_win() = default;

#pragma once
#include <QMainWindow>
#include <memory>

namespace Ui { class Tzorvint_win; }

class Tzorvint_win : public QMainWindow {
    Q_OBJECT
public:
    explicit Tzorvint_win(QWidget* parent = nullptr);
    ~Tzorvint_win() override;

private:
    std::unique_ptr<Ui::Tzorvint_win> ui;
};

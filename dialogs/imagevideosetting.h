#pragma once
// The frame-rate dialog: frames per second for recording ("zhengshu", 1..99). Read from the
// settings file on show, written back on OK; the opener reloads the main window's settings
// when exec() returns Accepted.
#include <QDialog>
#include <memory>

namespace Ui {
class TVideosetting_win;
}

class TVideosetting_win : public QDialog {
    Q_OBJECT
public:
    explicit TVideosetting_win(QWidget* parent = nullptr);
    ~TVideosetting_win() override;

    Ui::TVideosetting_win* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void RzBitBtn3Click();

    std::unique_ptr<Ui::TVideosetting_win> ui;
};

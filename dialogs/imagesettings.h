#pragma once
// The settings dialog: the custom crop sizes ("Pic_size") and whether the camera opens at
// start ("run_camera"). Read from the settings file on show, written back on OK; the opener
// reloads the main window's settings when exec() returns Accepted.
#include <QDialog>
#include <memory>

namespace Ui {
class TSetting_win;
}

class TSetting_win : public QDialog {
    Q_OBJECT
public:
    explicit TSetting_win(QWidget* parent = nullptr);
    ~TSetting_win() override;

    Ui::TSetting_win* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void BtnformatClick();
    void BtnsourceClick();
    void RzBitBtn3Click();

    std::unique_ptr<Ui::TSetting_win> ui;
};

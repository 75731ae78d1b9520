#pragma once
// The frame-rate dialog: frames per second for recording ("zhengshu", 1..99). Read from the
// settings file on show, written back on OK; the opener reloads the main window's settings
// when exec() returns Accepted.
#include <QDialog>
#include <memory>

namespace Ui {
class FrameRateDialog;
}

class FrameRateDialog : public QDialog {
    Q_OBJECT
public:
    explicit FrameRateDialog(QWidget* parent = nullptr);
    ~FrameRateDialog() override;

    Ui::FrameRateDialog* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readFrameRate();
    void writeFrameRate();

    std::unique_ptr<Ui::FrameRateDialog> ui;
};

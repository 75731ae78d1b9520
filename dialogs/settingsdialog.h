#pragma once
// The settings dialog: the custom crop sizes ("Pic_size") and whether the camera opens at
// start ("run_camera"). Read from the settings file on show, written back on OK; the opener
// reloads the main window's settings when exec() returns Accepted.
//
// A value is read no further than its first 2,047 characters, so the list never grows past
// what can be read back: an addition that would not fit is refused with a message. Sizes
// stored beyond that limit (a list written by hand or by an older program) cannot be shown;
// the user is told so, and OK writes them back after the shown ones instead of dropping them.
#include <QByteArray>
#include <QDialog>
#include <memory>

namespace Ui {
class SettingsDialog;
}

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    Ui::SettingsDialog* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readSettings();
    void addSize();
    void removeSelectedSizes();
    void writeSettings();
    QStringList listItems() const;

    std::unique_ptr<Ui::SettingsDialog> ui;
    QByteArray m_unreadSizes; // the stored list from its first size that could not be read
};

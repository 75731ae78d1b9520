#pragma once
// The about box: title, version, a note, the author and two contact texts, and an e-mail
// link. The author and contact texts are kept scrambled and restored at every show.
// OK, Enter and the close box close it; Esc does not.
#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    Ui::AboutDialog* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showContactTexts();

    std::unique_ptr<Ui::AboutDialog> ui;
};

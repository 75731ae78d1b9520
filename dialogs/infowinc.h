#pragma once
// The about box: title, version, a note, the author and two contact texts, and an e-mail
// link. The author and contact texts are kept scrambled and restored at every show.
// OK, Enter and the close box close it; Esc does not.
#include <QDialog>
#include <memory>

namespace Ui {
class Tinfo_win;
}

class Tinfo_win : public QDialog {
    Q_OBJECT
public:
    explicit Tinfo_win(QWidget* parent = nullptr);
    ~Tinfo_win() override;

    Ui::Tinfo_win* form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::Tinfo_win> ui;
};

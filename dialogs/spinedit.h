#pragma once
// A spin box whose value changes only by stepping: the Up and Down keys and the arrows by one,
// Page Up and Page Down by ten, the wheel by one (by ten with Ctrl held). Its text cannot be
// typed, pasted, cut or deleted; a refused key beeps.
#include <QSpinBox>

namespace kelumo {

class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kelumo

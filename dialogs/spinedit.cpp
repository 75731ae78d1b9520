#include "dialogs/spinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kelumo {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    // Read-only text keeps paste, cut and drops out (also from the context menu) while the
    // spin box itself still steps; QSpinBox::setReadOnly would stop the stepping too.
    lineEdit()->setReadOnly(true);
    setAccelerated(false);
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        QSpinBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QSpinBox::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore(); // left to the window
        return;
    }
    // Everything else would edit the text.
    QApplication::beep();
    event->accept();
}

} // namespace kelumo

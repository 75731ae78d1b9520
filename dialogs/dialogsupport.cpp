#include "dialogs/dialogsupport.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>

namespace kelumo {

void setFixedDialogFrame(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(dialog->size());
    dialog->setSizeGripEnabled(false);
}

void autoSizeLabels(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>())
        label->adjustSize();
}

BusyCursor::BusyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}

} // namespace kelumo

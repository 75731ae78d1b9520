/*
 * Shows error messages in a critical message box, adding a full stop to messages that end in
 * certain characters.
 */
#include "shell/errordisplay.h"

#include "shell/prompts.h"

#include <QApplication>
#include <QWidget>

namespace kelumo {

QString errorDisplayText(const QString& message) {
    if (message.isEmpty())
        return message;
    // Compare the first byte of the last character's encoding with '.' (46).
    const QByteArray last = message.right(message.back().isLowSurrogate() ? 2 : 1).toUtf8();
    // "Done!" ends in "!" (33) and stays as it is, while "Failed" ends in "d" (100) and gains a
    // full stop.
    if (static_cast<unsigned char>(last.at(0)) > '.')
        return message + QLatin1Char('.');
    return message;
}

void showErrorDisplay(const QString& message) {
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    prompts::messageBox(errorDisplayText(message), QStringLiteral("Kelumo"), prompts::Kind::Error);
}

} // namespace kelumo

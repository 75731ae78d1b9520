/*
 * Tracks hover and press state to switch the text between the link and hot colors, and keeps the
 * font underlined. A left-button release inside the label emits clicked, then opens a mailto URL
 * for the address, or for the label's text when no address is set.
 */
#include "dialogs/urllabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace kelumo {

UrlLabel::UrlLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    updateColor();
}

void UrlLabel::changeEvent(QEvent* event) {
    // Whatever font the layout gives the label, a link stays underlined.
    if (event->type() == QEvent::FontChange && !font().underline()) {
        // setFont raises another FontChange, and the underline check above stops it there.
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
    QLabel::changeEvent(event);
}

void UrlLabel::setLinkColor(const QColor& color) {
    m_linkColor = color;
    updateColor();
}

void UrlLabel::setHotColor(const QColor& color) {
    m_hotColor = color;
    updateColor();
}

QUrl UrlLabel::mailUrl(const QString& address) {
    // The address goes in as the decoded path: "?" or "&" in it are escaped, never headers.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

void UrlLabel::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    updateColor();
    QLabel::enterEvent(event);
}

void UrlLabel::leaveEvent(QEvent* event) {
    m_hovered = false;
    updateColor();
    QLabel::leaveEvent(event);
}

void UrlLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QLabel::mousePressEvent(event);
    m_pressed = true;
    updateColor();
    event->accept();
}

void UrlLabel::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held, moves keep arriving even outside the label, so hovered follows the
    // pointer.
    if (m_pressed) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != m_hovered) {
            m_hovered = inside;
            updateColor();
        }
    }
    QLabel::mouseMoveEvent(event);
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QLabel::mouseReleaseEvent(event);
    m_pressed = false;
    const bool inside = rect().contains(event->position().toPoint());
    m_hovered = inside;
    updateColor();
    event->accept();
    // Releasing outside cancels the click: nothing is emitted or opened.
    if (!inside)
        return;
    emit clicked();
    // The address property wins; with an empty address, the shown text is used.
    const QString to = m_address.isEmpty() ? text() : m_address;
    if (!to.isEmpty())
        QDesktopServices::openUrl(mailUrl(to)); // the result is deliberately not examined
}

void UrlLabel::updateColor() {
    QPalette p = palette();
    // Either flag picks the hot color, so a press dragged outside stays hot because m_pressed is
    // still true.
    p.setColor(QPalette::WindowText, m_hovered || m_pressed ? m_hotColor : m_linkColor);
    setPalette(p);
}

} // namespace kelumo

/*
 * Paints and handles input for the window's small custom widgets. ShortcutButton keeps its key in
 * a QShortcut parented to the top-level window: it rebinds at each polish and mirrors the button's
 * enabled state. DropDownButton splits its area into a button part and an arrow strip. Only the
 * strip or Alt+Down opens its menu, and the mouse never clicks it. ImageControl turns mouse and
 * arrow-key input into signals and leaves all cropping to the receiver. BlinkingPane alternates
 * its style sheet on a 500 ms timer and re-announces a repeated message to screen readers.
 */
#include "app/controls.h"

#include <QAccessible>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>

void BannerGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A fixed 20-pixel band across the whole width; the caption is inset 6 pixels on each side.
    const QRect banner(0, 0, width(), 20);
    QLinearGradient g(banner.topLeft(), banner.bottomLeft());
    g.setColorAt(0, QColor(0x5a, 0x82, 0xb4));
    g.setColorAt(1, QColor(0x2c, 0x4f, 0x80));
    p.fillRect(banner, g);
    p.setPen(Qt::white);
    p.drawText(banner.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, title());
    p.setPen(palette().color(QPalette::Mid));
    // Shrunk by one pixel at the right and bottom, because drawRect with a one-pixel pen reaches
    // one pixel past the rectangle.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

ShortcutButton::~ShortcutButton() {
    // Through the QPointer: if the window has already deleted the shortcut, the pointer is null
    // and the delete does nothing.
    delete m_shortcut; // held by the window, which may outlive the button
}

void ShortcutButton::setKeys(const QKeySequence& keys) {
    m_keys = keys;
    bind();
}

void ShortcutButton::bind() {
    // Held by the window rather than the button, so that the key also works while the button
    // sits on a page that is not shown; live only while the button is enabled. A page of a tab
    // widget is made without a parent, so the window is known for sure only at the polish.
    QWidget* holder = window();
    // The first bind creates the shortcut; later binds only move it when the top-level window has
    // changed.
    if (!m_shortcut) {
        m_shortcut = new QShortcut(holder);
        m_shortcut->setContext(Qt::WindowShortcut);
        connect(m_shortcut, &QShortcut::activated, this, &QAbstractButton::click);
    } else if (m_shortcut->parent() != holder) {
        m_shortcut->setParent(holder); // moved, not deleted: the polish is walking the old holder's children
    }
    m_shortcut->setKey(m_keys);
    // Follows the button's enabled state, so the key does nothing while the button is disabled;
    // changeEvent keeps this up to date later.
    m_shortcut->setEnabled(isEnabled());
}

bool ShortcutButton::event(QEvent* event) {
    // No shortcut is created for a button that has no keys; setKeys binds at once, and this
    // rebinds whenever the button is polished.
    if (event->type() == QEvent::Polish && !m_keys.isEmpty())
        bind();
    return QToolButton::event(event);
}

void ShortcutButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && m_shortcut)
        m_shortcut->setEnabled(isEnabled());
    QToolButton::changeEvent(event);
}

void ShortcutButton::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked out so that keypad Enter counts; Ctrl+Enter and the like go to
    // the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

QPoint DropDownButton::menuPosition(const QSize& menuSize) const {
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect work = s->availableGeometry();
        // Only the horizontal position is corrected. For example, with a work area from 0 to 1919,
        // a button at x 1800 and a 200-pixel menu: 2000 > 1920, so x becomes max(0, 1720) = 1720.
        if (pos.x() + menuSize.width() > work.right() + 1)
            pos.setX(qMax(work.left(), work.right() + 1 - menuSize.width()));
    }
    return pos;
}

void DropDownButton::openMenu() {
    // exec blocks until the menu closes.
    m_menu->exec(menuPosition(m_menu->sizeHint()));
}

void DropDownButton::mousePressEvent(QMouseEvent* event) {
    // With a width of 80, a press at x 65 or beyond is on the arrow.
    const bool onArrow = event->position().x() >= width() - kArrowWidth;
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && onArrow && m_menu) {
        openMenu();
        event->accept();
        return;
    }
    // Accepted without calling the base class, so a mouse press never presses or clicks the button
    // part; clicks come only from the keyboard and the shortcut.
    event->accept(); // a press elsewhere does nothing
}

void DropDownButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier && m_menu) {
        openMenu();
        event->accept();
        return;
    }
    ShortcutButton::keyPressEvent(event);
}

void DropDownButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void DropDownButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // The tool button is drawn narrower to leave the strip, and the arrow is drawn into the strip
    // on its own.
    opt.rect.setWidth(width() - kArrowWidth);
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = QRect(width() - kArrowWidth, 0, kArrowWidth, height());
    p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    // Needed so that moves with no button held reach mouseMoveEvent.
    setMouseTracking(true);
}

void ImageControl::setImage(const QImage& image) {
    m_image = image;
    update();
}

void ImageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Drawn unscaled at (0, 0); a larger image is clipped, and with a null image only the
    // background shows.
    if (!m_image.isNull())
        p.drawImage(0, 0, m_image);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void ImageControl::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift gives a step of 10, so Shift+Left emits nudged(-10, 0).
    const int step = mods == Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        emit nudged(-step, 0);
        break;
    case Qt::Key_Right:
        emit nudged(step, 0);
        break;
    case Qt::Key_Up:
        emit nudged(0, -step);
        break;
    case Qt::Key_Down:
        emit nudged(0, step);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool ImageControl::reaches(QMouseEvent* event) const {
    // Qt grabs the mouse for every button; only the left button's grab is kept.
    if (event->buttons() & Qt::LeftButton || event->button() == Qt::LeftButton)
        return true;
    return rect().contains(event->position().toPoint());
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Emitted for every button and every position; the receiver decides what a press means.
    emit mouseDown(event->button(), p.x(), p.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
    if (!reaches(event))
        return;
    const QPoint p = event->position().toPoint();
    emit mouseMove(p.x(), p.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!reaches(event))
        return;
    const QPoint p = event->position().toPoint();
    emit mouseUp(event->button(), p.x(), p.y());
}

BlinkingPane::BlinkingPane(QWidget* parent) : QLabel(parent) {
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &BlinkingPane::toggle);
    setIndent(4);
}

QSize FixedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}

void BlinkingPane::setMessage(const QString& text) {
    // A changed text goes through setText; the same text again would produce no change, so
    // NameChanged is sent by hand for the screen reader to announce it.
    if (text != this->text()) {
        setText(text); // QLabel tells the change of its name itself
        return;
    }
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void BlinkingPane::setBlinking(bool on) {
    // Returns early when nothing changes, so a repeated setBlinking(true) does not restart the
    // phase.
    if (on == m_timer.isActive())
        return;
    m_highlighted = false;
    if (on) {
        m_timer.start();
        // The flag was reset to false, so this first toggle shows the highlight at once rather
        // than after 500 ms.
        toggle();
    } else {
        m_timer.stop();
        // An empty style sheet brings back the normal colour.
        setStyleSheet(QString());
    }
}

void BlinkingPane::toggle() {
    m_highlighted = !m_highlighted;
    setStyleSheet(m_highlighted ? QStringLiteral("color: palette(highlight);") : QString());
}

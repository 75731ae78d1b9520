/*
 * Paints a check box whose text and focus frame come from the style, but whose indicator is drawn
 * by hand. The indicator is a square of at most 13 pixels, filled white, or in the window colour
 * when disabled, with a one-pixel frame. A two-pixel highlight ring is added while the box is
 * hovered or pressed. A checked box shows an antialiased tick and a partially checked one a small
 * filled square. The two colour setters store the colour and call update, so a change shows at the
 * next paint.
 */
#include "dialogs/hotcheckbox.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace kelumo {

HotCheckBox::HotCheckBox(QWidget* parent) : QCheckBox(parent) {
    setAttribute(Qt::WA_Hover); // repaint on entering and leaving
}

void HotCheckBox::setFrameColor(const QColor& color) {
    m_frameColor = color;
    update();
}

void HotCheckBox::setHighlightColor(const QColor& color) {
    m_highlightColor = color;
    update();
}

void HotCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // Text and focus frame come from the style; only the indicator is our own.
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawControl(QStyle::CE_CheckBoxLabel, label);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    const QRect area = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // The square is capped at 13 pixels and centred in the style's indicator area; an area of 16
    // by 20 gives a 13-pixel square.
    const int side = std::min({area.width(), area.height(), 13});
    QRect box(0, 0, side, side);
    box.moveCenter(area.center());

    const bool enabled = isEnabled();
    // Hover changes reach this line because the constructor turns on WA_Hover; a disabled box is
    // never hot.
    const bool hot = enabled && (underMouse() || isDown());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, enabled ? QColor(Qt::white) : palette().color(QPalette::Window));
    painter.setPen(enabled ? m_frameColor : palette().color(QPalette::Disabled, QPalette::WindowText));
    // Without antialiasing a one-pixel rectangle covers one pixel more to the right and bottom, so
    // shrinking by one keeps the frame inside the square.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (hot) {
        painter.setPen(QPen(m_highlightColor, 2));
        painter.drawRect(box.adjusted(2, 2, -2, -2));
    }

    const QColor mark = enabled ? palette().color(QPalette::WindowText)
                                : palette().color(QPalette::Disabled, QPalette::WindowText);
    // For a 13-pixel square the mark area is 7 by 7, starting 3 pixels in.
    const QRectF inner = QRectF(box).adjusted(3, 3, -3, -3);
    if (checkState() == Qt::Checked) {
        QPainterPath tick;
        // The tick runs from the middle of the left edge down to 38 percent across near the
        // bottom, then up to the top right corner.
        tick.moveTo(inner.left(), inner.top() + inner.height() * 0.5);
        tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom() - 0.5);
        tick.lineTo(inner.right(), inner.top() + 0.5);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.strokePath(tick, QPen(mark, 2));
    } else if (checkState() == Qt::PartiallyChecked) {
        // The partial mark is one pixel smaller on each side than the tick area: 5 by 5 in a
        // 13-pixel square.
        painter.fillRect(inner.adjusted(1, 1, -1, -1), mark);
    }
}

} // namespace kelumo

#include "app/controls.h"

#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QStylePainter>

void BannerGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect banner(0, 0, width(), 20);
    QLinearGradient g(banner.topLeft(), banner.bottomLeft());
    g.setColorAt(0, QColor(0x5a, 0x82, 0xb4));
    g.setColorAt(1, QColor(0x2c, 0x4f, 0x80));
    p.fillRect(banner, g);
    p.setPen(Qt::white);
    p.drawText(banner.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, title());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QPoint DropDownButton::menuPosition(const QSize& menuSize) const
{
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect work = s->availableGeometry();
        if (pos.x() + menuSize.width() > work.right() + 1)
            pos.setX(qMax(work.left(), work.right() + 1 - menuSize.width()));
    }
    return pos;
}

void DropDownButton::mousePressEvent(QMouseEvent* event)
{
    const bool onArrow = event->position().x() >= width() - kArrowWidth;
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && onArrow && m_menu) {
        m_menu->exec(menuPosition(m_menu->sizeHint()));
        event->accept();
        return;
    }
    event->accept(); // a press elsewhere does nothing
}

void DropDownButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void DropDownButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.rect.setWidth(width() - kArrowWidth);
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = QRect(width() - kArrowWidth, 0, kArrowWidth, height());
    p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

ImageControl::ImageControl(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void ImageControl::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageControl::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

bool ImageControl::reaches(QMouseEvent* event) const
{
    // Qt grabs the mouse for every button; only the left button's grab is kept.
    if (event->buttons() & Qt::LeftButton || event->button() == Qt::LeftButton)
        return true;
    return rect().contains(event->position().toPoint());
}

void ImageControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit mouseDown(event->button(), p.x(), p.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!reaches(event))
        return;
    const QPoint p = event->position().toPoint();
    emit mouseMove(p.x(), p.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!reaches(event))
        return;
    const QPoint p = event->position().toPoint();
    emit mouseUp(event->button(), p.x(), p.y());
}

BlinkingPane::BlinkingPane(QWidget* parent) : QLabel(parent)
{
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &BlinkingPane::toggle);
    setIndent(4);
}

void BlinkingPane::setBlinking(bool on)
{
    if (on == m_timer.isActive())
        return;
    m_highlighted = false;
    if (on) {
        m_timer.start();
        toggle();
    } else {
        m_timer.stop();
        setStyleSheet(QString());
    }
}

void BlinkingPane::toggle()
{
    m_highlighted = !m_highlighted;
    setStyleSheet(m_highlighted ? QStringLiteral("color: palette(highlight);") : QString());
}

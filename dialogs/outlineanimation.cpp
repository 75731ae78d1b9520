/*
 * Plays a short rectangular outline over a screen frame that either grows out of an anchor point
 * or shrinks into it. play creates a frameless, input-transparent tool window that shows without
 * activating and deletes itself on close. A QVariantAnimation drives progress from 0 to 1 over
 * kDurationMs, and each step recomputes the outline and masks the window to that ring. When the
 * animation finishes, the window closes and is deleted, and the destructor decrements the shared
 * counter, so running() reports the animations still alive.
 */
#include "dialogs/outlineanimation.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <QVariantAnimation>
#include <algorithm>
#include <array>

namespace kelumo {
namespace {

int g_running = 0;
constexpr int kLine = 2;
const QColor kOutlineColor(0, 60, 116);

} // namespace

void OutlineAnimation::play(const QRect& frame, Direction direction, QWidget* owner) {
    // For an invalid frame nothing is created, and running() does not change.
    if (!frame.isValid())
        return;
    auto* animation = new OutlineAnimation(frame, direction, owner);
    animation->show();
    animation->m_animation->start();
}

int OutlineAnimation::running() {
    return g_running;
}

OutlineAnimation::OutlineAnimation(const QRect& frame, Direction direction, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_direction(direction) {
    // Paired with the decrement in the destructor.
    ++g_running;
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Translucent where a compositor exists; the mask keeps it an outline where none does.
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);

    // Each animation picks its own effect: the point the outline grows from or shrinks to.
    static constexpr std::array<std::array<double, 2>, 5> anchors{
        {{0.5, 0.5}, {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}};
    // The anchor is picked at random: the centre or one of the four corners.
    const auto& a = anchors[QRandomGenerator::global()->bounded(int(anchors.size()))];
    m_anchor = QPointF(a[0], a[1]);

    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kDurationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &QWidget::close);
    // The first step runs before the window is shown, so it appears already masked at its starting
    // size.
    step(0.0);
}

OutlineAnimation::~OutlineAnimation() {
    --g_running;
}

QRect OutlineAnimation::outlineAt(double progress) const {
    // Close runs the same path backwards, from full size down to the anchor.
    const double t = m_direction == Direction::Open ? progress : 1.0 - progress;
    const QRectF full(QPointF(0, 0), QSizeF(size()));
    const QPointF anchor(full.width() * m_anchor.x(), full.height() * m_anchor.y());
    // Each corner is moved toward the anchor by t. For a 200 by 100 window anchored at the centre,
    // t = 0.5 gives the rectangle from (50,25) to (150,75).
    const QRectF r(anchor + (full.topLeft() - anchor) * t, anchor + (full.bottomRight() - anchor) * t);
    // Never thinner than the line itself, so that the outline is never an empty shape.
    const int minimum = 2 * kLine + 2;
    QRect out = r.toRect();
    out.setWidth(std::max(out.width(), minimum));
    out.setHeight(std::max(out.height(), minimum));
    // A rectangle widened at a right or bottom anchor would spill past the edge. A bottom-right
    // anchor at t = 0 widens to 6 pixels and is moved back so it ends at the last column.
    if (out.right() > rect().right())
        out.moveRight(rect().right());
    if (out.bottom() > rect().bottom())
        out.moveBottom(rect().bottom());
    if (out.left() < 0)
        out.moveLeft(0);
    if (out.top() < 0)
        out.moveTop(0);
    return out.intersected(rect());
}

void OutlineAnimation::step(double progress) {
    m_outline = outlineAt(progress);
    QRegion ring(m_outline);
    ring -= QRegion(m_outline.adjusted(kLine, kLine, -kLine, -kLine));
    // An empty region would clear the mask and expose the whole window.
    if (!ring.isEmpty())
        setMask(ring);
    update();
}

void OutlineAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode makes the transparent fill replace the earlier pixels instead of blending over
    // them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    QPen pen(kOutlineColor, kLine);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half the line keeps the stroke inside the
    // masked ring.
    const double half = kLine / 2.0;
    painter.drawRect(QRectF(m_outline).adjusted(half, half, -half, -half));
}

} // namespace kelumo

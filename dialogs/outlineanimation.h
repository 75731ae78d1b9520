#pragma once
// A short outline animation around a window's rectangle: a thin frame that grows from a point
// out to the window's frame when it opens, and shrinks back when it closes. It is a separate
// input-transparent window that plays by itself and deletes itself; nothing waits for it.
#include <QRect>
#include <QWidget>

class QVariantAnimation;

namespace kelumo {

class OutlineAnimation : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Open, Close };
    static constexpr int kDurationMs = 200;

    // frame: the window's rectangle in screen coordinates. owner (may be null) keeps the
    // animation no longer alive than itself.
    static void play(const QRect& frame, Direction direction, QWidget* owner);
    // How many animations exist right now (tests wait for none before they end).
    static int running();

    ~OutlineAnimation() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OutlineAnimation(const QRect& frame, Direction direction, QWidget* owner);
    void step(double progress);
    QRect outlineAt(double progress) const; // in this widget's coordinates

    Direction m_direction;
    QPointF m_anchor; // where the outline starts or ends, as fractions of the frame
    QRect m_outline;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace kelumo

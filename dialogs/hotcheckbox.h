#pragma once
// A check box whose indicator is drawn flat in the program's own colours: a frame colour, and
// a highlight ring while the mouse is over the box or the button is held down.
#include <QCheckBox>
#include <QColor>

namespace kelumo {

class HotCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QColor frameColor READ frameColor WRITE setFrameColor)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor)

public:
    explicit HotCheckBox(QWidget* parent = nullptr);

    QColor frameColor() const { return m_frameColor; }
    QColor highlightColor() const { return m_highlightColor; }
    void setFrameColor(const QColor& color);
    void setHighlightColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_frameColor{28, 81, 128};
    QColor m_highlightColor{33, 161, 33};
};

} // namespace kelumo

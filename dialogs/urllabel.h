#pragma once
// An e-mail link label: blue and underlined, red while the mouse is over it or holds it down,
// with the hand cursor. A click asks the system's mail handler to compose a message to the
// address; whether that works is not reported.
#include <QColor>
#include <QLabel>

namespace kelumo {

class UrlLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor)
    Q_PROPERTY(QColor hotColor READ hotColor WRITE setHotColor)

public:
    explicit UrlLabel(QWidget* parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }
    QColor linkColor() const { return m_linkColor; }
    QColor hotColor() const { return m_hotColor; }
    void setLinkColor(const QColor& color);
    void setHotColor(const QColor& color);

    // "mailto:" + the address, built so that no text in the address adds further fields.
    static QUrl mailUrl(const QString& address);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateColor();

    QString m_address;
    QColor m_linkColor{0, 0, 255};
    QColor m_hotColor{255, 0, 0};
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace kelumo

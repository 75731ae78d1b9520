#pragma once
// Small controls of the main window that plain Qt widgets do not quite give.
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

// A group box whose caption sits in a 20-pixel banner across its top.
class BannerGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A tool button with a keyboard shortcut that stays put when the text changes (QAbstractButton's
// own shortcut is replaced by the text's mnemonic on every setText) and that, like a click, does
// nothing while the button is disabled. It works anywhere in the active window, also while the
// button sits on a page that is not shown. Space is the window's photo key, so a focused
// button is pressed with Enter (Space still presses it where no shortcut claims Space).
class ShortcutButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QKeySequence keys READ keys WRITE setKeys)
public:
    using QToolButton::QToolButton;
    ~ShortcutButton() override;
    QKeySequence keys() const { return m_keys; }
    void setKeys(const QKeySequence& keys);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void bind();
    QKeySequence m_keys;
    QPointer<QShortcut> m_shortcut;
};

// A flat button with an arrow at its right end. Only a plain left press on the rightmost
// 15 pixels opens its menu, just below the button's left edge and kept inside the screen's
// work area; a press elsewhere does nothing. From the keyboard, Alt+Down opens the same menu
// at the same place while the button has focus.
class DropDownButton : public ShortcutButton {
    Q_OBJECT
public:
    using ShortcutButton::ShortcutButton;
    static constexpr int kArrowWidth = 15;
    void setDropDownMenu(QMenu* menu) { m_menu = menu; }
    QMenu* dropDownMenu() const { return m_menu; }
    // Where the menu opens for a menu of the given size (global coordinates).
    QPoint menuPosition(const QSize& menuSize) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    QMenu* m_menu = nullptr;
};

// A picture drawn 1:1 at the top-left corner (no stretching). A left press captures the mouse
// until its release; the right and middle buttons do not, so their moves and releases outside
// the control never reach it.
// Moves with no button held are reported too. With focus, the arrow keys ask for a move of
// 1 pixel (10 with Shift) through nudged(); the window applies the same limits as a drag.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

signals:
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);
    void nudged(int dx, int dy);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool reaches(QMouseEvent* event) const;
    QImage m_image;
};

// List rows of exactly the given height, whatever the style or the font would add (the crop-size
// list's items are 12 pixels high, as the window's 12-pixel font is).
class FixedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
};

// A status pane whose text can blink: highlight colour and normal colour, 500 ms each.
// Its message is what a screen reader reads for it (its accessible name is the shown text, so
// the pane must have no accessible name of its own), and every message, the same one again
// included, tells the screen reader that the name changed, so that it is announced.
class BlinkingPane : public QLabel {
    Q_OBJECT
public:
    explicit BlinkingPane(QWidget* parent = nullptr);
    void setMessage(const QString& text);
    void setBlinking(bool on);
    bool isBlinking() const { return m_timer.isActive(); }

private:
    void toggle();
    QTimer m_timer;
    bool m_highlighted = false;
};

#pragma once
// A whole-number edit with a range. While it has the focus it shows exactly what the user
// typed; when it loses the focus (and when it is shown) the text is read as a number,
// clamped into the range and shown in the display format ",0;(,0)": thousands grouped
// with ",", negative values in parentheses.
#include <QLineEdit>
#include <cstdint>

namespace kelumo {

class NumericEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(qint64 minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(qint64 maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(qint64 value READ value WRITE setValue)

public:
    explicit NumericEdit(QWidget* parent = nullptr);

    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    qint64 value() const { return m_value; }
    void setMinimum(qint64 minimum);
    void setMaximum(qint64 maximum);
    // Clamps into the range and shows the value formatted.
    void setValue(qint64 value);

    // The display format: "1,234", "(1,234)", "0".
    static QString formatValue(qint64 value);
    // Reads a typed or formatted text: digits, "," separators, one leading sign or enclosing
    // parentheses for a negative value. Anything unreadable (also an empty text) reads as 0;
    // values too large for 64 bits saturate.
    static qint64 parseText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool acceptsTyped(QChar c) const;
    void commitText();
    void showFormatted();

    qint64 m_minimum = 0;
    qint64 m_maximum = 0; // a maximum below the minimum means "no range"
    qint64 m_value = 0;
};

} // namespace kelumo

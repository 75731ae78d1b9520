#include "dialogs/numericedit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QValidator>
#include <algorithm>
#include <limits>

namespace kelumo {
namespace {

// Pasted or dropped text must obey the same character rule as typing.
class CharsetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            const bool sign = (c == u'+' || c == u'-') && i == 0;
            if (!(c.isDigit() && c.unicode() < 128) && !sign && c != u'(' && c != u')' && c != u',')
                return Invalid;
        }
        return Acceptable;
    }
};

// Focus moving to another window or into a pop-up is no "leaving the edit": the typed text
// stays as it is until the focus really moves to another control.
bool leavesControl(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new CharsetValidator(this));
    showFormatted();
}

void NumericEdit::setMinimum(qint64 minimum) {
    m_minimum = minimum;
    setValue(m_value);
}

void NumericEdit::setMaximum(qint64 maximum) {
    m_maximum = maximum;
    setValue(m_value);
}

void NumericEdit::setValue(qint64 value) {
    if (m_maximum >= m_minimum)
        value = std::clamp(value, m_minimum, m_maximum);
    m_value = value;
    showFormatted();
}

QString NumericEdit::formatValue(qint64 value) {
    // Work on the magnitude as unsigned so that the most negative value formats too.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return value < 0 ? u'(' + digits + u')' : digits;
}

qint64 NumericEdit::parseText(const QString& text) {
    QString t = text.trimmed();
    t.remove(u',');
    bool negative = false;
    if (t.size() >= 2 && t.front() == u'(' && t.back() == u')') {
        negative = true;
        t = t.mid(1, t.size() - 2);
    }
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = negative != (t.front() == u'-');
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return 0;
    // The magnitude saturates at the largest value of its sign.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return 0;
        magnitude = magnitude > (limit - 9) / 10 ? limit : magnitude * 10 + (c.unicode() - u'0');
    }
    magnitude = std::min(magnitude, limit);
    return negative ? qint64(quint64(0) - magnitude) : qint64(magnitude);
}

bool NumericEdit::acceptsTyped(QChar c) const {
    // The text as it will be around the typed character.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    QString rest = text();
    if (hasSelectedText())
        rest.remove(selectionStart(), selectedText().size());
    const bool signAfter = start == 0 && (rest.startsWith(u'+') || rest.startsWith(u'-'));
    if ((c >= u'0' && c <= u'9') || c == u'(' || c == u')')
        return !signAfter; // nothing goes in front of the sign
    if (c != u'+' && c != u'-')
        return false;
    // One sign, and only at the start of the text.
    return start == 0 && !rest.startsWith(u'+') && !rest.startsWith(u'-');
}

void NumericEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
        for (QChar c : typed) {
            if (!acceptsTyped(c)) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void NumericEdit::focusInEvent(QFocusEvent* event) {
    if (leavesControl(event->reason()))
        showFormatted();
    QLineEdit::focusInEvent(event);
}

void NumericEdit::focusOutEvent(QFocusEvent* event) {
    if (leavesControl(event->reason()))
        commitText();
    QLineEdit::focusOutEvent(event);
}

void NumericEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    showFormatted();
}

void NumericEdit::commitText() {
    setValue(parseText(text()));
}

void NumericEdit::showFormatted() {
    const QString shown = formatValue(m_value);
    if (text() != shown)
        setText(shown);
}

} // namespace kelumo

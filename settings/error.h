#pragma once
// The program's one error type. Handlers throw it where the program raises an error;
// the error display (app/errordisplay.h) shows whatever escapes a handler.
#include <QString>
#include <stdexcept>

namespace kelumo {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace kelumo

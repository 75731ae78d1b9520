#pragma once
// The application's error display, and the guard that every handler is connected through,
// so that no exception ever crosses Qt's event loop.
#include "settings/error.h"

#include <QString>
#include <exception>
#include <utility>

namespace kelumo {

// The text shown for an error message: a full stop is appended when the message is not
// empty and its last character sorts after "." (a multi-byte last character counts by its
// first byte, as the lead byte of a double-byte character would).
QString errorDisplayText(const QString& message);

// Shows the error display: caption "Kelumo", critical icon, OK. Releases a mouse grab first.
void showErrorDisplay(const QString& message);

// Runs f; an Error (or any std::exception) escaping it is shown by the error display.
template <typename F> void runGuarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const Error& e) {
        showErrorDisplay(e.message());
    } catch (const std::exception& e) {
        showErrorDisplay(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showErrorDisplay(QString());
    }
}

// Wraps a member handler: connect(button, &QAbstractButton::clicked, this, guarded(this, &T::openCamera)).
template <typename T, typename R, typename... A> auto guarded(T* self, R (T::*handler)(A...)) {
    return [self, handler](auto&&... args) {
        runGuarded([&] {
            if constexpr (sizeof...(A) == 0)
                (self->*handler)();
            else
                (self->*handler)(std::forward<decltype(args)>(args)...);
        });
    };
}

} // namespace kelumo

#pragma once
// SIGTERM (logout, shutdown, kill), SIGINT (Ctrl+C) and SIGHUP (the terminal went away) end the
// program the way closing its window does: a recording is finished first, then the program quits.
//
// The handler only writes the signal's number into a pipe; the event loop reads it (a
// QSocketNotifier) and does the work, so nothing runs inside the handler. Further signals while
// the ending runs are read and ignored: they never cut the finishing of a recording short.
#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

namespace kelumo {

class EndOnSignal : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on, for window. One object at a time per process; the
    // destructor gives the signals back their previous handling.
    explicit EndOnSignal(QWidget* window, QObject* parent = nullptr);
    ~EndOnSignal() override;

    // The signal that ended the program, or 0.
    int signalNumber() const { return m_signal; }

    // Ends the process by signal as it would have without a handler, so that whoever started it
    // (a shell, a session manager) learns why it ended. Call after every clean-up has run.
    [[noreturn]] static void reraise(int signalNumber);

signals:
    // The first signal arrived and the ending begins.
    void ending(int signalNumber);

private:
    void onReadable();
    void endWhenSettled();

    QPointer<QWidget> m_window;
    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0;
    int m_attempts = 0;
};

} // namespace kelumo

#include "app/signalending.h"
#include "app/logging.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelumo {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
constexpr int kSettleMs = 50;          // between dismissing a dialog and looking again
constexpr int kMaxSettleAttempts = 40; // a dialog that will not go does not keep the program

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

extern "C" void onSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the pipe is full the event loop has a byte to read already.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndOnSignal::EndOnSignal(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "cannot catch SIGTERM, SIGINT and SIGHUP:" << std::strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndOnSignal::onReadable);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // an interrupted read or write of the program carries on
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

EndOnSignal::~EndOnSignal() {
    if (g_pipe[0] < 0)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndOnSignal::reraise(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber); // not reached: the default action of these signals ends the process
}

void EndOnSignal::onReadable() {
    unsigned char bytes[16];
    ssize_t n;
    int first = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        if (!first)
            first = bytes[0];
    if (!first || m_signal)
        return; // already ending: the finish under way runs to its end
    m_signal = first;
    const char* name = ::sigabbrev_np(first);
    qCInfo(lcApp, "ending on SIG%s", name ? name : "?");
    emit ending(m_signal);
    endWhenSettled();
}

// A dialog or menu runs its own event loop under the handler that opened it. It is dismissed
// first (as Cancel or Escape would), and the window is closed only once no dialog is left: by
// then the handler has returned, as when the user closes the dialog and then the window.
void EndOnSignal::endWhenSettled() {
    QWidget* open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open && m_attempts++ < kMaxSettleAttempts) {
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
        QTimer::singleShot(kSettleMs, this, &EndOnSignal::endWhenSettled);
        return;
    }
    // Closing the window finishes a recording before it goes (its close handler).
    if (m_window)
        m_window->close();
    QCoreApplication::quit();
}

} // namespace kelumo

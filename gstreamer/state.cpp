/*
 * Runs a state change on a detached thread that shares a StateTransition with the caller. The
 * thread records the outcome under the mutex, wakes waiters and then runs the stored callback.
 * Callers poll with isDone or reached, block with waitFor, or attach a callback with whenDone; a
 * second whenDone before the end replaces the first.
 */
#include "gstreamer/state.h"

#include <QCoreApplication>
#include <QPointer>

#include <thread>

namespace kelumo::gst {

std::shared_ptr<StateTransition> StateTransition::start(GstElement* element, GstState target) {
    // The constructor is private, so make_shared cannot reach it and the object is built with new.
    std::shared_ptr<StateTransition> t(new StateTransition);
    std::thread([t, target, e = Element::ref(element)] {
        GstStateChangeReturn ret = gst_element_set_state(e.get(), target);
        if (ret == GST_STATE_CHANGE_ASYNC)
            ret = gst_element_get_state(e.get(), nullptr, nullptr, GST_CLOCK_TIME_NONE);
        std::function<void()> then;
        {
            std::lock_guard lock(t->m_mutex);
            t->m_finished = true;
            t->m_reached = ret != GST_STATE_CHANGE_FAILURE;
            // Taking the callback under the lock pairs with whenDone's check: either whenDone
            // stored it before this point or it sees m_finished and runs it itself, so it runs
            // once.
            then = std::move(t->m_then);
        }
        t->m_done.notify_all();
        // Called outside the lock, so the callback may call isDone or reached without deadlocking.
        if (then)
            then();
    }).detach();
    return t;
}

bool StateTransition::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, timeout, [this] { return m_finished; });
}

bool StateTransition::isDone() {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool StateTransition::reached() {
    std::lock_guard lock(m_mutex);
    return m_finished && m_reached;
}

void StateTransition::whenDone(std::function<void()> then) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            m_then = std::move(then);
            return;
        }
    }
    then();
}

void StateTransition::whenDoneQueued(std::function<void()> then) {
    whenDone([app = QPointer<QCoreApplication>(QCoreApplication::instance()), then = std::move(then)] {
        // The QPointer is null if the application object is gone by then, and the queued call is
        // skipped.
        if (app)
            QMetaObject::invokeMethod(app, then, Qt::QueuedConnection);
    });
}

} // namespace kelumo::gst

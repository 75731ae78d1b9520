#pragma once
// State changes that must be complete before the caller goes on, bounded in time: a camera that
// hangs in its driver must not hang the program with it.
#include "gstreamer/handles.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelumo::gst {

// A change down to READY or NULL on a thread of its own. GStreamer makes such a change in the
// caller's thread and joins the streaming threads there: a driver that hangs in them would hang
// the caller. The thread holds its own reference to the element, so the change finishes whatever
// the caller does meanwhile; a later change waits for it (GStreamer's state lock).
class StateTransition {
public:
    static std::shared_ptr<StateTransition> start(GstElement* element, GstState target = GST_STATE_NULL);
    // True once the change has ended, reached or failed; waits `timeout` at most.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isDone();
    // Once done: whether the element reached the target state.
    bool reached();
    // Runs `then` once the change is done: at once on the caller's thread when it is done
    // already, else on the transition's thread as it ends.
    void whenDone(std::function<void()> then);
    // Runs `then` on the application's thread, from its event loop, once the change is done;
    // never when the application has gone by then.
    void whenDoneQueued(std::function<void()> then);

private:
    StateTransition() = default;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_reached = false;
    std::function<void()> m_then;
};

} // namespace kelumo::gst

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

// Sets the state and waits until the element has reached it, at most `timeout`. False when the
// change failed or did not complete in time.
bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds timeout);

// A change to NULL on a thread of its own. GStreamer makes that change in the caller's thread
// and joins the streaming threads there: a driver that hangs in them would hang the caller. The
// thread holds its own reference to the element, so the change finishes whatever the caller does
// meanwhile.
class NullTransition {
public:
    static std::shared_ptr<NullTransition> start(GstElement* element);
    // True once the element is in NULL; waits `timeout` at most.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isDone();
    // Runs `then` once the change is done: at once on the caller's thread when it is done
    // already, else on the transition's thread as it ends.
    void whenDone(std::function<void()> then);

private:
    NullTransition() = default;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::function<void()> m_then;
};

} // namespace kelumo::gst

#include "gstreamer/state.h"

#include <thread>

namespace kelumo::gst {

bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds timeout) {
    if (gst_element_set_state(element, state) == GST_STATE_CHANGE_FAILURE)
        return false;
    const GstClockTime wait = GstClockTime(timeout.count()) * GST_MSECOND;
    return gst_element_get_state(element, nullptr, nullptr, wait) == GST_STATE_CHANGE_SUCCESS;
}

std::shared_ptr<NullTransition> NullTransition::start(GstElement* element) {
    std::shared_ptr<NullTransition> t(new NullTransition);
    std::thread([t, e = Element::ref(element)] {
        gst_element_set_state(e.get(), GST_STATE_NULL);
        std::function<void()> then;
        {
            std::lock_guard lock(t->m_mutex);
            t->m_finished = true;
            then = std::move(t->m_then);
        }
        t->m_done.notify_all();
        if (then)
            then();
    }).detach();
    return t;
}

bool NullTransition::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, timeout, [this] { return m_finished; });
}

bool NullTransition::isDone() {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void NullTransition::whenDone(std::function<void()> then) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            m_then = std::move(then);
            return;
        }
    }
    then();
}

} // namespace kelumo::gst

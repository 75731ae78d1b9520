#include "gstreamer/state.h"

namespace kelumo::gst {

bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds timeout) {
    if (gst_element_set_state(element, state) == GST_STATE_CHANGE_FAILURE)
        return false;
    const GstClockTime wait = GstClockTime(timeout.count()) * GST_MSECOND;
    return gst_element_get_state(element, nullptr, nullptr, wait) == GST_STATE_CHANGE_SUCCESS;
}

} // namespace kelumo::gst

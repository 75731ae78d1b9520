#pragma once
// State changes that must be complete before the caller goes on, bounded in time: a camera that
// hangs in its driver must not hang the program with it.
#include <gst/gst.h>

#include <chrono>

namespace kelumo::gst {

// Sets the state and waits until the element has reached it, at most `timeout`. False when the
// change failed or did not complete in time.
bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds timeout);

} // namespace kelumo::gst

#pragma once
// Work that must happen at a moment no data passes through a pad (relinking, pushing an event in
// from outside): GStreamer runs an idle probe at once when the pad is idle, else on its streaming
// thread right after the buffer in flight.
#include <gst/gst.h>

#include <chrono>
#include <functional>

namespace kelumo::gst {

// Runs f(pad) once, at the pad's next idle moment, and returns without waiting for it.
void whenIdle(GstPad* pad, std::function<void(GstPad*)> f);
// The same, and waits (blocking, no event loop) until f has run or the time-out has passed.
// True when f ran.
bool whenIdleWait(GstPad* pad, std::function<void(GstPad*)> f, std::chrono::milliseconds timeout);

} // namespace kelumo::gst

/*
 * Runs a function once from a pad's idle probe, through a heap record that the probe and any
 * waiting caller share. The probe runs the function, sets the done flag under the record's mutex,
 * wakes waiters and then removes itself. whenIdle drops its share at once, while whenIdleWait
 * blocks on the condition variable until the flag is set or the time-out ends.
 */
#include "gstreamer/probes.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelumo::gst {

namespace {

// done is read and written only under m; f runs outside the lock, so a slow f holds up no waiter's
// checks.
struct IdleWork {
    std::function<void(GstPad*)> f;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};
using IdleWorkPtr = std::shared_ptr<IdleWork>;

GstPadProbeReturn runIdleWork(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    // data is the heap IdleWorkPtr owned by the probe, deleted by the destroy notify once the
    // probe is removed.
    IdleWork& work = **static_cast<IdleWorkPtr*>(data);
    work.f(pad);
    std::lock_guard lock(work.m);
    work.done = true;
    work.cv.notify_all();
    // Removing the probe makes f run once only, after which GStreamer calls the destroy notify and
    // drops the probe's share.
    return GST_PAD_PROBE_REMOVE;
}

IdleWorkPtr addIdleWork(GstPad* pad, std::function<void(GstPad*)> f) {
    auto work = std::make_shared<IdleWork>();
    work->f = std::move(f);
    // The probe holds its own share: the work outlives a caller that stops waiting.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, runIdleWork, new IdleWorkPtr(work),
                      [](gpointer p) { delete static_cast<IdleWorkPtr*>(p); });
    return work;
}

} // namespace

void whenIdle(GstPad* pad, std::function<void(GstPad*)> f) {
    addIdleWork(pad, std::move(f));
}

bool whenIdleWait(GstPad* pad, std::function<void(GstPad*)> f, std::chrono::milliseconds timeout) {
    const IdleWorkPtr work = addIdleWork(pad, std::move(f));
    std::unique_lock lock(work->m);
    // The predicate also covers f having finished before the wait began; after a time-out the
    // record lives on through the probe's share.
    return work->cv.wait_for(lock, timeout, [&] { return work->done; });
}

} // namespace kelumo::gst

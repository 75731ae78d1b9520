// The streaming-thread side of a recording: pad probes on the branch and the recording bin. They
// touch only the branch (under its mutex) and hand everything else to the recorder through
// queued calls.
#include "engine/recordingbranch.h"

#include "engine/logging.h"
#include "gstreamer/errors.h"

#include <chrono>

namespace kelumo {

GstClockTime runningTime(GstPad* pad, GstClockTime pts) {
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return GST_CLOCK_TIME_NONE;
    const auto event = gst::Event::adopt(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event.get(), &segment);
    return segment->format == GST_FORMAT_TIME ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts)
                                              : GST_CLOCK_TIME_NONE;
}

GstClockTime pipelineNow(GstElement* pipeline) {
    const auto clock = gst::Ref<GstClock>::adopt(gst_element_get_clock(pipeline));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(pipeline);
    return now > base ? now - base : 0;
}

// Weak, because the branch holds its elements: a strong reference from them would be a cycle.
gpointer holdBranch(const BranchPtr& b) {
    return new WeakBranch(b);
}
void dropBranch(gpointer p) {
    delete static_cast<WeakBranch*>(p);
}
BranchPtr branchOf(gpointer p) {
    return static_cast<WeakBranch*>(p)->lock();
}

// The tee's pad into the branch. Frames before the microphone has begun are held back, so that
// the sound can be cut to start with the first frame.
GstPadProbeReturn onTeeBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const BranchPtr bp = branchOf(data);
    if (!bp)
        return GST_PAD_PROBE_DROP;
    RecordingBranch& b = *bp;
    // The tee also pushes into its new pad before the link: such a frame never gets there.
    if (!gst_pad_is_linked(pad))
        return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime rt = runningTime(pad, GST_BUFFER_PTS(buffer));
    {
        std::lock_guard lock(b.m);
        if (!b.feeding || !GST_CLOCK_TIME_IS_VALID(rt))
            return GST_PAD_PROBE_DROP;
        if (!GST_CLOCK_TIME_IS_VALID(b.t0)) {
            // Frames before the first key frame cannot be decoded: the recording begins there.
            if (b.fromKeyframe && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
                return GST_PAD_PROBE_DROP;
            if (!GST_CLOCK_TIME_IS_VALID(b.firstOffered))
                b.firstOffered = rt;
            const bool micLate = b.withAudio && (!GST_CLOCK_TIME_IS_VALID(b.audioStart) || rt < b.audioStart);
            if (micLate && rt < b.firstOffered + kAudioGrace)
                return GST_PAD_PROBE_DROP;
            b.t0 = rt;
            if (GST_CLOCK_TIME_IS_VALID(b.stopAt))
                b.setStopAt(b.stopAt);
            b.cv.notify_all();
        }
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        b.lastVideoEnd = rt + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : b.frameDuration);
    }
    return GST_PAD_PROBE_OK;
}

// The branch's sink pad. Whatever the branch returns (an error from a full disk, end-of-stream)
// is never seen by the tee and the camera: the preview runs on whatever happens to the recording.
GstFlowReturn chainIntoBranch(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    const GstFlowReturn ret = gst_proxy_pad_chain_default(pad, parent, buffer);
    if (ret != GST_FLOW_OK && ret != GST_FLOW_FLUSHING) {
        if (const BranchPtr b = branchOf(pad->chaindata)) {
            bool wake = false;
            {
                std::lock_guard lock(b->m);
                b->feeding = false; // ended or broken: nothing more goes in
                if (ret < GST_FLOW_EOS && !b->failed) {
                    b->failed = true; // its element says why as well (onBranchError)
                    b->cv.notify_all();
                    wake = true;
                }
            }
            if (wake)
                b->post(b, RecordingBranch::deliverSettled);
        }
    }
    return GST_FLOW_OK;
}

GstPadProbeReturn onTeeBufferList(GstPad*, GstPadProbeInfo*, gpointer) {
    return GST_PAD_PROBE_DROP; // cameras push single buffers
}

// After videorate: frames on the N/1 grid. The first frame at or past the stop point is not
// recorded; end-of-stream follows at once, so the file holds exactly the grid inside the stretch.
GstPadProbeReturn onRatedFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const BranchPtr bp = branchOf(data);
    if (!bp)
        return GST_PAD_PROBE_DROP;
    RecordingBranch& b = *bp;
    const GstClockTime rt = runningTime(pad, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    {
        std::lock_guard lock(b.m);
        if (b.videoDone)
            return GST_PAD_PROBE_DROP;
        if (!GST_CLOCK_TIME_IS_VALID(b.stopAt) || !GST_CLOCK_TIME_IS_VALID(rt) || rt < b.stopAt)
            return GST_PAD_PROBE_OK;
        b.videoDone = true;
    }
    gst_pad_push_event(pad, gst_event_new_eos());
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn onEncodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const BranchPtr bp = branchOf(data);
    if (!bp)
        return GST_PAD_PROBE_OK;
    RecordingBranch& b = *bp;
    const bool key = !GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT);
    std::lock_guard lock(b.m);
    b.keyframes.push_back(key);
    return GST_PAD_PROBE_OK;
}

// The microphone's first buffer: when its sound begins.
GstPadProbeReturn onFirstSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const BranchPtr bp = branchOf(data);
    if (!bp)
        return GST_PAD_PROBE_REMOVE;
    RecordingBranch& b = *bp;
    const GstClockTime rt = runningTime(pad, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    if (!GST_CLOCK_TIME_IS_VALID(rt))
        return GST_PAD_PROBE_OK;
    std::lock_guard lock(b.m);
    b.audioStart = rt;
    return GST_PAD_PROBE_REMOVE;
}

// Into the muxer: sound cut to [first frame, stop point). Runs on the audio queue's own thread,
// which waits here until the first frame is known (the queue holds the sound meanwhile).
GstPadProbeReturn onSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const BranchPtr bp = branchOf(data);
    if (!bp)
        return GST_PAD_PROBE_DROP;
    RecordingBranch& b = *bp;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime start = runningTime(pad, GST_BUFFER_PTS(buffer));
    if (!b.audioInfoValid) {
        if (const auto caps = gst::Caps::adopt(gst_pad_get_current_caps(pad)))
            b.audioInfoValid = gst_audio_info_from_caps(&b.audioInfo, caps.get());
    }
    if (!GST_CLOCK_TIME_IS_VALID(start) || !b.audioInfoValid)
        return GST_PAD_PROBE_DROP;
    const int rate = GST_AUDIO_INFO_RATE(&b.audioInfo);
    const int bpf = GST_AUDIO_INFO_BPF(&b.audioInfo);
    const guint64 samples = gst_buffer_get_size(buffer) / bpf;
    const GstClockTime end = start + gst_util_uint64_scale(samples, GST_SECOND, rate);

    GstClockTime from, to;
    {
        std::unique_lock lock(b.m);
        b.cv.wait(lock, [&] { return GST_CLOCK_TIME_IS_VALID(b.t0) || b.detached; });
        // Sound is cut against the stop point only once it has been heard in full: a source
        // that hands out a buffer at its start (as test sources do) would otherwise slip a
        // stretch past a stop requested meanwhile. A microphone delivers after the fact; it
        // never waits here.
        const GstClockTime now = pipelineNow(b.pipeline.get());
        if (GST_CLOCK_TIME_IS_VALID(now) && end > now)
            b.cv.wait_for(lock, std::chrono::nanoseconds(end - now), [&] { return b.detached; });
        if (b.audioDone || b.detached)
            return GST_PAD_PROBE_DROP;
        if (GST_CLOCK_TIME_IS_VALID(b.stopAt) && start >= b.stopAt) {
            b.audioDone = true;
            lock.unlock();
            gst_pad_push_event(pad, gst_event_new_eos());
            return GST_PAD_PROBE_DROP;
        }
        from = std::max(start, b.t0);
        to = GST_CLOCK_TIME_IS_VALID(b.stopAt) ? std::min(end, b.stopAt) : end;
    }
    if (end <= from || to <= from)
        return GST_PAD_PROBE_DROP;
    if (from == start && to == end)
        return GST_PAD_PROBE_OK;
    const guint64 first = gst_util_uint64_scale_round(from - start, rate, GST_SECOND);
    const guint64 last =
        std::min<guint64>(samples, gst_util_uint64_scale_round(to - start, rate, GST_SECOND));
    if (last <= first)
        return GST_PAD_PROBE_DROP;
    GstBuffer* part = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, first * bpf, (last - first) * bpf);
    GST_BUFFER_PTS(part) = GST_BUFFER_PTS(buffer) + gst_util_uint64_scale(first, GST_SECOND, rate);
    GST_BUFFER_DURATION(part) = gst_util_uint64_scale(last - first, GST_SECOND, rate);
    gst::Buffer::adopt(buffer).reset(); // the probe's buffer is replaced by its cut-out part
    GST_PAD_PROBE_INFO_DATA(info) = part;
    return GST_PAD_PROBE_OK;
}

// The muxer's sound input: its times moved on by kMuxerSoundLead, so that frames and sound are
// written in the order they were taken.
GstPadProbeReturn onSoundIntoMuxer(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) += kMuxerSoundLead;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The file is complete once end-of-stream reaches the file sink (it never reaches the
// pipeline's bus: the preview never ends).
GstPadProbeReturn onSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        if (const BranchPtr b = branchOf(data)) {
            {
                std::lock_guard lock(b->m);
                b->eosAtSink = true;
                b->cv.notify_all();
            }
            b->post(b, RecordingBranch::deliverSettled); // a stop in progress finishes the file now
        }
    }
    return GST_PAD_PROBE_OK;
}

gulong addProbe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback cb,
                const BranchPtr& b) {
    auto p = gst::Pad::adopt(gst_element_get_static_pad(element, pad));
    return p ? gst_pad_add_probe(p.get(), type, cb, holdBranch(b), dropBranch) : 0;
}

namespace {

// An error of an element inside the recording, on the thread that posts it. The branch stops
// taking frames at once; the recorder ends the recording on the UI thread.
void onBranchError(const BranchPtr& self, GstMessage* message) {
    RecordingBranch& b = *self;
    GstObject* src = GST_MESSAGE_SRC(message);
    auto within = [src](const gst::Element& e) {
        return e && src &&
               (src == GST_OBJECT(e.get()) || gst_object_has_as_ancestor(src, GST_OBJECT(e.get())));
    };
    const auto failure = gst::Failure::fromMessage(message);
    failure.log(); // GStreamer's own words go to the log; the user reads the failure's text
    const QString& text = failure.userText;
    const bool sinkSide = within(b.filesink) || within(b.muxer);
    gst::Failure reason = failure; // its kind and detail, with the part of the recording that failed
    if (failure.isDiskFull())
        reason.userText = text;
    else if (sinkSide)
        reason.userText = Recorder::tr("无法写入文件: %1").arg(text);
    else if (within(b.mic))
        reason.userText = Recorder::tr("麦克风出错: %1").arg(text);
    else
        reason.userText = Recorder::tr("录像出错: %1").arg(text);
    {
        std::lock_guard lock(b.m);
        b.failed = true;
        b.feeding = false;
        if (b.firstError.isNone())
            b.firstError = failure;
        b.cv.notify_all();
    }
    b.post(self,
           [reason](RecordingEvents& e, const RecordingBranch& branch) { e.branchFailed(branch, reason); });
}

// The recording's bin keeps its errors to itself: they end the recording, not the camera, so
// the pipeline's owner never sees them. Everything else goes up as usual.
extern "C" {
struct KelumoRecordingBin {
    GstBin parent;
    WeakBranch* branch;
};
struct KelumoRecordingBinClass {
    GstBinClass parent_class;
};
}
G_DEFINE_TYPE(KelumoRecordingBin, kelumo_recording_bin, GST_TYPE_BIN)

static void kelumo_recording_bin_init(KelumoRecordingBin* self) {
    self->branch = nullptr;
}

static void recordingBinFinalize(GObject* object) {
    delete reinterpret_cast<KelumoRecordingBin*>(object)->branch;
    G_OBJECT_CLASS(kelumo_recording_bin_parent_class)->finalize(object);
}

static void recordingBinHandleMessage(GstBin* bin, GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        if (WeakBranch* weak = reinterpret_cast<KelumoRecordingBin*>(bin)->branch)
            if (const BranchPtr b = weak->lock())
                onBranchError(b, message);
        gst::Message::adopt(message).reset(); // handed to us: kept from the pipeline's bus
        return;
    }
    GST_BIN_CLASS(kelumo_recording_bin_parent_class)->handle_message(bin, message);
}

static void kelumo_recording_bin_class_init(KelumoRecordingBinClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = recordingBinFinalize;
    GST_BIN_CLASS(klass)->handle_message = recordingBinHandleMessage;
}

} // namespace

gst::Element makeRecordingBin(const QByteArray& name, const BranchPtr& b) {
    auto bin = gst::Element::sink(
        GST_ELEMENT(g_object_new(kelumo_recording_bin_get_type(), "name", name.constData(), nullptr)));
    reinterpret_cast<KelumoRecordingBin*>(bin.get())->branch = new WeakBranch(b);
    return bin;
}

} // namespace kelumo

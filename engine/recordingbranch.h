#pragma once
// Inside the recorder: what one recording shares between the UI thread and GStreamer's streaming
// threads, and the pad probes and the recording bin that run on those threads. Only the recorder
// and recordingprobes.cpp include this.
#include "engine/recorder.h"
#include "engine/recordingevents.h"
#include "gstreamer/handles.h"

#include <gst/audio/audio.h>

#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelumo {

constexpr GstClockTime kAudioGrace = GST_SECOND; // video waits this long for the microphone
// avimux writes a frame only once it holds sound half a second later than the frame (it puts
// the sound ahead in the file): a frame would reach the disk half a second late, and a crash
// would cost that much more picture than sound. The sound's times are moved on by as much on
// their way into the muxer (they are used there for nothing but this order).
constexpr GstClockTime kMuxerSoundLead = GST_SECOND / 2;

// What the streaming threads share with the UI thread for one recording. The recorder owns it;
// probes and the recording bin hold it weakly and find nothing to do once it is gone.
struct RecordingBranch {
    // Set up on the UI thread before the branch is linked; read-only afterwards.
    int fps = 15;
    GstClockTime frameDuration = GST_SECOND / 15;
    bool withAudio = false;
    bool intraOnly = true;
    bool fromKeyframe = false; // the camera's frames depend on each other: start at a key frame
    QString path;
    gst::Element pipeline, tee, bin, queue, videorate, encoder, muxer, filesink, mic, audioQueue;
    gst::Pad teePad, audioEntry;
    gst::Pad queueSink; // the branch's own sink pad, leading to the video queue
    gulong teeProbe = 0;

    std::mutex m;
    std::condition_variable cv;
    // Running times, all under m.
    GstClockTime t0 = GST_CLOCK_TIME_NONE;         // the first recorded frame
    GstClockTime stopAt = GST_CLOCK_TIME_NONE;     // nothing at or after it goes into the file
    GstClockTime audioStart = GST_CLOCK_TIME_NONE; // the microphone's first sound
    GstClockTime firstOffered = GST_CLOCK_TIME_NONE;
    GstClockTime lastVideoEnd = GST_CLOCK_TIME_NONE;
    bool feeding = true;    // the tee's buffers go into the branch
    bool videoDone = false; // end-of-stream pushed after the last frame
    bool audioDone = false;
    bool eosAtSink = false; // the muxer has written everything
    bool failed = false;    // an element of the branch posted an error
    bool detached = false;  // teardown begun: probes let nothing through, waits end
    gst::Failure firstError;
    std::vector<bool> keyframes; // encoder output, for rebuilding an index
    // The owner while it listens, under m: the queued calls run in `context`'s thread.
    QObject* context = nullptr;
    RecordingEvents* events = nullptr;
    GstAudioInfo audioInfo{};
    bool audioInfoValid = false;

    // Runs f with the owner's events on the owner's thread through a queued call (dropped when
    // the owner is gone by then). Nothing once the owner has stopped listening; an owner that
    // has let the branch go meanwhile ignores what it hears of it.
    void post(const std::shared_ptr<RecordingBranch>& self,
              std::function<void(RecordingEvents&, const RecordingBranch&)> f) {
        std::lock_guard lock(m);
        if (!events)
            return;
        std::weak_ptr<RecordingBranch> weak = self;
        QMetaObject::invokeMethod(
            context,
            [events = events, weak, f = std::move(f)] {
                if (const auto b = weak.lock())
                    f(*events, *b);
            },
            Qt::QueuedConnection);
    }
    static void deliverSettled(RecordingEvents& e, const RecordingBranch& b) { e.branchSettled(b); }

    void setStopAt(GstClockTime at) {
        if (!GST_CLOCK_TIME_IS_VALID(stopAt) || at < stopAt)
            stopAt = at;
        if (GST_CLOCK_TIME_IS_VALID(t0)) {
            // Moved on to the end of the frame it falls into, the grid videorate puts frames on,
            // so that the sound ends with the last frame. At least one frame: a stop before the
            // first frame must not leave a header-only file.
            const guint64 frames = stopAt > t0 ? gst_util_uint64_scale_ceil(stopAt - t0, fps, GST_SECOND) : 0;
            stopAt = t0 + gst_util_uint64_scale(std::max<guint64>(frames, 1), GST_SECOND, fps);
        }
        cv.notify_all();
    }
};

using BranchPtr = std::shared_ptr<RecordingBranch>;
using WeakBranch = std::weak_ptr<RecordingBranch>;

// The running time of a buffer's timestamp on a pad; GST_CLOCK_TIME_NONE when it has none.
GstClockTime runningTime(GstPad* pad, GstClockTime pts);
// The pipeline's running time now.
GstClockTime pipelineNow(GstElement* pipeline);

// A branch as probe data: held weakly (the branch holds its elements: a strong reference from
// them would be a cycle), released with dropBranch.
gpointer holdBranch(const BranchPtr& b);
void dropBranch(gpointer p);
BranchPtr branchOf(gpointer p);
// Adds a probe on the element's static pad with the branch as its data; 0 when no such pad.
gulong addProbe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback cb,
                const BranchPtr& b);

// The streaming-thread side, in recordingprobes.cpp: what each probe does is said there.
GstPadProbeReturn onTeeBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onTeeBufferList(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstFlowReturn chainIntoBranch(GstPad* pad, GstObject* parent, GstBuffer* buffer);
GstPadProbeReturn onRatedFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onEncodedFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onFirstSound(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onSound(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onSinkEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onSoundIntoMuxer(GstPad* pad, GstPadProbeInfo* info, gpointer data);

// The recording's own bin, named `name`: it keeps the errors of its elements to itself and hands
// them to the branch (they end the recording, not the camera).
gst::Element makeRecordingBin(const QByteArray& name, const BranchPtr& b);

} // namespace kelumo

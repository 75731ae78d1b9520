#pragma once
// The camera's pipeline:
//
//   source ! capsfilter (the chosen format) ! tee
//          tee ! queue ! [decoder] ! videoscale ! videoconvert ! appsink
//
// The appsink takes BGRx, YUY2, UYVY, I420 and YV12 at any size, which videoscale and
// videoconvert pass through, and its callback scales and converts them to the view's BGRx with
// libyuv (previewimage.h), at a fraction of those elements' cost; other formats are converted by
// the elements first (on a big-endian machine the elements make the view's xRGB, as libyuv
// writes little-endian pixels only). A frame already at the view's size in BGRx is shown
// without a copy.
// Motion JPEG is decoded by the program's own preview decoder (jpegpreviewdecoder.h) at the
// smallest scale that covers the view, straight into BGRx.
//
// The tee carries the camera's own frames (raw, Motion JPEG or H.264): a recording branch
// attaches there and can keep them as they are. The preview branch never waits for it: its
// queue drops what the preview cannot take in time (except for H.264, whose frames depend on
// each other; there the decoder is fed every frame).
// Scaling happens before the conversion where it is cheaper, and the picture is stretched to fill
// the view (no pixel-aspect-ratio).
//
// Threads: only the UI thread calls this class. GStreamer's streaming threads run the appsink
// callback (the newest frame goes into a one-frame slot, replaced, never queued, and at most
// one wake-up is pending on the UI thread) and the bus sync handler (every message is posted
// to the UI thread as a queued call), so the UI thread never waits on a streaming thread
// except while starting the camera, which is bounded.
#include "engine/formats.h"
#include "engine/previewimage.h"
#include "gstreamer/errors.h"
#include "gstreamer/handles.h"
#include "gstreamer/state.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <gst/app/gstappsink.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelumo {

class Pipeline : public QObject {
    Q_OBJECT
public:
    // Lets go of a pipeline: it is stopped (bounded, see stop()) and deleted, or, while a camera
    // hangs in its driver, deleted on the UI thread once its streaming has stopped after all.
    struct Retire {
        void operator()(Pipeline* pipeline) const;
    };
    using Ptr = std::unique_ptr<Pipeline, Retire>;

    // Builds the pipeline around the device's own element, in the NULL state. Null, with
    // *error set, when the device gives no element or a GStreamer element is not installed.
    static Ptr create(GstDevice* device, gst::Failure* error);
    ~Pipeline() override; // pipeline to NULL, every reference released

    // Starts the camera in this format and waits until its first frame passes (5 s at most).
    // On failure the pipeline is back in NULL and *error says why.
    bool start(const VideoFormat& format, gst::Failure* error);
    // Switches a running camera to another format: READY, new caps and decoder, PLAYING.
    // When the camera refuses, the previous format is restored; false in both cases, and
    // isRunning() tells whether the camera still runs. A camera that does not stop streaming
    // within kStopWait is given up like one that hangs in stop().
    bool changeFormat(const VideoFormat& format, gst::Failure* error);
    // To NULL; the device is closed. Waits kStopWait at most: a camera that hangs in its driver
    // is left to stop on a thread of its own, and the pipeline counts as stuck until it has.
    void stop();
    bool isStuck();
    bool isRunning() const { return m_running; }
    // What the camera ending its stream means to the user: it stopped sending pictures.
    static gst::Failure streamEnded();
    // The camera's format, which is also what the tee carries.
    const VideoFormat& format() const { return m_format; }

    // The size frames are scaled to before they reach the UI thread.
    void setViewSize(QSize size);
    // While off, frames stop at the appsink (the camera keeps running).
    void setDelivering(bool on) { m_delivering.store(on); }
    // Whether anybody can see the preview (the window is neither minimised nor hidden). While
    // not, frames are dropped before the preview's decoder (H.264: after it, as its frames depend
    // on each other); the camera and a recording go on untouched. The next frame after it is
    // wanted again is shown.
    void setPreviewWanted(bool wanted);
    // Motion JPEG frames the preview could not decode and skipped so far.
    quint64 previewFramesSkipped() const;
    // Buffers the camera has delivered (counted after the capsfilter) since it was built.
    quint64 framesDelivered() const { return m_delivered.load(); }

    GstElement* pipeline() const { return m_pipeline.get(); }
    GstElement* tee() const { return m_tee.get(); }
    GstElement* source() const { return m_source.get(); }

    // Bus messages reach the UI thread here, in posting order. Hooks run first, newest first;
    // a hook returns true when it has dealt with the message. Hooks run inside the dispatch: they
    // may end a recording, but open no dialog, run no event loop and delete no pipeline. What no
    // hook takes: errors and end of stream end the camera (failed() is emitted, queued, once the
    // pipeline is down), warnings are logged. Messages of an earlier run (before a restart or a
    // format change) are dropped.
    using BusHook = std::function<bool(GstMessage*)>;
    void addBusHook(BusHook hook);

signals:
    // A new frame (BGRx as QImage::Format_RGB32, the view's size). Coalesced: when the UI
    // thread is late, only the newest frame is handed over.
    void frameReady(const QImage& frame);
    // The camera stopped by itself (unplugged, device error). The pipeline is in NULL.
    void failed(const kelumo::gst::Failure& reason);

private:
    Pipeline() = default;
    bool build(GstDevice* device, gst::Failure* error);
    bool applyFormat(const VideoFormat& format, gst::Failure* error);
    bool play(gst::Failure* error);
    bool stopStreaming();
    void dispatch(GstMessage* message, int generation);
    void wake();

    static GstBusSyncReply onSyncMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    static GstPadProbeReturn onPreviewBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn onDecodedBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void tellDecoderViewSize();
    static GstPadProbeReturn onCameraBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    gst::Element m_pipeline, m_source, m_capsfilter, m_decoder, m_tee, m_queue, m_scale, m_convert, m_sink;
    gst::Bus m_bus;
    enum class Link { None, Direct, Decoder };
    Link m_link = Link::None; // how the preview queue reaches the scaler
    VideoFormat m_format;
    bool m_running = false;

    // The view's size (the appsink's streaming thread reads it too), and that thread's working
    // memory.
    QSize viewSize() const {
        return {m_viewWidth.load(std::memory_order_relaxed), m_viewHeight.load(std::memory_order_relaxed)};
    }
    std::atomic<int> m_viewWidth{320}, m_viewHeight{241};
    PreviewScratch m_scratch;

    // Frame hand-over (streaming thread -> UI thread).
    std::mutex m_frameMutex;
    QImage m_frame;
    bool m_wakePending = false;
    std::atomic<bool> m_delivering{false};
    std::atomic<bool> m_previewWanted{true};
    std::atomic<bool> m_keepDecoding{false}; // H.264: the decoder sees every frame
    std::atomic<quint64> m_delivered{0};

    // Starting: the first frame or the first error ends the wait.
    std::mutex m_startMutex;
    std::condition_variable m_startCv;
    std::atomic<bool> m_flowing{false};
    gst::Failure m_startError;
    std::atomic<int> m_generation{0};

    std::vector<BusHook> m_hooks;
    std::shared_ptr<gst::StateTransition> m_stopping; // the last change to NULL
};

} // namespace kelumo

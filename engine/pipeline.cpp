#include "engine/pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include "engine/jpegpreviewdecoder.h"
#include "engine/logging.h"
#include "engine/previewimage.h"
#include "gstreamer/errors.h"
#include "gstreamer/state.h"

#include <QMetaObject>
#include <QPointer>
#include <chrono>

namespace kelumo {

namespace {

// Some webcams need a second or two for their first frame (exposure settling).
constexpr auto kStartTimeout = std::chrono::seconds(5);
// How long a stop waits for the camera's streaming threads.
constexpr auto kStopWait = std::chrono::milliseconds(2000);

#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr GstVideoFormat kSinkFormat = GST_VIDEO_FORMAT_BGRx; // the byte order of QImage::Format_RGB32 here
// The sink takes these at any size: previewImage() scales and converts them to the view far more
// cheaply than videoscale and videoconvert, which pass them through untouched.
constexpr const char* kSinkCaps = "video/x-raw, format=(string){ BGRx, YUY2, UYVY, I420, YV12 }";
#else
constexpr GstVideoFormat kSinkFormat = GST_VIDEO_FORMAT_xRGB;
constexpr const char* kSinkCaps = nullptr; // videoscale and videoconvert make the view's xRGB
#endif

using Kind = gst::Failure::Kind;

// In NULL with no change under way (stopped already, or never started).
bool isNull(GstElement* element) {
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &current, &pending, 0);
    return current == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING;
}

gst::Failure missingElement(const char* factory) {
    return gst::Failure::own(
        Kind::MissingPlugin, {},
        QStringLiteral("GStreamer element \"%1\" is not installed").arg(QLatin1String(factory)));
}

// Kelumo's own elements that do not fit together: a bug, or a broken installation.
gst::Failure broken(const char* what) {
    return gst::Failure::own(Kind::BrokenPipeline, {}, QString::fromLatin1(what));
}

// A mapped video frame kept alive by the QImage that shows its pixels.
struct MappedFrame {
    GstVideoFrame frame;
    static void release(void* p) {
        auto* m = static_cast<MappedFrame*>(p);
        gst_video_frame_unmap(&m->frame); // drops the buffer reference the map took
        delete m;
    }
};

} // namespace

Pipeline::Ptr Pipeline::create(GstDevice* device, gst::Failure* error) {
    Ptr p(new Pipeline);
    if (!p->build(device, error))
        return nullptr;
    return p;
}

bool Pipeline::build(GstDevice* device, gst::Failure* error) {
    m_source = gst::Element::sink(gst_device_create_element(device, "camera"));
    if (!m_source) {
        *error = gst::Failure::own(Kind::CannotOpenDevice, {},
                                   QStringLiteral("the camera gives no source element"));
        return false;
    }
    m_pipeline = gst::Element::sink(gst_pipeline_new("kelumo-camera"));
    struct Part {
        gst::Element* slot;
        const char* factory;
        const char* name;
    };
    const Part parts[] = {{&m_capsfilter, "capsfilter", "format"},
                          {&m_tee, "tee", "split"},
                          {&m_queue, "queue", "preview-queue"},
                          {&m_scale, "videoscale", "preview-scale"},
                          {&m_convert, "videoconvert", "preview-convert"},
                          {&m_sink, "appsink", "preview-sink"}};
    for (const Part& part : parts) {
        *part.slot = gst::makeElement(part.factory, part.name);
        if (!*part.slot) {
            *error = missingElement(part.factory);
            return false;
        }
    }
    if (!m_pipeline) {
        *error = missingElement("pipeline");
        return false;
    }
    gst_bin_add_many(GST_BIN(m_pipeline.get()), m_source.get(), m_capsfilter.get(), m_tee.get(),
                     m_queue.get(), m_scale.get(), m_convert.get(), m_sink.get(), nullptr);

    // A recording branch may come and go; the tee must not fail while it has no such pad.
    g_object_set(m_tee.get(), "allow-not-linked", TRUE, nullptr);
    // The preview drops what it cannot show instead of holding the camera (and a recording) back.
    g_object_set(m_queue.get(), "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes", 0u,
                 "max-size-time", guint64(0), nullptr);
    g_object_set(m_scale.get(), "add-borders", FALSE, nullptr);
    // The live source paces the frames; the sink shows each as soon as it comes.
    g_object_set(m_sink.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
                 "qos", FALSE, nullptr);
    if (kSinkCaps)
        g_object_set(m_sink.get(), "caps", gst::Caps::adopt(gst_caps_from_string(kSinkCaps)).get(), nullptr);
    setViewSize(viewSize());
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Pipeline::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(m_sink.get()), &callbacks, this, nullptr);

    // The queue reaches the scaler through the format's decoder (applyFormat links that part).
    if (!gst_element_link_many(m_source.get(), m_capsfilter.get(), m_tee.get(), m_queue.get(), nullptr) ||
        !gst_element_link_many(m_scale.get(), m_convert.get(), m_sink.get(), nullptr)) {
        *error = broken("cannot link the camera pipeline");
        return false;
    }
    auto pad = gst::Pad::adopt(gst_element_get_static_pad(m_capsfilter.get(), "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::onCameraBuffer, this, nullptr);
    // Nobody looking: frames leave the preview branch before its decoder (or, for H.264, whose
    // frames depend on each other, right after it).
    auto previewIn = gst::Pad::adopt(gst_element_get_static_pad(m_queue.get(), "sink"));
    gst_pad_add_probe(previewIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::onPreviewBuffer, this, nullptr);
    auto scaleIn = gst::Pad::adopt(gst_element_get_static_pad(m_scale.get(), "sink"));
    gst_pad_add_probe(scaleIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::onDecodedBuffer, this, nullptr);

    m_bus = gst::Bus::adopt(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(m_bus.get(), &Pipeline::onSyncMessage, this, nullptr);
    return true;
}

void Pipeline::Retire::operator()(Pipeline* p) const {
    QObject::disconnect(p, nullptr, nullptr, nullptr); // nobody hears of it any more
    p->m_hooks.clear();
    p->stop();
    if (!p->isStuck()) {
        delete p;
        return;
    }
    // Its streaming threads still call into it: it goes once they are done, on the UI thread.
    p->m_stopping->whenDoneQueued([p] { delete p; });
}

Pipeline::~Pipeline() {
    if (m_stopping && !m_stopping->isDone())
        m_stopping->waitFor(std::chrono::hours(1)); // only when deleted without Retire
    else if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    if (m_bus)
        gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
    // Queued calls still addressed to this object are discarded with it.
}

bool Pipeline::applyFormat(const VideoFormat& format, gst::Failure* error) {
    // The new caps go in first: links are checked against them.
    g_object_set(m_capsfilter.get(), "caps", capsFor(format).get(), nullptr);
    // Frames of H.264 depend on the ones before: the preview must not drop any before decoding.
    g_object_set(m_queue.get(), "leaky", format.isH264() ? 0 : 2 /* downstream */, "max-size-buffers",
                 format.isH264() ? 30u : 2u, nullptr);
    // Motion JPEG is decoded for the view only, at the smallest scale that covers it; a recording
    // that re-encodes decodes the camera's frames in its own branch.
    const QByteArray decoder = format.isJpeg() && registerJpegPreviewDecoder()
                                   ? QByteArray(kJpegPreviewDecoder)
                                   : decoderFor(format);
    const Link want = format.isJpeg() || format.isH264() ? Link::Decoder : Link::Direct;
    // JPEG and H.264 need different decoders: a switch between them relinks.
    auto made = [](const gst::Element& e, const QByteArray& factory) {
        GstElementFactory* f = e ? gst_element_get_factory(e.get()) : nullptr;
        return f && factory == gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
    };
    if (m_link != want || (want == Link::Decoder && !made(m_decoder, decoder))) {
        if (m_link == Link::Decoder) {
            gst_element_unlink_many(m_queue.get(), m_decoder.get(), m_scale.get(), nullptr);
            gst_element_set_state(m_decoder.get(), GST_STATE_NULL);
            gst_bin_remove(GST_BIN(m_pipeline.get()), m_decoder.get()); // our handle keeps it
        } else if (m_link == Link::Direct) {
            gst_element_unlink(m_queue.get(), m_scale.get());
        }
        m_link = Link::None;
        if (want == Link::Decoder) {
            if (!made(m_decoder, decoder))
                m_decoder =
                    decoder.isEmpty() ? gst::Element() : gst::makeElement(decoder.constData(), "decoder");
            if (!m_decoder) {
                *error = decoder.isEmpty()
                             ? gst::Failure::own(Kind::MissingPlugin, {},
                                                 QStringLiteral("no H.264 decoder is installed"))
                             : missingElement(decoder.constData());
                return false;
            }
            gst_bin_add(GST_BIN(m_pipeline.get()), m_decoder.get());
            tellDecoderViewSize();
            if (!gst_element_link_many(m_queue.get(), m_decoder.get(), m_scale.get(), nullptr)) {
                gst_bin_remove(GST_BIN(m_pipeline.get()), m_decoder.get());
                *error = broken("cannot link the decoder");
                return false;
            }
        } else if (!gst_element_link(m_queue.get(), m_scale.get())) {
            *error = broken("cannot link the camera to the preview");
            return false;
        }
        m_link = want;
    }
    m_keepDecoding.store(format.isH264());
    m_format = format;
    return true;
}

bool Pipeline::play(gst::Failure* error) {
    {
        std::lock_guard lk(m_startMutex);
        m_flowing = false;
        m_startError = {};
    }
    ++m_generation;
    const auto ret = gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    bool ok = ret != GST_STATE_CHANGE_FAILURE;
    if (ok) {
        std::unique_lock lk(m_startMutex);
        ok = m_startCv.wait_for(lk, kStartTimeout, [&] {
            return m_flowing.load() || !m_startError.isNone();
        }) && m_startError.isNone();
        *error = !m_startError.isNone() ? m_startError
                 : ok                   ? gst::Failure()
                      : gst::Failure::own(Kind::NoPicture, {}, QStringLiteral("the camera sent no picture"));
    } else {
        std::lock_guard lk(m_startMutex);
        *error = m_startError.isNone() ? gst::Failure::own(Kind::CannotOpenDevice, {},
                                                           QStringLiteral("the camera cannot start"))
                                       : m_startError;
    }
    if (!ok)
        stop(); // what the failed start posted is stale now
    m_running = ok;
    return ok;
}

bool Pipeline::start(const VideoFormat& format, gst::Failure* error) {
    if (m_running)
        stop();
    if (isStuck()) {
        *error = gst::Failure::own(Kind::DeviceBusy, {}, QStringLiteral("the camera has not stopped yet"));
        return false;
    }
    if (!applyFormat(format, error))
        return false;
    qCDebug(lcCapture) << "starting" << format.width << format.height << format.pixelFormatText()
                       << format.fps();
    return play(error);
}

bool Pipeline::changeFormat(const VideoFormat& format, gst::Failure* error) {
    const VideoFormat previous = m_format;
    m_running = false;
    ++m_generation;
    // The camera stops streaming before its caps change.
    if (!stopStreaming()) {
        *error = gst::Failure::own(Kind::CannotOpenDevice, tr("摄像头没有停下来,无法切换格式"),
                                   QStringLiteral("the camera does not stop streaming"));
        stop();
        return false;
    }
    if (applyFormat(format, error) && play(error))
        return true;
    gst::Failure ignored;
    if (!stopStreaming() || !applyFormat(previous, &ignored) || !play(&ignored))
        stop();
    return false;
}

// Brings the pipeline down to READY, the camera's streaming stopped, waiting kStopWait at most. A
// camera that hangs there is given up: the pipeline goes on to NULL by itself once the driver
// lets go, and is stuck until then.
bool Pipeline::stopStreaming() {
    auto toReady = gst::StateTransition::start(m_pipeline.get(), GST_STATE_READY);
    if (toReady->waitFor(kStopWait))
        return toReady->reached();
    qCWarning(lcCapture) << "the camera does not stop streaming within" << kStopWait.count()
                         << "ms: it is left to stop on its own";
    m_stopping = gst::StateTransition::start(m_pipeline.get(), GST_STATE_NULL);
    return false;
}

void Pipeline::stop() {
    ++m_generation;
    m_running = false;
    if (m_pipeline && !isStuck() && !isNull(m_pipeline.get())) {
        m_stopping = gst::StateTransition::start(m_pipeline.get());
        if (!m_stopping->waitFor(kStopWait))
            qCWarning(lcCapture) << "the camera does not stop within" << kStopWait.count()
                                 << "ms: it is left to stop on its own";
    }
    ++m_generation; // what it posted while stopping is stale too
    std::lock_guard lk(m_frameMutex);
    m_frame = QImage();
}

gst::Failure Pipeline::streamEnded() {
    return gst::Failure::own(Kind::NoPicture, {}, QStringLiteral("the camera ended its stream"));
}

bool Pipeline::isStuck() {
    return m_stopping && !m_stopping->isDone();
}

void Pipeline::setViewSize(QSize size) {
    if (size.width() < 1 || size.height() < 1)
        return;
    m_viewWidth.store(size.width());
    m_viewHeight.store(size.height());
    if (!m_sink)
        return;
    tellDecoderViewSize();
    if (kSinkCaps)
        return; // the next frame is scaled to the new size in onNewSample()
    auto caps = gst::Caps::adopt(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(kSinkFormat),
                            "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), nullptr));
    g_object_set(m_sink.get(), "caps", caps.get(), nullptr);
    if (m_running) {
        // The scaler picks the new size up from the next frame on.
        auto pad = gst::Pad::adopt(gst_element_get_static_pad(m_sink.get(), "sink"));
        gst_pad_push_event(pad.get(), gst_event_new_reconfigure());
    }
}

void Pipeline::tellDecoderViewSize() {
    if (m_decoder && g_object_class_find_property(G_OBJECT_GET_CLASS(m_decoder.get()), "view-width"))
        g_object_set(m_decoder.get(), "view-width", m_viewWidth.load(), "view-height", m_viewHeight.load(),
                     nullptr);
}

void Pipeline::setPreviewWanted(bool wanted) {
    m_previewWanted.store(wanted);
}

quint64 Pipeline::previewFramesSkipped() const {
    guint64 skipped = 0;
    if (m_decoder && g_object_class_find_property(G_OBJECT_GET_CLASS(m_decoder.get()), "frames-skipped"))
        g_object_get(m_decoder.get(), "frames-skipped", &skipped, nullptr);
    return skipped;
}

void Pipeline::addBusHook(BusHook hook) {
    m_hooks.push_back(std::move(hook));
}

// --- streaming threads ---------------------------------------------------------------------

GstPadProbeReturn Pipeline::onCameraBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    self->m_delivered.fetch_add(1, std::memory_order_relaxed);
    if (!self->m_flowing.load(std::memory_order_relaxed)) {
        std::lock_guard lk(self->m_startMutex);
        self->m_flowing = true;
        self->m_startCv.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Pipeline::onPreviewBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    return self->m_previewWanted.load(std::memory_order_relaxed) || self->m_keepDecoding.load()
               ? GST_PAD_PROBE_OK
               : GST_PAD_PROBE_DROP;
}

GstPadProbeReturn Pipeline::onDecodedBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    return self->m_previewWanted.load(std::memory_order_relaxed) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstFlowReturn Pipeline::onNewSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    auto sample = gst::Sample::adopt(gst_app_sink_pull_sample(sink));
    if (!sample || !self->m_delivering.load(std::memory_order_relaxed))
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return GST_FLOW_OK;
    const QSize view = self->viewSize();
    auto* mapped = new MappedFrame;
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        delete mapped;
        return GST_FLOW_OK;
    }
    QImage image;
    if (GST_VIDEO_INFO_FORMAT(&info) == kSinkFormat &&
        (!kSinkCaps || QSize(info.width, info.height) == view)) {
        // The image shows the buffer's pixels without a copy; its last owner unmaps them.
        image = QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                       GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                       GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
                       &MappedFrame::release, mapped);
    } else {
        image = previewImage(mapped->frame, view, self->m_scratch);
        MappedFrame::release(mapped);
        if (image.isNull())
            return GST_FLOW_OK;
    }
    bool post = false;
    {
        std::lock_guard lk(self->m_frameMutex);
        self->m_frame = std::move(image);
        post = !std::exchange(self->m_wakePending, true);
    }
    if (post)
        QMetaObject::invokeMethod(self, &Pipeline::wake, Qt::QueuedConnection);
    return GST_FLOW_OK;
}

GstBusSyncReply Pipeline::onSyncMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    // Returning DROP hands the bus's reference to us: it goes with the queued call, or here.
    auto owned = gst::Message::adopt(message);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
    case GST_MESSAGE_STREAM_STATUS:
    case GST_MESSAGE_QOS:
    case GST_MESSAGE_TAG:
        return GST_BUS_DROP;
    case GST_MESSAGE_ERROR: {
        // A start in progress is waiting for exactly this.
        std::lock_guard lk(self->m_startMutex);
        if (self->m_startError.isNone()) {
            self->m_startError = gst::Failure::fromMessage(message);
            if (self->m_startError.detail.isEmpty())
                self->m_startError.detail = QStringLiteral("camera error");
        }
        self->m_startCv.notify_all();
        break;
    }
    default:
        break;
    }
    const int generation = self->m_generation.load();
    QMetaObject::invokeMethod(
        self, [self, m = std::move(owned), generation] { self->dispatch(m.get(), generation); },
        Qt::QueuedConnection);
    return GST_BUS_DROP;
}

// --- UI thread -----------------------------------------------------------------------------

void Pipeline::wake() {
    QImage frame;
    {
        std::lock_guard lk(m_frameMutex);
        m_wakePending = false;
        frame = std::move(m_frame);
        m_frame = QImage();
    }
    if (!frame.isNull() && m_running)
        emit frameReady(frame);
}

void Pipeline::dispatch(GstMessage* message, int generation) {
    if (generation != m_generation.load())
        return;
    // A copy: a hook may add hooks. A hook must not delete the pipeline (nor run anything that
    // could): should one do so all the same, nothing here touches the object afterwards.
    const auto hooks = m_hooks;
    const QPointer<Pipeline> alive(this);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        const bool taken = (*it)(message);
        if (!alive) {
            qCWarning(lcCapture) << "the camera pipeline went away inside its own bus hook";
            return;
        }
        if (taken)
            return;
    }
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS: {
        if (!m_running)
            return;
        // One log line per error, with GStreamer's own text.
        const bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        gst::Failure reason;
        if (ended) {
            reason = streamEnded();
            qCWarning(lcCapture) << "camera lost: it ended its stream";
        } else {
            reason = gst::Failure::fromMessage(message);
            reason.log();
        }
        stop();
        emit failed(reason);
        break;
    }
    case GST_MESSAGE_WARNING: {
        const auto failure = gst::Failure::fromMessage(message);
        qCWarning(lcCapture) << "camera warning:" << failure.source << failure.detail;
        qCDebug(lcCapture) << failure.debug;
        break;
    }
    case GST_MESSAGE_LATENCY:
        gst_bin_recalculate_latency(GST_BIN(m_pipeline.get()));
        break;
    default:
        break;
    }
}

} // namespace kelumo

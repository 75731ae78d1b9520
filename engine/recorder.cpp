#include "engine/recorder.h"

#include "engine/avifile.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/logging.h"
#include "engine/recordingjournal.h"
#include "gstreamer/errors.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelumo {

namespace {
constexpr int kStopWaitMs = 3000;                // stop: first frame, the stop point, the muxer's index
constexpr int kAbortWaitMs = 2000;               // a recording that ended by itself: end-of-stream only
constexpr GstClockTime kAudioGrace = GST_SECOND; // video waits this long for the microphone

GstClockTime runningTime(GstPad* pad, GstClockTime pts) {
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return GST_CLOCK_TIME_NONE;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime rt = segment->format == GST_FORMAT_TIME
                                ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts)
                                : GST_CLOCK_TIME_NONE;
    gst_event_unref(event);
    return rt;
}

GstClockTime pipelineNow(GstElement* pipeline) {
    GstClock* clock = gst_element_get_clock(pipeline);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(pipeline);
    return now > base ? now - base : 0;
}

} // namespace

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
    QString firstError;
    std::vector<bool> keyframes; // encoder output, for rebuilding an index
    QObject* notify = nullptr;   // the recorder while it listens; queued calls go there
    GstAudioInfo audioInfo{};
    bool audioInfoValid = false;

    // Runs f on the UI thread unless the recorder has stopped listening.
    void post(const std::shared_ptr<RecordingBranch>& self, std::function<void(Recorder*)> f) {
        std::lock_guard lock(m);
        if (!notify)
            return;
        auto* recorder = static_cast<Recorder*>(notify);
        std::weak_ptr<RecordingBranch> weak = self;
        QMetaObject::invokeMethod(
            recorder,
            [recorder, weak, f = std::move(f)] {
                auto b = weak.lock();
                if (b && recorder->m_branch == b)
                    f(recorder);
            },
            Qt::QueuedConnection);
    }

    static void deliverError(Recorder* r, const QString& reason) { r->handleError(reason); }
    static void deliverWake(Recorder* r) { r->checkEnd(); }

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

namespace {

using BranchPtr = std::shared_ptr<RecordingBranch>;
using WeakBranch = std::weak_ptr<RecordingBranch>;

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
                b->post(b, RecordingBranch::deliverWake);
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
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            b.audioInfoValid = gst_audio_info_from_caps(&b.audioInfo, caps);
            gst_caps_unref(caps);
        }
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
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = part;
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
            b->post(b, RecordingBranch::deliverWake); // a stop in progress finishes the file now
        }
    }
    return GST_PAD_PROBE_OK;
}

gulong addProbe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback cb,
                const BranchPtr& b) {
    auto p = gst::Pad::adopt(gst_element_get_static_pad(element, pad));
    return p ? gst_pad_add_probe(p.get(), type, cb, holdBranch(b), dropBranch) : 0;
}

} // namespace

Recorder::Recorder(QObject* parent) : QObject(parent), m_compressor(passThroughCompressor()) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_branch && m_phase == Phase::Ending) {
            qCWarning(lcRecord) << "the muxer did not finish in time:" << m_branch->path;
            finish(m_branch);
        }
    });
}

Recorder::~Recorder() {
    stop();
}

void Recorder::setFileName(const QString& path) {
    m_fileName = path;
}
QString Recorder::fileName() const {
    return m_fileName;
}
void Recorder::setFrameRate(int fps) {
    m_fps = std::clamp(fps, 1, 99);
}
int Recorder::frameRate() const {
    return m_fps;
}
void Recorder::setAudio(bool on) {
    m_audio = on;
}
bool Recorder::audio() const {
    return m_audio;
}
void Recorder::setMicrophone(const DeviceChoice& microphone, bool sound) {
    m_microphone = microphone;
    m_sound = sound;
}
void Recorder::setCompressor(const Compressor& compressor) {
    m_compressor = compressor;
}
Compressor Recorder::compressor() const {
    return m_compressor;
}
bool Recorder::isRecording() const {
    return m_branch != nullptr;
}
QString Recorder::lastError() const {
    return m_lastError;
}
Recorder::Result Recorder::lastResult() const {
    return m_result;
}

// An error of an element inside the recording, on the thread that posts it. The branch stops
// taking frames at once; the recorder ends the recording on the UI thread.
static void onBranchError(const BranchPtr& self, GstMessage* message) {
    RecordingBranch& b = *self;
    GstObject* src = GST_MESSAGE_SRC(message);
    auto within = [src](const gst::Element& e) {
        return e && src &&
               (src == GST_OBJECT(e.get()) || gst_object_has_as_ancestor(src, GST_OBJECT(e.get())));
    };
    GError* raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    const gst::GErr error(raw);
    const QString text = errorSummary(message); // in the user's words; GStreamer's own goes to the log
    const bool noSpace =
        error && g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
    const bool sinkSide = within(b.filesink) || within(b.muxer);
    QString reason;
    if (noSpace)
        reason = Recorder::tr("磁盘已满");
    else if (sinkSide)
        reason = Recorder::tr("无法写入文件: %1").arg(text);
    else if (within(b.mic))
        reason = Recorder::tr("麦克风出错: %1").arg(text);
    else
        reason = Recorder::tr("录像出错: %1").arg(text);
    {
        std::lock_guard lock(b.m);
        b.failed = true;
        b.feeding = false;
        if (b.firstError.isEmpty())
            b.firstError = text;
        b.cv.notify_all();
    }
    b.post(self, [reason](Recorder* r) { RecordingBranch::deliverError(r, reason); });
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
        gst_message_unref(message);
        return;
    }
    GST_BIN_CLASS(kelumo_recording_bin_parent_class)->handle_message(bin, message);
}

static void kelumo_recording_bin_class_init(KelumoRecordingBinClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = recordingBinFinalize;
    GST_BIN_CLASS(klass)->handle_message = recordingBinHandleMessage;
}

bool Recorder::start(GstElement* pipeline, GstElement* tee) {
    m_lastError.clear();
    if (m_branch) {
        m_lastError = tr("正在录像");
        return false;
    }
    if (!pipeline || !tee) {
        m_lastError = tr("摄像头没有打开");
        return false;
    }
    const QString path = m_fileName;
    {
        // Made here first: the plainest message when the place cannot take a file.
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_lastError = tr("无法创建文件 %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    journal::begin(path); // found and finished at the next start if this run never finishes it
    QString noMicReason;
    gst::Device mic;
    if (m_audio && m_sound) {
        const auto microphones = listMicrophones();
        const int i = pickMicrophone(microphones, m_microphone);
        if (i >= 0)
            mic = microphones[i].device;
        else
            noMicReason = tr("没有找到麦克风");
    }
    QString error;
    BranchPtr b = attach(pipeline, tee, mic, &error);
    if (!b && mic) {
        // A microphone that is listed but does not start: the picture alone, as with none.
        gst::GStr name(gst_device_get_display_name(mic.get()));
        qCWarning(lcRecord) << "recording without the microphone" << name.get() << ":" << error;
        noMicReason = tr("麦克风 %1 无法启动").arg(QString::fromUtf8(name.get()));
        b = attach(pipeline, tee, gst::Device(), &error);
    }
    if (!b) {
        QFile::remove(path);
        journal::end(path);
        m_lastError = error;
        return false;
    }
    m_branch = b;
    m_endReason.clear();
    qCDebug(lcRecord) << "recording" << path << m_fps << "fps" << m_compressor.key
                      << (b->withAudio ? "with sound" : "");
    setPhase(Phase::Recording);
    if (!noMicReason.isEmpty() && !m_toldNoMic) {
        m_toldNoMic = true;
        // Told after start() returns, so that the caller's recording look comes first.
        QMetaObject::invokeMethod(
            this, [this, noMicReason] { emit withoutSound(noMicReason); }, Qt::QueuedConnection);
    }
    return true;
}

// Builds the recording branch into the file (with the microphone `mic`, when given), starts it
// and links it to the tee. Null with *error set when any of it fails; nothing of it is left
// on the pipeline then.
Recorder::BranchPtr Recorder::attach(GstElement* pipeline, GstElement* tee, const gst::Device& mic,
                                     QString* error) {
    // What the tee carries is the camera's own format.
    VideoFormat input;
    if (auto pad = gst::Pad::adopt(gst_element_get_static_pad(tee, "sink"))) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad.get())) {
            const GstStructure* s = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
            if (s && gst_structure_has_name(s, "image/jpeg"))
                input.encoding = VideoFormat::Encoding::Jpeg;
            else if (s && gst_structure_has_name(s, "video/x-h264"))
                input.encoding = VideoFormat::Encoding::H264;
            gst_caps_unref(caps);
        }
    }
    const Compressor compressor = compressorFor(m_compressor, input.isJpeg());

    auto b = std::make_shared<RecordingBranch>();
    b->fps = m_fps;
    b->frameDuration = gst_util_uint64_scale_int(GST_SECOND, 1, m_fps);
    b->intraOnly = compressor.intraOnly;
    b->fromKeyframe = input.isH264();
    b->path = m_fileName;
    b->pipeline = gst::Element::ref(pipeline);
    b->tee = gst::Element::ref(tee);
    auto fail = [&](const QString& message) {
        detach(b);
        *error = message;
        return nullptr;
    };

    // The camera's Motion JPEG goes into the file as it comes; anything else is encoded, after
    // decoding what the camera compressed.
    gst::Element decoder;
    if (!compressor.passThrough) {
        QString encoderError;
        b->encoder = makeEncoder(compressor, &encoderError);
        if (!b->encoder)
            return fail(encoderError);
        if (input.encoding != VideoFormat::Encoding::Raw) {
            const QByteArray factory = decoderFor(input);
            decoder = factory.isEmpty() ? gst::Element() : gst::makeElement(factory.constData());
            if (!decoder)
                return fail(factory.isEmpty() ? tr("没有安装 H.264 解码器")
                                              : tr("缺少 GStreamer 组件 (%1)").arg(QLatin1String(factory)));
        }
    }
    b->queue = gst::makeElement("queue");
    b->videorate = gst::makeElement("videorate");
    gst::Element rateFilter = gst::makeElement("capsfilter");
    b->muxer = gst::makeElement("avimux");
    b->filesink = gst::makeElement("filesink");
    if (!b->queue || !b->videorate || !rateFilter || !b->muxer || !b->filesink)
        return fail(tr("缺少 GStreamer 组件 (queue, videorate, avimux, filesink)"));
    if (mic) {
        b->mic = gst::Element::sink(gst_device_create_element(mic.get(), nullptr));
        if (!b->mic)
            return fail(tr("麦克风没有提供音频源"));
        b->withAudio = true;
    }

    // A queue sized by time (2 s), leaky so that a stalled encoder drops frames of the recording
    // rather than ever holding up the camera.
    g_object_set(b->queue.get(), "max-size-time", guint64(2 * GST_SECOND), "max-size-buffers", 0u,
                 "max-size-bytes", 0u, nullptr);
    gst_util_set_object_arg(G_OBJECT(b->queue.get()), "leaky", "downstream");
    // Without skip-to-first videorate fills from the pipeline's start: a recording begun after
    // a minute of preview would open with a minute of one frozen frame.
    g_object_set(b->videorate.get(), "skip-to-first", TRUE, nullptr);
    // videorate takes Motion JPEG as it is (every frame stands alone), so JPEG frames are put on
    // the grid before any decoding: frames the grid drops are never decoded. H.264 frames depend
    // on each other and are decoded first.
    const bool rateJpeg = input.isJpeg();
    {
        auto caps = gst::Caps::adopt(gst_caps_new_simple(rateJpeg ? "image/jpeg" : "video/x-raw", "framerate",
                                                         GST_TYPE_FRACTION, m_fps, 1, nullptr));
        g_object_set(rateFilter.get(), "caps", caps.get(), nullptr);
    }
    const QByteArray location = QFile::encodeName(b->path);
    // Not async: a sink that waits for preroll would take the running pipeline back to PAUSED.
    g_object_set(b->filesink.get(), "location", location.constData(), "async", FALSE, nullptr);

    static int serial = 0;
    const QByteArray binName = "recording" + QByteArray::number(++serial);
    b->bin = gst::Element::sink(
        GST_ELEMENT(g_object_new(kelumo_recording_bin_get_type(), "name", binName.constData(), nullptr)));
    reinterpret_cast<KelumoRecordingBin*>(b->bin.get())->branch = new WeakBranch(b);
    GstBin* bin = GST_BIN(b->bin.get());
    std::vector<GstElement*> chain{b->queue.get()};
    if (decoder && !rateJpeg)
        chain.push_back(decoder.get());
    chain.push_back(b->videorate.get());
    chain.push_back(rateFilter.get());
    if (decoder && rateJpeg)
        chain.push_back(decoder.get());
    if (b->encoder)
        chain.push_back(b->encoder.get());
    chain.push_back(b->muxer.get());
    chain.push_back(b->filesink.get());
    for (GstElement* e : chain)
        gst_bin_add(bin, e);
    for (size_t i = 1; i < chain.size(); ++i)
        if (!gst_element_link(chain[i - 1], chain[i]))
            return fail(tr("视频压缩程序 %1 不能写入 AVI").arg(compressor.name));

    if (b->withAudio) {
        gst::Element convert = gst::makeElement("audioconvert");
        gst::Element resample = gst::makeElement("audioresample");
        gst::Element format = gst::makeElement("capsfilter");
        b->audioQueue = gst::makeElement("queue");
        if (!convert || !resample || !format || !b->audioQueue)
            return fail(tr("缺少 GStreamer 组件 (audioconvert, audioresample)"));
        auto caps =
            gst::Caps::adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", nullptr));
        g_object_set(format.get(), "caps", caps.get(), nullptr);
        g_object_set(b->audioQueue.get(), "max-size-time", guint64(3 * GST_SECOND), "max-size-buffers", 0u,
                     "max-size-bytes", 0u, nullptr);
        gst_bin_add_many(bin, b->mic.get(), convert.get(), resample.get(), format.get(), b->audioQueue.get(),
                         nullptr);
        if (!gst_element_link_many(b->mic.get(), convert.get(), resample.get(), format.get(),
                                   b->audioQueue.get(), b->muxer.get(), nullptr))
            return fail(tr("麦克风的声音格式不能写入 AVI"));
        b->audioEntry = gst::Pad::adopt(gst_element_get_static_pad(b->audioQueue.get(), "sink"));
        addProbe(format.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onFirstSound, b);
        addProbe(b->audioQueue.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onSound, b);
    }
    {
        auto queueSink = gst::Pad::adopt(gst_element_get_static_pad(b->queue.get(), "sink"));
        b->queueSink = gst::Pad::ref(gst_ghost_pad_new("sink", queueSink.get()));
        gst_pad_set_chain_function_full(b->queueSink.get(), chainIntoBranch, holdBranch(b), dropBranch);
        gst_element_add_pad(b->bin.get(), b->queueSink.get());
    }
    addProbe(b->videorate.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onRatedFrame, b);
    if (!b->intraOnly && b->encoder)
        addProbe(b->encoder.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onEncodedFrame, b);
    addProbe(b->filesink.get(), "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSinkEvent, b);

    b->notify = this;

    // Running before it is linked: a branch linked first would hold up the camera.
    const bool running =
        gst_bin_add(GST_BIN(pipeline), b->bin.get()) && gst_element_sync_state_with_parent(b->bin.get());
    QString why;
    bool failed;
    {
        std::lock_guard lock(b->m);
        failed = b->failed;
        why = b->firstError;
    }
    if (!running || failed)
        return fail(why.isEmpty() ? tr("麦克风或视频压缩程序无法启动") : why);

    b->teePad = gst::Pad::adopt(gst_element_request_pad_simple(tee, "src_%u"));
    if (!b->teePad)
        return fail(tr("摄像头的画面无法分出"));
    b->teeProbe =
        gst_pad_add_probe(b->teePad.get(), GST_PAD_PROBE_TYPE_BUFFER, onTeeBuffer, holdBranch(b), dropBranch);
    gst_pad_add_probe(b->teePad.get(), GST_PAD_PROBE_TYPE_BUFFER_LIST, onTeeBufferList, nullptr, nullptr);
    if (GST_PAD_LINK_FAILED(gst_pad_link(b->teePad.get(), b->queueSink.get())))
        return fail(tr("摄像头的画面格式不能录制"));
    // A camera that can send a key frame on request begins the recording sooner.
    if (b->fromKeyframe)
        gst_pad_send_event(b->teePad.get(),
                           gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    return b;
}

// Takes the branch off the pipeline: no more notifications, the tee's pad given back, the
// branch's elements stopped (their threads joined) and removed.
void Recorder::detach(const BranchPtr& b) {
    {
        std::lock_guard lock(b->m);
        b->detached = true;
        b->feeding = false;
        b->notify = nullptr;
        b->cv.notify_all();
    }
    if (b->teePad) {
        if (b->teeProbe) {
            gst_pad_remove_probe(b->teePad.get(), b->teeProbe);
            b->teeProbe = 0;
        }
        if (gst_pad_is_linked(b->teePad.get()))
            gst_pad_unlink(b->teePad.get(), b->queueSink.get());
        gst_element_release_request_pad(b->tee.get(), b->teePad.get());
    }
    if (b->bin) {
        gst_element_set_state(b->bin.get(), GST_STATE_NULL);
        if (GST_OBJECT_PARENT(b->bin.get()) == GST_OBJECT(b->pipeline.get()))
            gst_bin_remove(GST_BIN(b->pipeline.get()), b->bin.get());
    }
}

void Recorder::setPhase(Phase phase) {
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

namespace {
// Sets the stop point to now: the frame being recorded is the last one.
void stopAtNow(RecordingBranch& b) {
    std::lock_guard lock(b.m);
    GstClockTime now = pipelineNow(b.pipeline.get());
    if (!GST_CLOCK_TIME_IS_VALID(now))
        now = GST_CLOCK_TIME_IS_VALID(b.lastVideoEnd) ? b.lastVideoEnd : 0;
    b.setStopAt(now);
}
} // namespace

void Recorder::requestStop() {
    const BranchPtr b = m_branch;
    if (!b || m_phase != Phase::Recording)
        return;
    stopAtNow(*b);
    setPhase(Phase::Ending);
    // The branch wakes checkEnd() once the muxer has written the file; the deadline covers a
    // muxer that never gets there (no frame came, slow media).
    m_deadline.start(kStopWaitMs);
    checkEnd();
}

void Recorder::checkEnd() {
    const BranchPtr b = m_branch;
    if (!b || m_phase != Phase::Ending)
        return;
    bool done;
    {
        std::lock_guard lock(b->m);
        done = b->eosAtSink || b->failed;
    }
    if (done)
        finish(b);
}

void Recorder::stop() {
    const BranchPtr b = m_branch;
    if (!b)
        return;
    if (m_phase == Phase::Recording)
        stopAtNow(*b);
    // An end already under way goes on to its end here.
    waitBlocking(b, kStopWaitMs);
    finish(b);
}

void Recorder::abort(const QString& reason) {
    const BranchPtr b = m_branch;
    if (!b)
        return;
    // A stop in progress stays the user's stop; a failure reported first keeps its own reason.
    if (m_phase == Phase::Recording && m_endReason.isEmpty())
        m_endReason = reason;
    {
        std::lock_guard lock(b->m);
        b->feeding = false;
        b->setStopAt(GST_CLOCK_TIME_IS_VALID(b->lastVideoEnd) ? b->lastVideoEnd : 0);
    }
    // No frame will come any more to carry the stop point: end-of-stream goes in by hand.
    pushEndOfStream(b);
    waitBlocking(b, kAbortWaitMs);
    finish(b);
}

// An error inside the branch (a full disk, the encoder, the microphone), delivered from the
// event loop. The muxer cannot be relied on any more: what the file holds is finished here.
void Recorder::handleError(const QString& reason) {
    if (!m_branch)
        return;
    if (m_phase == Phase::Recording && m_endReason.isEmpty())
        m_endReason = reason;
    finish(m_branch);
}

void Recorder::pushEndOfStream(const BranchPtr& b) {
    bool push;
    {
        std::lock_guard lock(b->m);
        push = !b->eosAtSink && !b->failed && GST_CLOCK_TIME_IS_VALID(b->t0) &&
               GST_STATE(b->bin.get()) == GST_STATE_PLAYING;
    }
    if (!push)
        return;
    // At a moment the tee is not pushing into the branch (at once when it is idle).
    gst_pad_add_probe(
        b->teePad.get(), GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            if (const BranchPtr br = branchOf(data))
                gst_pad_send_event(br->queueSink.get(), gst_event_new_eos());
            return GST_PAD_PROBE_REMOVE;
        },
        holdBranch(b), dropBranch);
    if (b->audioEntry)
        gst_pad_send_event(b->audioEntry.get(), gst_event_new_eos());
}

// Waits on the UI thread, without an event loop, until the muxer has finished the file, the
// branch failed, or ms passed.
bool Recorder::waitBlocking(const BranchPtr& b, int ms) {
    std::unique_lock lock(b->m);
    return b->cv.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return b->eosAtSink || b->failed || b->detached; });
}

namespace {
// A file worth keeping when it could not be finished: the muxer at least wrote its header.
bool startsAsAvi(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.size() > 12 && f.read(4) == "RIFF";
}
} // namespace

// Takes the branch off the pipeline and finishes its file: a playable file with everything
// recorded, or no file at all. Then the result goes out from the event loop.
void Recorder::finish(BranchPtr b) {
    m_deadline.stop();
    m_branch.reset();
    if (b->teeProbe) {
        gst_pad_remove_probe(b->teePad.get(), b->teeProbe);
        b->teeProbe = 0;
    }
    // Unlinked at a moment the tee is not pushing into it (at once when it is idle).
    struct Unlink {
        WeakBranch branch;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto unlink = std::make_shared<Unlink>();
    unlink->branch = b;
    gst_pad_add_probe(
        b->teePad.get(), GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
            auto& u = **static_cast<std::shared_ptr<Unlink>*>(data);
            if (const BranchPtr br = u.branch.lock())
                gst_pad_unlink(pad, br->queueSink.get());
            std::lock_guard lock(u.m);
            u.done = true;
            u.cv.notify_all();
            return GST_PAD_PROBE_REMOVE;
        },
        new std::shared_ptr<Unlink>(unlink),
        [](gpointer p) { delete static_cast<std::shared_ptr<Unlink>*>(p); });
    {
        std::unique_lock lock(unlink->m);
        unlink->cv.wait_for(lock, std::chrono::seconds(1), [&] { return unlink->done; });
    }
    detach(b);

    bool clean;
    bool anyFrame;
    GstClockTime length;
    std::vector<bool> keyframes;
    {
        std::lock_guard lock(b->m);
        clean = b->eosAtSink && !b->failed;
        anyFrame = GST_CLOCK_TIME_IS_VALID(b->t0);
        length = anyFrame && GST_CLOCK_TIME_IS_VALID(b->stopAt) && b->stopAt > b->t0 ? b->stopAt - b->t0 : 0;
        keyframes = b->keyframes;
    }
    Result result;
    result.seconds = double(length) / GST_SECOND;
    result.reason = std::exchange(m_endReason, QString());
    result.endedByItself = !result.reason.isEmpty();
    if (anyFrame) {
        // The muxer truncates the time per frame (66666 for 15); the header gets it rounded.
        avi::Contents contents;
        QString error;
        if (avi::finish(b->path, avi::microSecPerFrame(b->fps), keyframes, &contents, &error)) {
            result.videoFrames = contents.videoFrames;
            result.rebuilt = contents.rebuilt;
            if (contents.videoFrames > 0)
                result.path = b->path;
        } else {
            qCWarning(lcRecord) << "could not finish" << b->path << error;
            if (startsAsAvi(b->path))
                result.path = b->path; // as the muxer left it
        }
    }
    // Nothing recorded: no header-only (or empty) file that players reject.
    if (result.path.isEmpty()) {
        QFile::remove(b->path);
        result.seconds = 0;
    }
    journal::end(b->path);
    m_result = result;
    qCDebug(lcRecord) << "recording finished" << b->path << result.videoFrames << "frames" << result.seconds
                      << "s" << (clean ? "" : "(not closed by the muxer)") << result.reason;
    setPhase(Phase::Idle);
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            emit finished(result);
            if (result.endedByItself)
                emit ended(result.reason, result.path);
        },
        Qt::QueuedConnection);
}

} // namespace kelumo

#include "engine/recorder.h"

#include "engine/avifile.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/logging.h"
#include "engine/recordingbranch.h"
#include "engine/recordingjournal.h"
#include "gstreamer/probes.h"

#include <gst/video/video.h>

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {

using Kind = gst::Failure::Kind;

namespace {
constexpr int kStopWaitMs = 3000;   // stop: first frame, the stop point, the muxer's index
constexpr int kAbortWaitMs = 2000;  // a recording that ended by itself: end-of-stream only
constexpr int kDetachWaitMs = 2000; // the branch's elements stopping (a hanging microphone or disk)
} // namespace

// A recording's file on its way to being finished: handed to the worker thread with what the
// branch knew, and the result it leaves for the UI thread (read once the thread is joined).
struct Recorder::Finishing {
    quint64 serial = 0;
    std::unique_ptr<RecorderFile> file;
    QString chosen;
    QString branchPath;
    int fps = 15;
    bool anyFrame = false;
    bool clean = false;
    std::vector<bool> keyframes;
    Result result;
    std::thread worker;
};

Recorder::Recorder(QObject* parent) : QObject(parent), m_file(std::make_unique<RecorderFile>()) {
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

bool Recorder::isRecording() const {
    return m_branch != nullptr;
}
double Recorder::recordedSeconds() const {
    if (!m_branch)
        return 0;
    std::lock_guard lock(m_branch->m);
    if (!GST_CLOCK_TIME_IS_VALID(m_branch->t0) || !GST_CLOCK_TIME_IS_VALID(m_branch->lastVideoEnd) ||
        m_branch->lastVideoEnd < m_branch->t0)
        return 0;
    return double(m_branch->lastVideoEnd - m_branch->t0) / GST_SECOND;
}
const gst::Failure& Recorder::lastError() const {
    return m_lastError;
}

qint64 Recorder::bytesWritten() const {
    struct stat st {};
    return m_file->isOpen() && ::fstat(m_file->fd(), &st) == 0 ? qint64(st.st_size) : 0;
}
Recorder::Result Recorder::lastResult() const {
    return m_result;
}

bool Recorder::start(GstElement* pipeline, GstElement* tee, const RecordingRequest& request) {
    m_lastError = {};
    if (m_branch || m_finishing || m_detaching) { // the last recording's file is still being finished
        m_lastError = gst::Failure::own(Kind::NotReady, tr("正在录像"), QStringLiteral("already recording"));
        return false;
    }
    if (!pipeline || !tee) {
        m_lastError =
            gst::Failure::own(Kind::NotReady, tr("摄像头没有打开"), QStringLiteral("no camera open"));
        return false;
    }
    m_fileName = request.path;
    m_fps = std::clamp(request.framesPerSecond, 1, 99);
    m_sound = request.sound;
    m_microphone = request.microphone;
    m_compressor = request.compressor;
    const QString path = m_fileName;
    QString noMicReason;
    gst::Device mic;
    if (m_sound) {
        const auto microphones = listMicrophones();
        const int i = pickMicrophone(microphones, m_microphone);
        if (i >= 0)
            mic = microphones[i].device;
        else
            noMicReason = tr("没有找到麦克风");
    }
    // Nothing is created, truncated or removed before the branch is built: the file is opened
    // between building it and linking it to the camera, and removed again if the link fails.
    gst::Failure error;
    m_fileRefused = false;
    m_chosen = path;
    BranchPtr b = attach(pipeline, tee, mic, &error);
    if (!b && mic && !m_fileRefused) {
        // A microphone that is listed but does not start: the picture alone, as with none.
        gst::GStr name(gst_device_get_display_name(mic.get()));
        qCWarning(lcRecord) << "recording without the microphone" << name.get() << ":" << error.describe();
        noMicReason = tr("麦克风 %1 无法启动").arg(QString::fromUtf8(name.get()));
        b = attach(pipeline, tee, gst::Device(), &error);
    }
    if (!b) {
        if (m_file->isOpen()) {
            m_file->discard();
            journal::end(m_file->entry());
            m_file->close();
        }
        m_lastError = error;
        return false;
    }
    m_branch = b;
    m_endReason = {};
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
                                     gst::Failure* error) {
    // What the tee carries is the camera's own format.
    VideoFormat input;
    if (auto pad = gst::Pad::adopt(gst_element_get_static_pad(tee, "sink"))) {
        if (const auto caps = gst::Caps::adopt(gst_pad_get_current_caps(pad.get()))) {
            const GstStructure* s =
                gst_caps_get_size(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
            if (s && gst_structure_has_name(s, "image/jpeg"))
                input.encoding = VideoFormat::Encoding::Jpeg;
            else if (s && gst_structure_has_name(s, "video/x-h264"))
                input.encoding = VideoFormat::Encoding::H264;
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
    b->context = this;
    b->events = this;
    if (buildVideoChain(b, input, compressor, error) && buildSoundChain(b, mic, error) &&
        openFile(b, error) && attachToTee(b, pipeline, tee, error))
        return b;
    detach(b);
    return nullptr;
}

// queue ! [decoder] ! videorate ! rate caps ! [decoder] ! [encoder] ! avimux ! filesink, in the
// branch's own bin, with the bin's sink pad and the probes that keep the frame grid and the file.
bool Recorder::buildVideoChain(const BranchPtr& b, const VideoFormat& input, const Compressor& compressor,
                               gst::Failure* error) {
    auto fail = [&](Kind kind, const QString& message) {
        *error = gst::Failure::own(kind, message);
        return false;
    };
    // The camera's Motion JPEG goes into the file as it comes; anything else is encoded, after
    // decoding what the camera compressed.
    gst::Element decoder;
    if (!compressor.passThrough) {
        QString encoderError;
        b->encoder = makeEncoder(compressor, &encoderError);
        if (!b->encoder)
            return fail(Kind::MissingPlugin, encoderError);
        if (input.encoding != VideoFormat::Encoding::Raw) {
            const QByteArray factory = decoderFor(input);
            decoder = factory.isEmpty() ? gst::Element() : gst::makeElement(factory.constData());
            if (!decoder)
                return fail(Kind::MissingPlugin,
                            factory.isEmpty() ? tr("没有安装 H.264 解码器")
                                              : tr("缺少 GStreamer 组件 (%1)").arg(QLatin1String(factory)));
        }
    }
    b->queue = gst::makeElement("queue");
    b->videorate = gst::makeElement("videorate");
    gst::Element rateFilter = gst::makeElement("capsfilter");
    b->muxer = gst::makeElement("avimux");
    b->filesink = gst::makeElement("fdsink");
    if (!b->queue || !b->videorate || !rateFilter || !b->muxer || !b->filesink)
        return fail(Kind::MissingPlugin, tr("缺少 GStreamer 组件 (queue, videorate, avimux, fdsink)"));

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
    // Not async: a sink that waits for preroll would take the running pipeline back to PAUSED.
    // The file itself is handed over by openFile().
    g_object_set(b->filesink.get(), "async", FALSE, "sync", FALSE, nullptr);

    static int serial = 0;
    const QByteArray binName = "recording" + QByteArray::number(++serial);
    b->bin = makeRecordingBin(binName, b);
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
            return fail(Kind::FormatUnsupported, tr("视频压缩程序 %1 不能写入 AVI").arg(compressor.name));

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

    return true;
}

// microphone ! audioconvert ! audioresample ! S16LE ! queue ! the muxer; nothing without `mic`.
bool Recorder::buildSoundChain(const BranchPtr& b, const gst::Device& mic, gst::Failure* error) {
    auto fail = [&](Kind kind, const QString& message) {
        *error = gst::Failure::own(kind, message);
        return false;
    };
    if (!mic)
        return true;
    b->mic = gst::Element::sink(gst_device_create_element(mic.get(), nullptr));
    if (!b->mic)
        return fail(Kind::CannotOpenDevice, tr("麦克风没有提供音频源"));
    b->withAudio = true;
    GstBin* bin = GST_BIN(b->bin.get());
    gst::Element convert = gst::makeElement("audioconvert");
    gst::Element resample = gst::makeElement("audioresample");
    gst::Element format = gst::makeElement("capsfilter");
    b->audioQueue = gst::makeElement("queue");
    if (!convert || !resample || !format || !b->audioQueue)
        return fail(Kind::MissingPlugin, tr("缺少 GStreamer 组件 (audioconvert, audioresample)"));
    auto caps =
        gst::Caps::adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", nullptr));
    g_object_set(format.get(), "caps", caps.get(), nullptr);
    g_object_set(b->audioQueue.get(), "max-size-time", guint64(3 * GST_SECOND), "max-size-buffers", 0u,
                 "max-size-bytes", 0u, nullptr);
    gst_bin_add_many(bin, b->mic.get(), convert.get(), resample.get(), format.get(), b->audioQueue.get(),
                     nullptr);
    if (!gst_element_link_many(b->mic.get(), convert.get(), resample.get(), format.get(), b->audioQueue.get(),
                               b->muxer.get(), nullptr))
        return fail(Kind::FormatUnsupported, tr("麦克风的声音格式不能写入 AVI"));
    b->audioEntry = gst::Pad::adopt(gst_element_get_static_pad(b->audioQueue.get(), "sink"));
    if (auto out = gst::Pad::adopt(gst_element_get_static_pad(b->audioQueue.get(), "src")))
        if (auto muxerIn = gst::Pad::adopt(gst_pad_get_peer(out.get())))
            gst_pad_add_probe(muxerIn.get(), GST_PAD_PROBE_TYPE_BUFFER, onSoundIntoMuxer, nullptr, nullptr);
    addProbe(format.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onFirstSound, b);
    addProbe(b->audioQueue.get(), "src", GST_PAD_PROBE_TYPE_BUFFER, onSound, b);
    return true;
}

// Opens the recording's file (once per start: a second try reuses it, emptied) and hands it to
// the branch's sink; the journal names it from here on.
bool Recorder::openFile(const BranchPtr& b, gst::Failure* error) {
    if (m_file->isOpen()) {
        m_file->rewind();
    } else {
        if (!m_file->open(m_chosen, error)) {
            m_fileRefused = true;
            return false;
        }
        journal::begin(m_file->entry()); // found and finished at the next start if this run never ends it
    }
    b->path = m_file->writtenAs();
    g_object_set(b->filesink.get(), "fd", m_file->fd(), nullptr);
    return true;
}

// Brings the branch to PLAYING inside the pipeline, and only then links the tee's new pad to it.
bool Recorder::attachToTee(const BranchPtr& b, GstElement* pipeline, GstElement* tee, gst::Failure* error) {
    auto fail = [&](Kind kind, const QString& message) {
        *error = gst::Failure::own(kind, message);
        return false;
    };
    // Running before it is linked: a branch linked first would hold up the camera.
    const bool running =
        gst_bin_add(GST_BIN(pipeline), b->bin.get()) && gst_element_sync_state_with_parent(b->bin.get());
    gst::Failure why;
    bool failed;
    {
        std::lock_guard lock(b->m);
        failed = b->failed;
        why = b->firstError;
    }
    if (failed && !why.isNone()) {
        *error = why;
        return false;
    }
    if (!running || failed)
        return fail(Kind::CannotOpenDevice, tr("麦克风或视频压缩程序无法启动"));

    b->teePad = gst::Pad::adopt(gst_element_request_pad_simple(tee, "src_%u"));
    if (!b->teePad)
        return fail(Kind::BrokenPipeline, tr("摄像头的画面无法分出"));
    b->teeProbe =
        gst_pad_add_probe(b->teePad.get(), GST_PAD_PROBE_TYPE_BUFFER, onTeeBuffer, holdBranch(b), dropBranch);
    gst_pad_add_probe(b->teePad.get(), GST_PAD_PROBE_TYPE_BUFFER_LIST, onTeeBufferList, nullptr, nullptr);
    if (GST_PAD_LINK_FAILED(gst_pad_link(b->teePad.get(), b->queueSink.get())))
        return fail(Kind::FormatUnsupported, tr("摄像头的画面格式不能录制"));
    // A camera that can send a key frame on request begins the recording sooner.
    if (b->fromKeyframe)
        gst_pad_send_event(b->teePad.get(),
                           gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    return true;
}

// Takes the branch off the pipeline: no more notifications, the tee's pad given back, the
// branch's elements stopped (their threads joined) and removed. The stop waits kDetachWaitMs at
// most: elements that hang (a microphone's driver, a disk that does not answer) go on stopping
// on a thread of their own, and that change is returned; null once they are stopped and removed.
std::shared_ptr<gst::StateTransition> Recorder::detach(const BranchPtr& b) {
    {
        std::lock_guard lock(b->m);
        b->detached = true;
        b->feeding = false;
        b->context = nullptr;
        b->events = nullptr;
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
        auto stopping = gst::StateTransition::start(b->bin.get());
        if (!stopping->waitFor(std::chrono::milliseconds(kDetachWaitMs))) {
            qCWarning(lcRecord) << "the recording's elements do not stop within" << kDetachWaitMs << "ms";
            return stopping;
        }
        removeBin(b);
    }
    return nullptr;
}

void Recorder::removeBin(const BranchPtr& b) {
    if (b->bin && GST_OBJECT_PARENT(b->bin.get()) == GST_OBJECT(b->pipeline.get()))
        gst_bin_remove(GST_BIN(b->pipeline.get()), b->bin.get());
}

// The branch's elements stopped after all, later than detach() waited: its file is finished now.
void Recorder::detached(quint64 serial) {
    if (m_detaching && serial == m_detachSerial)
        finishDetached(false);
}

void Recorder::finishDetached(bool waited) {
    const BranchPtr b = std::exchange(m_detaching, nullptr);
    m_detachStop.reset();
    removeBin(b);
    handOver(b, waited);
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

void Recorder::branchSettled(const RecordingBranch& branch) {
    if (m_branch.get() == &branch)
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
    if (b && m_phase == Phase::Recording)
        stopAtNow(*b);
    // An end already under way goes on to its end here.
    if (b) {
        waitBlocking(b, kStopWaitMs);
        finish(b, true);
    }
    if (m_detaching) {
        // The recording's elements hang: they get a last while, else the file stays as it is, its
        // journal entry with it (the next start repairs it), and open: a late write of the stuck
        // sink must never reach whatever file would get its descriptor next.
        if (m_detachStop->waitFor(std::chrono::milliseconds(kStopWaitMs))) {
            finishDetached(true);
        } else {
            qCWarning(lcRecord)
                << "the recording's elements still do not stop: its file is left for the repair"
                << m_file->writtenAs();
            m_detaching.reset();
            m_detachStop.reset();
            static std::vector<std::unique_ptr<RecorderFile>> abandoned; // open until the program ends
            abandoned.push_back(std::exchange(m_file, std::make_unique<RecorderFile>()));
            setPhase(Phase::Idle);
        }
    }
    // The file is finished before returning: the worker is waited for (its own report back
    // finds nothing left to do).
    if (m_finishing)
        completeFinishing(false);
}

void Recorder::abort(const gst::Failure& reason) {
    const BranchPtr b = m_branch;
    if (!b)
        return;
    // A stop in progress stays the user's stop; a failure reported first keeps its own reason.
    if (m_phase == Phase::Recording && m_endReason.isNone())
        m_endReason = reason;
    bool anyFrame;
    {
        std::lock_guard lock(b->m);
        b->feeding = false;
        b->setStopAt(GST_CLOCK_TIME_IS_VALID(b->lastVideoEnd) ? b->lastVideoEnd : 0);
        anyFrame = GST_CLOCK_TIME_IS_VALID(b->t0);
    }
    // No frame will come any more to carry the stop point: end-of-stream goes in by hand.
    pushEndOfStream(b);
    // Before the first frame no end-of-stream goes in and nothing could end the wait (this may
    // run inside the bus dispatch): there is no file to finish, so nothing to wait for.
    if (anyFrame)
        waitBlocking(b, kAbortWaitMs);
    finish(b);
}

// An error inside the branch (a full disk, the encoder, the microphone), delivered from the
// event loop. The muxer cannot be relied on any more: what the file holds is finished here.
void Recorder::branchFailed(const RecordingBranch& branch, const gst::Failure& reason) {
    if (m_branch.get() != &branch)
        return;
    if (m_phase == Phase::Recording && m_endReason.isNone())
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
    gst::whenIdle(b->teePad.get(), [weak = WeakBranch(b)](GstPad*) {
        if (const BranchPtr br = weak.lock())
            gst_pad_send_event(br->queueSink.get(), gst_event_new_eos());
    });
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
bool startsAsAvi(int fd) {
    char head[4];
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size > 12 && ::pread(fd, head, 4, 0) == 4 &&
           std::memcmp(head, "RIFF", 4) == 0;
}
} // namespace

namespace {
// Finishes a recording's file as the branch left it (on the worker thread): the header, the
// index rebuilt when the muxer did not write it, then kept under its name or removed when it
// holds no frame. The flock on the file stays held until it is closed here.
void finishFile(RecorderFile& file, const QString& chosen, const QString& branchPath, int fps, bool anyFrame,
                bool clean, const std::vector<bool>& keyframes, Recorder::Result& result) {
    bool keep = false;
    if (anyFrame) {
        // The muxer truncates the time per frame (66666 for 15); the header gets it rounded.
        avi::Contents contents;
        QString error;
        if (avi::finish(file.fd(), avi::microSecPerFrame(fps), keyframes, &contents, &error)) {
            result.videoFrames = contents.videoFrames;
            result.rebuilt = contents.rebuilt;
            keep = contents.videoFrames > 0;
        } else {
            qCWarning(lcRecord) << "could not finish" << branchPath << error;
            keep = startsAsAvi(file.fd()); // as the muxer left it
        }
    }
    if (keep) {
        gst::Failure error;
        result.path = chosen;
        if (!file.keep(&error)) {
            result.path = file.writtenAs();
            if (result.reason.isNone())
                result.reason = error;
            result.endedByItself = true;
        }
    } else {
        // Nothing recorded: no header-only (or empty) file that players reject, and a file it
        // would have replaced stays as it was.
        file.discard();
        if (file.replaces())
            result.untouched = chosen;
        result.seconds = 0;
    }
    journal::end(file.entry());
    file.close();
    qCDebug(lcRecord) << "recording finished" << branchPath << result.videoFrames << "frames"
                      << result.seconds << "s" << (clean ? "" : "(not closed by the muxer)")
                      << result.reason.describe();
}
} // namespace

// Takes the branch off the pipeline, then hands its file to a worker thread to be finished: a
// playable file with everything recorded, or no file at all. The phase stays Ending until the
// result is back on the UI thread; then it goes out from the event loop.
void Recorder::finish(BranchPtr b, bool waited) {
    m_deadline.stop();
    m_branch.reset();
    if (b->teeProbe) {
        gst_pad_remove_probe(b->teePad.get(), b->teeProbe);
        b->teeProbe = 0;
    }
    // Unlinked at a moment the tee is not pushing into it (at once when it is idle).
    gst::whenIdleWait(
        b->teePad.get(),
        [weak = WeakBranch(b)](GstPad* pad) {
            if (const BranchPtr br = weak.lock())
                gst_pad_unlink(pad, br->queueSink.get());
        },
        std::chrono::seconds(1));
    if (auto stopping = detach(b)) {
        // The sink may still write: the file is the recorder's again only once it has stopped.
        m_detaching = b;
        m_detachStop = stopping;
        if (!waited)
            setPhase(Phase::Ending);
        stopping->whenDoneQueued([self = QPointer<Recorder>(this), serial = ++m_detachSerial] {
            if (self)
                self->detached(serial);
        });
        return;
    }
    handOver(b, waited); // the sink is stopped: the file is the recorder's alone again
}

// Hands the file of a branch taken off the pipeline to the worker thread.
void Recorder::handOver(const BranchPtr& b, bool waited) {
    auto job = std::make_unique<Finishing>();
    GstClockTime length;
    {
        std::lock_guard lock(b->m);
        job->clean = b->eosAtSink && !b->failed;
        job->anyFrame = GST_CLOCK_TIME_IS_VALID(b->t0);
        length =
            job->anyFrame && GST_CLOCK_TIME_IS_VALID(b->stopAt) && b->stopAt > b->t0 ? b->stopAt - b->t0 : 0;
        job->keyframes = b->keyframes;
    }
    job->result.seconds = double(length) / GST_SECOND;
    job->result.reason = std::exchange(m_endReason, gst::Failure());
    job->result.endedByItself = !job->result.reason.isNone();
    job->serial = ++m_finishSerial;
    job->file = std::exchange(m_file, std::make_unique<RecorderFile>());
    job->chosen = m_chosen;
    job->branchPath = b->path;
    job->fps = b->fps;
    if (!waited)
        setPhase(Phase::Ending);
    Finishing* f = job.get();
    m_finishing = std::move(job);
    // The thread only reads and writes what it was handed; the recorder waits for it (stop(),
    // the destructor) before the job goes, so `this` outlives its report.
    f->worker = std::thread([this, f] {
        finishFile(*f->file, f->chosen, f->branchPath, f->fps, f->anyFrame, f->clean, f->keyframes,
                   f->result);
        QMetaObject::invokeMethod(
            this, [this, serial = f->serial] { finishedOnWorker(serial); }, Qt::QueuedConnection);
    });
}

// The worker's report, from the event loop: the result goes out, unless stop() took it already.
void Recorder::finishedOnWorker(quint64 serial) {
    if (!m_finishing || m_finishing->serial != serial)
        return;
    completeFinishing(true);
}

// Joins the worker (done already when it reported) and takes its result: the phase goes back to
// Idle and finished() (then ended()) goes out, at once when this runs from the event loop, else
// from it.
void Recorder::completeFinishing(bool fromEventLoop) {
    const std::unique_ptr<Finishing> f = std::move(m_finishing);
    f->worker.join();
    const Result result = f->result;
    m_result = result;
    setPhase(Phase::Idle);
    auto report = [this, result] {
        emit finished(result);
        if (result.endedByItself)
            emit ended(result.reason, result.path);
    };
    if (fromEventLoop)
        report();
    else
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
}

} // namespace kelumo

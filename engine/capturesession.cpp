#include "engine/capturesession.h"
#include "engine/logging.h"

#include "engine/cameracontrols.h"
#include "engine/framesink.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "gstreamer/errors.h"

#include <QTimer>

#include <optional>

namespace kelumo {

struct CaptureSession::Impl {
    std::optional<gst::Failure> lossToTell; // the camera was lost while the recording's file is finished
    Pipeline::Ptr pipeline;
    std::vector<VideoFormat> formats; // what the connected camera offers
    QString deviceNode;               // the node behind the camera, when its listing names one
    DeviceChoice camera;              // the camera open now
    DeviceChoice cameraChoice;        // the camera the next connection opens
    FormatLookup formatLookup;
    ControlsLookup controlsLookup;
    int connection = 0; // tells a late signal of an earlier pipeline apart
    bool connecting = false;
    State announced = State::NotConnected;
    bool show = false;
    bool previewWanted = true; // someone can see the preview
    FrameSink* sink = nullptr;
    gst::Failure lastError;
    Compressor compressor = passThroughCompressor();

    Recorder recorder; // the recording branch on the pipeline's tee
};

CaptureSession::CaptureSession(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    // GStreamer starts with the first connection, not with the window: loading its registry
    // costs about a sixth of the start-up time, and every camera operation connects first.
    connect(&d->recorder, &Recorder::phaseChanged, this, &CaptureSession::announceState);
    // The recorder delivers these from the event loop already.
    connect(&d->recorder, &Recorder::finished, this, [this](const Recorder::Result& r) {
        emit recordingFinished(r.path, r.reason, r.seconds);
        // The recording's file first, then the camera that went away meanwhile.
        if (auto reason = std::exchange(d->lossToTell, std::nullopt); reason && !isConnected())
            emit cameraLost(*reason);
    });
    connect(&d->recorder, &Recorder::withoutSound, this, &CaptureSession::recordingWithoutSound);
}

CaptureSession::~CaptureSession() {
    // Nobody is told any more: the window may be half gone.
    QObject::disconnect(&d->recorder, nullptr, this, nullptr);
    d->recorder.stop(); // the file gets its index before the camera goes
    d->pipeline.reset();
}

CaptureSession::State CaptureSession::state() const {
    if (d->connecting)
        return State::Connecting;
    if (!isConnected())
        return State::NotConnected;
    switch (d->recorder.phase()) {
    case Recorder::Phase::Recording:
        return State::Recording;
    case Recorder::Phase::Ending:
        return State::Stopping;
    case Recorder::Phase::Idle:
        break;
    }
    return State::Connected;
}

void CaptureSession::announceState() {
    const State now = state();
    if (now == d->announced)
        return;
    d->announced = now;
    emit stateChanged(now);
}

void CaptureSession::setFrameSink(FrameSink* sink) {
    d->sink = sink;
    viewResized();
}

void CaptureSession::viewResized() {
    if (d->pipeline && d->sink)
        d->pipeline->setViewSize(d->sink->frameSize());
}

void CaptureSession::showNothing() {
    if (d->sink)
        d->sink->showFrame(QImage());
}

// The camera went away: back to not connected, then tell the window. Runs from the event loop (a
// queued failure), never inside the pipeline's own calls.
void CaptureSession::lose(const gst::Failure& reason) {
    d->recorder.abort(reason); // normally done already, before the pipeline went down
    d->pipeline.reset();
    d->formats.clear();
    d->show = false;
    showNothing();
    announceState();
    if (d->recorder.phase() == Recorder::Phase::Ending) {
        d->lossToTell = reason; // told once the recording's file is finished
        return;
    }
    emit cameraLost(reason);
}

// The camera failed inside one of the session's calls: reported from the event loop.
void CaptureSession::loseLater(const gst::Failure& reason) {
    const int current = d->connection;
    QTimer::singleShot(0, this, [this, current, reason] {
        if (current == d->connection && d->pipeline)
            lose(reason);
    });
}

bool CaptureSession::connectCamera() {
    if (isConnected())
        return true;
    d->connecting = true;
    announceState();
    const bool ok = openCamera();
    d->connecting = false;
    announceState();
    return ok;
}

bool CaptureSession::openCamera() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // A pipeline that stopped by itself and whose loss is not reported yet: replaced, the
    // stale report is then ignored.
    d->pipeline.reset();
    const auto cameras = listCameras();
    if (cameras.empty()) {
        d->lastError = gst::Failure::own(gst::Failure::Kind::NoCamera, {}, QStringLiteral("no camera found"));
        return false;
    }
    // The chosen camera; the first one when it is not there (unplugged), without a word.
    const CameraDevice& camera = cameras[std::max(0, pickDevice(cameras, d->cameraChoice))];
    auto caps = gst::Caps::adopt(gst_device_get_caps(camera.device.get()));
    std::vector<VideoFormat> formats = formatsFromCaps(caps.get());
    const auto fallback = chooseDefaultFormat(formats);
    auto format = d->formatLookup ? findFormat(formats, d->formatLookup(camera.name)) : std::nullopt;
    if (!format)
        format = fallback;
    if (!format) {
        d->lastError = gst::Failure::own(
            gst::Failure::Kind::FormatUnsupported, {},
            QStringLiteral("the camera \"%1\" offers no format that can be shown").arg(camera.name));
        return false;
    }
    gst::Failure error;
    auto pipeline = Pipeline::create(camera.device.get(), &error);
    if (pipeline) {
        // A recording is finished while the pipeline still runs: the camera failed, and the
        // pipeline goes down once the hooks have seen the message.
        // The hook runs inside the pipeline's bus dispatch: it ends the recording (a bounded
        // wait, no event loop) and reports nothing itself.
        pipeline->addBusHook([this](GstMessage* message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && d->recorder.isRecording()) {
                // The pipeline logs the error when it takes the message: only its summary here.
                d->recorder.abort(gst::Failure::fromMessage(message));
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && d->recorder.isRecording())
                d->recorder.abort(Pipeline::streamEnded());
            return false;
        });
        if (d->sink)
            pipeline->setViewSize(d->sink->frameSize());
        pipeline->setDelivering(d->show);
        pipeline->setPreviewWanted(d->previewWanted);
    }
    bool started = pipeline && pipeline->start(*format, &error);
    if (pipeline && !started && fallback && !(*format == *fallback)) {
        // The format remembered for it no longer starts: the usual one then.
        qCWarning(lcCapture) << "the remembered format does not start:" << error.describe();
        format = fallback;
        started = pipeline->start(*format, &error);
    }
    if (!started) {
        qCWarning(lcCapture) << "cannot open" << camera.name << ":" << error.describe();
        d->lastError = error;
        return false;
    }
    qCInfo(lcCapture) << "camera" << camera.name << camera.key << "open at" << format->width << "x"
                      << format->height << format->pixelFormatText() << format->fpsText() << "fps";
    if (d->controlsLookup) {
        const ControlValues kept = d->controlsLookup({camera.name, camera.key});
        if (!kept.empty()) {
            if (auto controls = openCameraControls(pipeline->source(), camera.key))
                applyRemembered(*controls, kept);
            else
                qCInfo(lcCapture) << "the camera offers no controls now: the kept ones are skipped";
        }
    }

    const int connection = ++d->connection;
    connect(pipeline.get(), &Pipeline::frameReady, this, [this](const QImage& frame) {
        if (d->show && d->sink)
            d->sink->showFrame(frame);
    });
    // Queued: the pipeline is released here, which must not happen inside its own signal.
    connect(
        pipeline.get(), &Pipeline::failed, this,
        [this, connection](const gst::Failure& reason) {
            if (connection == d->connection && d->pipeline)
                lose(reason);
        },
        Qt::QueuedConnection);
    d->pipeline = std::move(pipeline);
    d->formats = std::move(formats);
    d->deviceNode = camera.key;
    d->camera = {camera.name, camera.key};
    d->lastError = {};
    return true;
}

void CaptureSession::disconnectCamera() {
    if (isRecording())
        return;
    ++d->connection; // a late failure of this pipeline is not reported
    d->pipeline.reset();
    d->formats.clear();
    d->camera = {};
    d->show = false;
    showNothing();
    announceState();
}

void CaptureSession::setCameraChoice(const DeviceChoice& camera) {
    d->cameraChoice = camera;
}

void CaptureSession::setControlsLookup(ControlsLookup lookup) {
    d->controlsLookup = std::move(lookup);
}

void CaptureSession::setFormatLookup(FormatLookup lookup) {
    d->formatLookup = std::move(lookup);
}

DeviceChoice CaptureSession::currentCamera() const {
    return isConnected() ? d->camera : DeviceChoice{};
}

QString CaptureSession::currentFormatText() const {
    return isConnected() ? formatText(d->pipeline->format()) : QString();
}

bool CaptureSession::isConnected() const {
    return d->pipeline && d->pipeline->isRunning();
}

void CaptureSession::setShowVideo(bool on) {
    if (on && !d->pipeline && !connectCamera())
        return;
    d->show = on;
    if (d->pipeline)
        d->pipeline->setDelivering(on);
    if (!on)
        showNothing();
}

QRect CaptureSession::videoRect() const {
    if (!isConnected())
        return {};
    const VideoFormat& f = d->pipeline->format();
    return QRect(0, 0, f.width, f.height); // right = width - 1, bottom = height - 1
}

int CaptureSession::connection() const {
    return d->connection;
}

const std::vector<VideoFormat>& CaptureSession::formats() const {
    return d->formats;
}

VideoFormat CaptureSession::format() const {
    return d->pipeline ? d->pipeline->format() : VideoFormat();
}

CaptureSession::FormatChange CaptureSession::changeFormat(const VideoFormat& format) {
    if (state() != State::Connected || format == d->pipeline->format())
        return FormatChange::Kept;
    gst::Failure error;
    if (d->pipeline->changeFormat(format, &error))
        return FormatChange::Changed;
    // The reason is the camera's or GStreamer's, in English: for the log. The window words it.
    qCWarning(lcCapture) << "the camera refused" << formatText(format) << ":" << error.describe();
    d->lastError = error;
    if (d->pipeline->isRunning())
        return FormatChange::Refused;
    // Not even the previous format came back: the camera is gone.
    loseLater(
        gst::Failure::own(error.kind, tr("无法切换到所选的视频格式,原来的格式也无法恢复"), error.detail));
    return FormatChange::Lost;
}

void CaptureSession::setPreviewWanted(bool wanted) {
    d->previewWanted = wanted;
    if (d->pipeline)
        d->pipeline->setPreviewWanted(wanted);
}

qint64 CaptureSession::recordingBytes() const {
    return d->recorder.bytesWritten();
}

QString CaptureSession::untouchedFile() const {
    return d->recorder.lastResult().untouched;
}

std::unique_ptr<CameraControls> CaptureSession::openControls() const {
    if (!isConnected())
        return nullptr;
    auto controls = openCameraControls(d->pipeline->source(), d->deviceNode);
    if (!controls || controls->read().empty())
        return nullptr;
    return controls;
}

Compressor CaptureSession::compressor() const {
    return d->compressor;
}

void CaptureSession::setCompressor(const Compressor& compressor) {
    d->compressor = compressor;
}

bool CaptureSession::startRecording(const RecordingRequest& request) {
    if (state() != State::Connected) {
        d->lastError = gst::Failure::own(gst::Failure::Kind::NotReady,
                                         isRecording() ? tr("正在录像") : tr("摄像头没有打开"));
        return false;
    }
    if (!d->recorder.start(d->pipeline->pipeline(), d->pipeline->tee(), request)) {
        d->lastError = d->recorder.lastError();
        return false;
    }
    return true;
}

void CaptureSession::stopRecording() {
    d->recorder.requestStop();
}

void CaptureSession::finishRecording() {
    d->recorder.stop();
}

bool CaptureSession::isRecording() const {
    return d->recorder.isRecording();
}

const gst::Failure& CaptureSession::lastError() const {
    return d->lastError;
}

Pipeline* CaptureSession::pipeline() const {
    return d->pipeline.get();
}

} // namespace kelumo

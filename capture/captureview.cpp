#include "capture/captureview.h"
#include "engine/logging.h"

#include "capture/compressiondialog.h"
#include "capture/controlsdialog.h"
#include "capture/formatdialog.h"
#include "engine/devices.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "gstreamer/errors.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace kelumo {

struct CaptureView::Impl {
    std::unique_ptr<Pipeline> pipeline;
    std::vector<VideoFormat> formats; // what the connected camera offers
    QString deviceNode;               // the node behind the camera, when its listing names one
    DeviceChoice camera;              // the camera open now
    DeviceChoice cameraChoice;        // the camera the next connection opens
    FormatLookup formatLookup;
    int connection = 0; // tells a late signal of an earlier pipeline apart
    bool connecting = false;
    Session announced = Session::NotConnected;
    QImage frame; // the frame on screen
    bool frameUnpainted = false;
    bool show = false;
    quint64 painted = 0;
    QString lastError;
    QPointer<QWidget> watchedWindow; // the top-level window whose minimising is followed

    Recorder recorder; // the recording settings and the recording branch on the pipeline's tee

    // The camera went away: back to not connected, then tell the window. Runs from the event
    // loop (a queued failure), never inside the pipeline's own calls.
    void lose(CaptureView* view, const QString& reason) {
        recorder.abort(reason); // normally done already, before the pipeline went down
        pipeline.reset();
        formats.clear();
        frame = QImage();
        show = false;
        view->update();
        view->announceSession();
        emit view->cameraLost(reason);
    }
    // The camera failed inside one of the view's calls: reported from the event loop.
    void loseLater(CaptureView* view, const QString& reason) {
        const int current = connection;
        QTimer::singleShot(0, view, [this, view, current, reason] {
            if (current == connection && pipeline)
                lose(view, reason);
        });
    }
};

CaptureView::CaptureView(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>()) {
    // GStreamer starts with the first connection, not with the window: loading its registry
    // costs about a sixth of the start-up time, and every camera operation connects first.
    // paintEvent() covers every pixel (frame or black); nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&d->recorder, &Recorder::phaseChanged, this, &CaptureView::announceSession);
    // The recorder delivers these from the event loop already.
    connect(&d->recorder, &Recorder::finished, this,
            [this](const Recorder::Result& r) { emit recordingFinished(r.path, r.reason, r.seconds); });
    connect(&d->recorder, &Recorder::withoutSound, this, &CaptureView::recordingWithoutSound);
}

CaptureView::~CaptureView() {
    // Nobody is told any more: the window may be half gone.
    QObject::disconnect(&d->recorder, nullptr, this, nullptr);
    d->recorder.stop(); // the file gets its index before the camera goes
    d->pipeline.reset();
}

CaptureView::Session CaptureView::session() const {
    if (d->connecting)
        return Session::Connecting;
    if (!isConnected())
        return Session::NotConnected;
    switch (d->recorder.phase()) {
    case Recorder::Phase::Recording:
        return Session::Recording;
    case Recorder::Phase::Ending:
        return Session::Stopping;
    case Recorder::Phase::Idle:
        break;
    }
    return Session::Connected;
}

void CaptureView::announceSession() {
    const Session now = session();
    if (now == d->announced)
        return;
    d->announced = now;
    emit sessionChanged(now);
}

bool CaptureView::connectDriver() {
    if (isConnected())
        return true;
    d->connecting = true;
    announceSession();
    const bool ok = openCamera();
    d->connecting = false;
    announceSession();
    return ok;
}

bool CaptureView::openCamera() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // A pipeline that stopped by itself and whose loss is not reported yet: replaced, the
    // stale report is then ignored.
    d->pipeline.reset();
    const auto cameras = listCameras();
    if (cameras.empty()) {
        d->lastError = QStringLiteral("no camera found");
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
        d->lastError =
            QStringLiteral("the camera \"%1\" offers no format that can be shown").arg(camera.name);
        return false;
    }
    QString error;
    auto pipeline = Pipeline::create(camera.device.get(), &error);
    if (pipeline) {
        // A recording is finished while the pipeline still runs: the camera failed, and the
        // pipeline goes down once the hooks have seen the message.
        // The hook runs inside the pipeline's bus dispatch: it ends the recording (a bounded
        // wait, no event loop) and reports nothing itself.
        pipeline->addBusHook([this](GstMessage* message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && d->recorder.isRecording()) {
                // The pipeline logs the error when it takes the message: only its summary here.
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const gst::GErr owned(error);
                d->recorder.abort(errorSummary(owned.get()));
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && d->recorder.isRecording())
                d->recorder.abort(tr("摄像头停止发送画面"));
            return false;
        });
        pipeline->setViewSize(size());
        pipeline->setDelivering(d->show);
        pipeline->setPreviewWanted(isVisible() && !window()->isMinimized());
    }
    bool started = pipeline && pipeline->start(*format, &error);
    if (pipeline && !started && fallback && !(*format == *fallback)) {
        // The format remembered for it no longer starts: the usual one then.
        qCWarning(lcCapture) << "the remembered format does not start:" << error;
        format = fallback;
        started = pipeline->start(*format, &error);
    }
    if (!started) {
        qCWarning(lcCapture) << "cannot open" << camera.name << ":" << error;
        d->lastError = error;
        return false;
    }
    qCInfo(lcCapture) << "camera" << camera.name << camera.key << "open at" << format->width << "x"
                      << format->height << format->pixelFormatText() << format->fpsText() << "fps";

    const int connection = ++d->connection;
    connect(pipeline.get(), &Pipeline::frameReady, this, [this](const QImage& frame) {
        if (!d->show)
            return;
        d->frame = frame;
        d->frameUnpainted = true;
        update();
    });
    // Queued: the pipeline is released here, which must not happen inside its own signal.
    connect(
        pipeline.get(), &Pipeline::failed, this,
        [this, connection](const QString& reason) {
            if (connection == d->connection && d->pipeline)
                d->lose(this, reason);
        },
        Qt::QueuedConnection);
    d->pipeline = std::move(pipeline);
    d->formats = std::move(formats);
    d->deviceNode = camera.key;
    d->camera = {camera.name, camera.key};
    d->lastError.clear();
    return true;
}

void CaptureView::disconnectDriver() {
    if (isRecording())
        return;
    ++d->connection; // a late failure of this pipeline is not reported
    d->pipeline.reset();
    d->formats.clear();
    d->camera = {};
    d->frame = QImage();
    d->show = false;
    update();
    announceSession();
}

void CaptureView::setCameraChoice(const DeviceChoice& camera) {
    d->cameraChoice = camera;
}

void CaptureView::setFormatLookup(FormatLookup lookup) {
    d->formatLookup = std::move(lookup);
}

DeviceChoice CaptureView::currentCamera() const {
    return isConnected() ? d->camera : DeviceChoice{};
}

QString CaptureView::currentFormatText() const {
    return isConnected() ? formatText(d->pipeline->format()) : QString();
}

void CaptureView::setMicrophoneChoice(const DeviceChoice& microphone, bool sound) {
    d->recorder.setMicrophone(microphone, sound);
}

bool CaptureView::isConnected() const {
    return d->pipeline && d->pipeline->isRunning();
}

void CaptureView::setShowVideo(bool on) {
    if (on && !d->pipeline && !connectDriver())
        return;
    d->show = on;
    if (d->pipeline)
        d->pipeline->setDelivering(on);
    if (!on) {
        d->frame = QImage();
        update();
    }
}

bool CaptureView::showVideo() const {
    return d->show;
}

QRect CaptureView::GetVideoSize() const {
    if (!isConnected())
        return {};
    const VideoFormat& f = d->pipeline->format();
    return QRect(0, 0, f.width, f.height); // right = width - 1, bottom = height - 1
}

bool CaptureView::DoConfigureFormat(FormatChange* outcome) {
    FormatChange ignored;
    FormatChange& result = outcome ? *outcome : ignored;
    result = FormatChange::Kept;
    if (session() != Session::Connected || d->formats.size() < 2)
        return false;
    const int connection = d->connection;
    FormatDialog dialog(d->formats, d->pipeline->format(), this);
    const int answer = dialog.run();
    // The camera may have gone while the dialog was open.
    if (answer != QDialog::Accepted || connection != d->connection || session() != Session::Connected)
        return true;
    const auto chosen = dialog.selectedFormat();
    if (!chosen || *chosen == d->pipeline->format())
        return true;
    QString error;
    if (d->pipeline->changeFormat(*chosen, &error)) {
        result = FormatChange::Changed;
        return true;
    }
    // The reason is the camera's or GStreamer's, in English: for the log. The window words it.
    qCWarning(lcCapture) << "the camera refused" << formatText(*chosen) << ":" << error;
    if (d->pipeline->isRunning()) {
        result = FormatChange::Refused;
        return true;
    }
    result = FormatChange::Lost;
    d->loseLater(this, tr("无法切换到所选的视频格式,原来的格式也无法恢复"));
    return true;
}

bool CaptureView::DoConfigureSource() {
    if (session() != Session::Connected)
        return false;
    // The controls hold their own reference to the source (or the device node's descriptor), so
    // they stay valid if the camera goes while the dialog is open.
    auto controls = openCameraControls(d->pipeline->source(), d->deviceNode);
    if (!controls || controls->read().empty())
        return false;
    ControlsDialog dialog(*controls, this);
    dialog.run();
    return true;
}

bool CaptureView::DoConfigureCompression() {
    if (session() != Session::Connected)
        return false;
    if (const auto chosen =
            CompressionDialog::choose(d->recorder.compressor(), d->pipeline->format().isJpeg(), this))
        d->recorder.setCompressor(*chosen);
    return true;
}

void CaptureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (d->frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), d->frame);
    if (std::exchange(d->frameUnpainted, false)) {
        ++d->painted;
        emit framePainted();
    }
}

QImage CaptureView::grabDisplayed() const {
    if (width() < 1 || height() < 1)
        return {};
    // Painted the way paintEvent paints, so the pixels are the ones on screen.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    if (d->frame.isNull())
        painter.fillRect(image.rect(), Qt::black);
    else
        painter.drawImage(image.rect(), d->frame);
    return image;
}

void CaptureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (d->pipeline)
        d->pipeline->setViewSize(event->size());
}

void CaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this && d->watchedWindow != window()) {
        if (d->watchedWindow)
            d->watchedWindow->removeEventFilter(this);
        d->watchedWindow = window();
        d->watchedWindow->installEventFilter(this);
    }
    updatePreviewWanted();
}

void CaptureView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updatePreviewWanted();
}

bool CaptureView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == d->watchedWindow && event->type() == QEvent::WindowStateChange)
        updatePreviewWanted();
    return QWidget::eventFilter(watched, event);
}

void CaptureView::updatePreviewWanted() {
    if (d->pipeline)
        d->pipeline->setPreviewWanted(isVisible() && !window()->isMinimized());
}

void CaptureView::setRecordFileName(const QString& path) {
    d->recorder.setFileName(path);
}

QString CaptureView::recordFileName() const {
    return d->recorder.fileName();
}

void CaptureView::setRecordFrameRate(int fps) {
    d->recorder.setFrameRate(fps); // clamped into 1..99 there
}

int CaptureView::recordFrameRate() const {
    return d->recorder.frameRate();
}

void CaptureView::setRecordAudio(bool on) {
    d->recorder.setAudio(on);
}

bool CaptureView::recordAudio() const {
    return d->recorder.audio();
}

bool CaptureView::StartRecord() {
    if (session() != Session::Connected) {
        d->lastError = isRecording() ? tr("正在录像") : tr("摄像头没有打开");
        return false;
    }
    if (!d->recorder.start(d->pipeline->pipeline(), d->pipeline->tee())) {
        d->lastError = d->recorder.lastError();
        return false;
    }
    return true;
}

void CaptureView::StopRecord() {
    d->recorder.requestStop();
}

void CaptureView::finishRecording() {
    d->recorder.stop();
}

bool CaptureView::isRecording() const {
    return d->recorder.isRecording();
}

QString CaptureView::lastError() const {
    return d->lastError;
}

QString CaptureView::untouchedFile() const {
    return d->recorder.lastResult().untouched;
}

quint64 CaptureView::framesPainted() const {
    return d->painted;
}

Pipeline* CaptureView::pipeline() const {
    return d->pipeline.get();
}

} // namespace kelumo

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/controls.h"
#include "capture/captureview.h"
#include "capture/compressiondialog.h"
#include "capture/controlsdialog.h"
#include "capture/formatdialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/frameratedialog.h"
#include "dialogs/settingsdialog.h"
#include "engine/capturesession.h"
#include "engine/devices.h"
#include "engine/pipeline.h"
#include "engine/remembercontrols.h"
#include "photo/cropoutput.h"
#include "photo/jpegwriter.h"
#include "photo/shuttersound.h"
#include "settings/options.h"
#include "settings/statefile.h"
#include "shell/errordisplay.h"
#include "shell/prompts.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

using namespace kelumo;

namespace {
constexpr int kStartRecordingIcon = 3;
constexpr int kStopRecordingIcon = 8;

QIcon toolIcon(int index) {
    static const char* const names[] = {"camera", "photo", "picture", "play", "tools",
                                        "info",   "exit",  "arrow",   "stop"};
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(names[index])));
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      m_shutter(std::make_unique<ShutterSound>()), m_session(std::make_unique<CaptureSession>()) {
    ui->setupUi(this);
    showSession(*m_session, *ui->videoPreview);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(668, 372);

    m_videoSettingsMenu = new QMenu(this);
    m_videoSettingsMenu->setObjectName(QStringLiteral("videoSettingsMenu"));
    m_videoSettingsMenu->addAction(ui->chooseFormatAction);
    m_videoSettingsMenu->addAction(ui->adjustPictureAction);
    m_videoSettingsMenu->addSeparator();
    // Filled each time it opens: cameras come and go.
    m_cameraMenu = m_videoSettingsMenu->addMenu(tr("选择摄像头"));
    m_cameraMenu->setObjectName(QStringLiteral("cameraMenu"));
    ui->videoSettingsButton->setDropDownMenu(m_videoSettingsMenu);
    m_recordingSettingsMenu = new QMenu(this);
    m_recordingSettingsMenu->setObjectName(QStringLiteral("recordingSettingsMenu"));
    m_recordingSettingsMenu->addAction(ui->chooseCompressionAction);
    m_recordingSettingsMenu->addAction(ui->chooseFrameRateAction);
    m_recordingSettingsMenu->addSeparator();
    m_microphoneMenu = m_recordingSettingsMenu->addMenu(tr("选择麦克风"));
    m_microphoneMenu->setObjectName(QStringLiteral("microphoneMenu"));
    ui->recordingSettingsButton->setDropDownMenu(m_recordingSettingsMenu);
    ui->cropSizeList->setItemDelegate(new FixedRowDelegate(12, ui->cropSizeList));

    // The next connection opens the camera chosen last, in the format last chosen for it, with
    // the picture controls the user set for it.
    m_session->setFormatLookup([](const QString& camera) { return remembered::rememberedFormat(camera); });
    m_session->setControlsLookup([](const DeviceChoice& camera) {
        return remembered::rememberedControls({camera.name, camera.key});
    });

    connectHandlers();
    updateUi();
}

MainWindow::~MainWindow() {
    if (m_busyCursor)
        QGuiApplication::restoreOverrideCursor();
}

void MainWindow::connectHandlers() {
    connect(ui->openCameraButton, &QToolButton::clicked, this, guarded(this, &MainWindow::openCamera));
    connect(ui->recordButton, &QToolButton::clicked, this, guarded(this, &MainWindow::toggleRecording));
    connect(ui->takePhotoButton, &QToolButton::clicked, this, guarded(this, &MainWindow::takePhoto));
    connect(ui->settingsButton, &QToolButton::clicked, this, guarded(this, &MainWindow::showSettings));
    connect(ui->aboutButton, &QToolButton::clicked, this, guarded(this, &MainWindow::showAbout));
    connect(ui->quitButton, &QToolButton::clicked, this, guarded(this, &MainWindow::quit));
    connect(ui->chooseFormatAction, &QAction::triggered, this, guarded(this, &MainWindow::chooseFormat));
    connect(ui->adjustPictureAction, &QAction::triggered, this, guarded(this, &MainWindow::adjustPicture));
    connect(ui->chooseCompressionAction, &QAction::triggered, this,
            guarded(this, &MainWindow::chooseCompression));
    connect(ui->chooseFrameRateAction, &QAction::triggered, this,
            guarded(this, &MainWindow::chooseFrameRate));
    connect(m_cameraMenu, &QMenu::aboutToShow, this, guarded(this, &MainWindow::fillCameraMenu));
    connect(m_microphoneMenu, &QMenu::aboutToShow, this, guarded(this, &MainWindow::fillMicrophoneMenu));
    connect(ui->cropSizeList, &QComboBox::currentIndexChanged, this,
            guarded(this, &MainWindow::cropSizeChanged));
    connect(ui->photoView, &ImageControl::mouseDown, this, guarded(this, &MainWindow::onPhotoPressed));
    connect(ui->photoView, &ImageControl::mouseMove, this, guarded(this, &MainWindow::onPhotoDragged));
    connect(ui->photoView, &ImageControl::mouseUp, this, guarded(this, &MainWindow::onPhotoReleased));
    connect(ui->photoView, &ImageControl::nudged, this, guarded(this, &MainWindow::onPhotoNudged));
    connect(ui->cropButton, &QToolButton::clicked, this, guarded(this, &MainWindow::cropPhoto));
    connect(ui->savePhotoButton, &QToolButton::clicked, this, guarded(this, &MainWindow::savePhoto));
    connect(ui->copyPhotoButton, &QToolButton::clicked, this, guarded(this, &MainWindow::copyPhoto));

    // The session's state maps onto the window at once; what the session reports comes queued, so
    // a message box shown for it never has the camera's code beneath it.
    CaptureSession* session = m_session.get();
    connect(session, &CaptureSession::stateChanged, this, &MainWindow::updateUi);
    connect(session, &CaptureSession::cameraLost, this, guarded(this, &MainWindow::onCameraLost),
            Qt::QueuedConnection);
    connect(session, &CaptureSession::recordingFinished, this,
            guarded(this, &MainWindow::onRecordingFinished), Qt::QueuedConnection);
    connect(&m_cameraReturn, &CameraReturn::cameraBack, this, guarded(this, &MainWindow::onCameraBack),
            Qt::QueuedConnection);
    connect(&m_meter, &RecordingMeter::textChanged, this, &MainWindow::showReadout);
    connect(session, &CaptureSession::recordingWithoutSound, this,
            guarded(this, &MainWindow::onRecordingWithoutSound), Qt::QueuedConnection);
}

// The one place where the capture session shows on the window: enabled buttons, the record
// button's caption and picture, the busy cursor, the blinking status and the preview's title with
// the camera's picture size. Run at construction, at every change of the session's state and
// after a camera dialog (the size may change while the state does not).
void MainWindow::updateUi() {
    using Session = CaptureSession::State;
    const Session session = m_session->state();
    const bool live = session == Session::Connected;
    const bool recording = session == Session::Recording || session == Session::Stopping;
    ui->takePhotoButton->setEnabled(live);
    ui->videoSettingsButton->setEnabled(live);
    ui->recordingSettingsButton->setEnabled(live);
    ui->recordButton->setEnabled(live || session == Session::Recording);
    ui->openCameraButton->setEnabled(session == Session::NotConnected);

    ui->recordButton->setText(recording ? tr("停止录像") : tr("开始录像"));
    ui->recordButton->setIcon(toolIcon(recording ? kStopRecordingIcon : kStartRecordingIcon));
    const QString recordingState = recording ? tr("正在录像") : tr("未在录像");
    ui->recordButton->setAccessibleDescription(recordingState);
    ui->statusPane->setBlinking(recording);
    if (session != Session::Recording && m_meter.isRunning())
        m_meter.stop();
    if (recording != m_busyCursor) {
        m_busyCursor = recording;
        if (recording)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
    const QRect r = m_session->videoRect();
    if (r.isNull()) {
        ui->videoPreviewBox->setTitle(tr("视频预览"));
        ui->videoPreview->setAccessibleName(tr("视频预览"));
    } else {
        ui->videoPreviewBox->setTitle(tr("视频预览 (%1x%2)").arg(r.right() + 1).arg(r.bottom() + 1));
        ui->videoPreview->setAccessibleName(
            tr("视频预览, %1 x %2 像素").arg(r.right() + 1).arg(r.bottom() + 1));
    }
}

// ---- Start-up and settings ----

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Centre on the desktop the first time.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - frameGeometry().center() + pos());
    runGuarded([this] { onFirstShow(); });
}

void MainWindow::onFirstShow() {
    repaint(); // shown before the settings are read and the camera opens; no input runs here
    loadSettings();
    if (m_autoOpen)
        openCamera(); // the click action: runs whatever the button's enabled state
}

void MainWindow::loadSettings() {
    QComboBox* list = ui->cropSizeList;
    // Refilling the list is not the user's choice: the change handler must not run.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItem(crop::defaultSizeLabel());
    list->setCurrentIndex(0);
    const options::Loaded loaded = options::load();
    m_autoOpen = loaded.autoOpen;
    m_frameRate = loaded.frameRate;
    list->addItems(loaded.cropSizes);
    // The default entry reads longer in English ("144*176 (default)"): the list grows to show it
    // whole, as far as the crop button allows. Longer custom sizes drop down in full anyway.
    QStyleOptionComboBox option;
    option.initFrom(list);
    const QRect field =
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    const int missing = list->fontMetrics().horizontalAdvance(list->itemText(0)) + 4 - field.width();
    const int room = ui->cropButton->x() - list->x() - 4;
    if (missing > 0)
        list->resize(std::min(list->width() + missing, room), list->height());
}

// ---- Camera ----

void MainWindow::openCamera() {
    ui->statusPane->setMessage(tr("正在连接摄像头，请稍等..."));
    ui->statusPane->repaint(); // painted before the wait; no input runs meanwhile
    CaptureSession* session = m_session.get();
    const remembered::Device camera = remembered::chosenCamera();
    session->setCameraChoice({camera.name, camera.node});
    if (!session->connectCamera()) {
        prompts::messageBox(tr("无法打开视频设备，请确认已正确连接"), tr("错误信息"), prompts::Kind::Error);
        ui->statusPane->setMessage(tr("摄像头启动失败,请确认已正确连接!"));
        return;
    }
    m_cameraReturn.forget(); // a camera is open again: no lost one to wait for
    m_cameraInUse = session->currentCamera();
    session->setShowVideo(true);
    ui->statusPane->setMessage(tr("摄像头已成功启动..."));
    // The buttons and the preview's title follow the session (updateUi).
}

// The camera lost earlier is plugged in again while the window is still not connected: it is
// opened again without a click. A recording the loss ended is not started again.
void MainWindow::onCameraBack(const DeviceChoice& camera) {
    CaptureSession* session = m_session.get();
    if (session->state() != CaptureSession::State::NotConnected) {
        m_cameraReturn.forget();
        return;
    }
    session->setCameraChoice(camera);
    if (!session->connectCamera() || session->currentCamera().key != camera.key)
        return; // not ready yet: the next time it comes back, it is tried again
    m_cameraReturn.forget();
    m_cameraInUse = session->currentCamera();
    session->setShowVideo(true);
    ui->statusPane->setMessage(tr("摄像头已重新连接..."));
}

void MainWindow::chooseFormat() {
    CaptureSession* session = m_session.get();
    CaptureSession::FormatChange change = CaptureSession::FormatChange::Kept;
    if (!runFormatDialog(*session, this, &change)) {
        prompts::informationDialog(tr("该摄像头不支持视频格式选择."));
        return;
    }
    switch (change) {
    case CaptureSession::FormatChange::Kept:
        updateUi();
        break;
    case CaptureSession::FormatChange::Changed:
        updateUi();
        // The user's choice is kept for this camera: the next connection starts in it while the
        // camera offers it.
        remembered::rememberFormat(session->currentCamera().name, session->currentFormatText());
        break;
    case CaptureSession::FormatChange::Refused:
        // The preview and the caption stay as they were.
        prompts::informationDialog(tr("摄像头不接受所选的视频格式,仍使用原来的格式."));
        break;
    case CaptureSession::FormatChange::Lost:
        // The window goes to not connected as the camera's loss is reported (the status says why).
        prompts::informationDialog(tr("摄像头不接受所选的视频格式,原来的格式也无法恢复,摄像头已关闭."));
        break;
    }
}

// "选择摄像头": every camera present, the one in use checked.
void MainWindow::fillCameraMenu() {
    m_cameraMenu->clear();
    const std::vector<CameraDevice> cameras = listCameras();
    if (cameras.empty()) {
        m_cameraMenu->addAction(tr("没有找到摄像头"))->setEnabled(false);
        return;
    }
    DeviceChoice current = m_session->currentCamera();
    if (current.name.isEmpty()) {
        const remembered::Device saved = remembered::chosenCamera();
        current = {saved.name, saved.node};
    }
    const int checked = pickDevice(cameras, current);
    for (int i = 0; i < int(cameras.size()); ++i) {
        QAction* item = m_cameraMenu->addAction(cameras[i].name);
        item->setCheckable(true);
        item->setChecked(i == checked);
        const DeviceChoice camera{cameras[i].name, cameras[i].key};
        connect(item, &QAction::triggered, this,
                [this, camera] { runGuarded([&] { selectCamera(camera); }); });
    }
}

void MainWindow::selectCamera(const DeviceChoice& camera) {
    remembered::rememberCamera({camera.name, camera.key});
    if (camera.name != m_cameraInUse.name || camera.key != m_cameraInUse.key)
        m_cameraReturn.forget(); // the user has left the lost camera for another one
    CaptureSession* session = m_session.get();
    const DeviceChoice current = session->currentCamera();
    if (session->state() != CaptureSession::State::Connected ||
        (current.name == camera.name && current.key == camera.key))
        return;
    session->disconnectCamera();
    openCamera();
}

// "选择麦克风": every microphone present and "不录制声音", the one in use checked.
void MainWindow::fillMicrophoneMenu() {
    m_microphoneMenu->clear();
    const std::vector<MicrophoneDevice> microphones = listMicrophones();
    const remembered::Device saved = remembered::chosenMicrophone();
    const bool sound = remembered::recordSound();
    const int checked = sound ? pickMicrophone(microphones, {saved.name, saved.node}) : -1;
    for (int i = 0; i < int(microphones.size()); ++i) {
        QAction* item = m_microphoneMenu->addAction(microphones[i].name);
        item->setCheckable(true);
        item->setChecked(i == checked);
        const remembered::Device microphone{microphones[i].name, microphones[i].key};
        connect(item, &QAction::triggered, this,
                [microphone] { runGuarded([&] { remembered::rememberMicrophone(microphone, true); }); });
    }
    if (!microphones.empty())
        m_microphoneMenu->addSeparator();
    QAction* none = m_microphoneMenu->addAction(tr("不录制声音"));
    none->setObjectName(QStringLiteral("noSoundAction"));
    none->setCheckable(true);
    none->setChecked(!sound);
    connect(none, &QAction::triggered, this,
            [saved] { runGuarded([&] { remembered::rememberMicrophone(saved, false); }); });
}

void MainWindow::adjustPicture() {
    bool accepted = false;
    if (!runControlsDialog(*m_session, this, &accepted)) {
        prompts::informationDialog(tr("该摄像头不支持视频源设置."));
        return;
    }
    updateUi();
    // Accepted: what differs from the camera's defaults is kept for this camera (defaults: nothing).
    if (accepted && m_session->isConnected())
        if (const auto controls = m_session->openControls())
            remembered::rememberControls({m_session->currentCamera().name, m_session->currentCamera().key},
                                         changedFromDefaults(controls->read()));
}

void MainWindow::onCameraLost(const gst::Failure& reason) {
    // A recording in progress has been finished by the session; recordingFinished told about it.
    QString text = tr("摄像头已断开连接,请重新开启摄像头");
    if (!reason.userText.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason.userText);
    ui->statusPane->setMessage(text);
    // Plugged in again, the same camera comes back by itself (onCameraBack).
    if (!m_cameraInUse.name.isEmpty())
        m_cameraReturn.cameraLost(m_cameraInUse);
}

// ---- Recording ----

bool MainWindow::isRecording() const {
    return m_session->isRecording();
}

void MainWindow::toggleRecording() {
    CaptureSession* session = m_session.get();
    switch (session->state()) {
    case CaptureSession::State::Recording:
        // The file is finished on a later turn of the event loop; onRecordingFinished tells.
        session->stopRecording();
        return;
    case CaptureSession::State::Connected:
        break;
    default:
        return; // no camera, or a stop under way: nothing to start or stop
    }

    const QString path =
        prompts::saveFileName(QStringLiteral("AVI(*.avi)"), QStringLiteral("avi"), prompts::Folder::Video);
    if (path.isEmpty())
        return;
    if (session->state() != CaptureSession::State::Connected) {
        // The camera went while the dialog was open (the status says so already).
        prompts::messageBox(tr("无法开始录像: 摄像头没有打开"), tr("错误信息"), prompts::Kind::Error);
        return;
    }
    ui->statusPane->setMessage(tr("录像中..."));
    ui->statusPane->repaint();
    const remembered::Device microphone = remembered::chosenMicrophone();
    // A hand-edited rate outside 1..99 is clamped by the recording (never a division by zero).
    const RecordingRequest request{path,
                                   m_frameRate,
                                   remembered::recordSound(),
                                   {microphone.name, microphone.node},
                                   session->compressor()};
    if (!session->startRecording(request)) {
        // Never claim to record when nothing is recorded: back to idle at once, and say why.
        ui->statusPane->setMessage(tr("录像启动失败"));
        prompts::messageBox(tr("无法开始录像: %1").arg(session->lastError().userText), tr("错误信息"),
                            prompts::Kind::Error);
        return;
    }
    startReadout(request);
}

// The readout beside the status: time, size, the camera's rate when it strays from the file's,
// and a warning when the disk is about to fill. It runs while the recording does (updateUi stops it).
void MainWindow::startReadout(const RecordingRequest& request) {
    CaptureSession* session = m_session.get();
    const VideoFormat format = session->format();
    RecordingMeter::Source source;
    source.bytesWritten = [session] { return session->recordingBytes(); };
    source.framesDelivered = [session] {
        return session->pipeline() ? session->pipeline()->framesDelivered() : 0;
    };
    source.folder = QFileInfo(request.path).absolutePath();
    source.fileFps = std::clamp(request.framesPerSecond, 1, 99);
    source.estimatedBytesPerSecond =
        estimatedBytesPerSecond(format.width, format.height, source.fileFps,
                                request.compressor.key == QLatin1String("raw"), request.sound);
    m_meter.start(source);
}

void MainWindow::showReadout(const QString& text) {
    ui->recordingReadout->setText(text);
    ui->recordingReadout->setVisible(!text.isEmpty()); // takes no room when not recording
}

void MainWindow::onRecordingFinished(const QString& path, const gst::Failure& failure, double seconds) {
    // Nothing recorded over an existing file: that file is still there, as it was.
    const QString untouched = m_session->untouchedFile();
    const QString kept = untouched.isEmpty() ? QString() : tr(",原有文件 %1 保持不变").arg(untouched);
    if (failure.isNone()) {
        ui->statusPane->setMessage(path.isEmpty() ? tr("录像结束,没有录下画面,未保存文件") + kept
                                                  : tr("录像结束,保存为文件: ") + path);
        return;
    }
    // It ended by itself: the user is told at once what the file holds.
    const QString& reason = failure.userText;
    const QString text = path.isEmpty() ? tr("录像已中止(%1),没有录下画面,未保存文件").arg(reason) + kept
                                        : tr("录像已中止(%1),已保存为文件: %2 (%3 秒)")
                                              .arg(reason, path, QString::number(seconds, 'f', 1));
    ui->statusPane->setMessage(text);
    // Every such end is a failure (the camera went, the disk is full): the error icon.
    prompts::messageBox(text, tr("录像"), prompts::Kind::Error);
}

void MainWindow::onRecordingWithoutSound(const QString& reason) {
    prompts::notice(tr("无法打开麦克风,本次录像没有声音 (%1)").arg(reason), tr("录像"));
}

void MainWindow::chooseCompression() {
    if (!runCompressionDialog(*m_session, this))
        prompts::informationDialog(tr("该摄像头不支持视频压缩设置."));
}

void MainWindow::chooseFrameRate() {
    FrameRateDialog dialog(this);
    if (prompts::runDialog(dialog) == QDialog::Accepted)
        loadSettings();
}

// ---- Dialogs and exit ----

void MainWindow::showSettings() {
    SettingsDialog dialog(this);
    if (prompts::runDialog(dialog) == QDialog::Accepted)
        loadSettings();
}

void MainWindow::showAbout() {
    AboutDialog dialog(this);
    prompts::runDialog(dialog);
}

void MainWindow::quit() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A recording is finished before the window goes, so its file keeps its index.
    m_session->finishRecording();
    event->accept();
}

void MainWindow::comeForward() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// ---- Photo ----

void MainWindow::takePhoto() {
    m_shutter->play();
    const QRect r = ui->videoPreview->rect();
    m_snapshot = ui->videoPreview->grabDisplayed();
    try {
        if (m_snapshot.isNull() || m_snapshot.size() != r.size())
            throw Error(QStringLiteral("no picture"));
        m_cropCenterX = ui->photoView->width() / 2;
        m_cropCenterY = ui->photoView->height() / 2;
        ui->photoView->resize(r.size());
        showCropFrame(ui->photoView, ui->cropSizeList->currentText(), m_snapshot, m_cropCenterX,
                      m_cropCenterY);
        ui->cropButton->setEnabled(true);
        ui->cropSizeList->setEnabled(true);
    } catch (const std::exception&) {
        prompts::messageBox(tr("get image错误"), tr("错误信息"), prompts::Kind::Error);
    }
    ui->photoTabs->setCurrentWidget(ui->cropTab);
}

void MainWindow::showCropFrame(ImageControl* image, const QString& sizeText, const QImage& source,
                               std::int32_t centerX, std::int32_t centerY) {
    image->setImage(source); // the clean picture, so exactly one outline is ever shown
    crop::parseSize(sizeText, m_cropWidth, m_cropHeight);
    m_cropRect = crop::rectAround(centerX, centerY, m_cropWidth, m_cropHeight);
    image->setAccessibleDescription(tr("裁剪框位置: 左 %1, 上 %2, 宽 %3, 高 %4")
                                        .arg(m_cropRect.left)
                                        .arg(m_cropRect.top)
                                        .arg(m_cropRect.width())
                                        .arg(m_cropRect.height()));
    image->setImage(crop::drawCropFrame(source, m_cropRect));
}

void MainWindow::onPhotoPressed(Qt::MouseButton, int x, int y) {
    if (!m_cropRect.contains(x, y))
        return;
    m_dragging = true;
    m_pressX = x;
    m_pressY = y;
    m_pressCenterX = m_cropCenterX;
    m_pressCenterY = m_cropCenterY;
}

void MainWindow::onPhotoDragged(int x, int y) {
    if (!m_dragging)
        return;
    // Every move starts again from the centre at the press: no drift, no accumulated clamping.
    m_cropCenterX = crop::clampCentre(m_pressCenterX, x - m_pressX, m_cropWidth, ui->photoView->width());
    m_cropCenterY = crop::clampCentre(m_pressCenterY, y - m_pressY, m_cropHeight, ui->photoView->height());
    showCropFrame(ui->photoView, ui->cropSizeList->currentText(), m_snapshot, m_cropCenterX, m_cropCenterY);
}

void MainWindow::onPhotoNudged(int dx, int dy) {
    // The arrow keys move the frame as a drag of (dx, dy) from where it is: the same clamp.
    // Not during a mouse drag, and not before there is a photo to frame.
    if (m_dragging || m_snapshot.isNull())
        return;
    m_cropCenterX = crop::clampCentre(m_cropCenterX, dx, m_cropWidth, ui->photoView->width());
    m_cropCenterY = crop::clampCentre(m_cropCenterY, dy, m_cropHeight, ui->photoView->height());
    showCropFrame(ui->photoView, ui->cropSizeList->currentText(), m_snapshot, m_cropCenterX, m_cropCenterY);
}

void MainWindow::onPhotoReleased(Qt::MouseButton, int, int) {
    m_dragging = false;
}

void MainWindow::cropSizeChanged() {
    showCropFrame(ui->photoView, ui->cropSizeList->currentText(), m_snapshot, m_cropCenterX, m_cropCenterY);
}

void MainWindow::cropPhoto() {
    const QImage cut = crop::cutOut(ui->photoView->image(), m_cropRect);
    ui->croppedPhotoView->resize(m_cropRect.width(), m_cropRect.height());
    ui->croppedPhotoView->move(crop::centredIn(ui->croppedPhotoFrame->size(), ui->croppedPhotoView->size()));
    ui->croppedPhotoView->setImage(cut);
    ui->savePhotoButton->setEnabled(true);
    ui->copyPhotoButton->setEnabled(true);
    ui->photoTabs->setCurrentWidget(ui->photoPreviewTab);
}

void MainWindow::savePhoto() {
    const QImage& photo = ui->croppedPhotoView->image();
    if (photo.isNull())
        throw Error(tr("裁剪区域为空,无法保存照片"));
    // Encoded before the dialog, as the photo stands now; a failure carries libjpeg's reason.
    const QByteArray jpeg = encodeJpegChecked(photo);
    const QString path =
        prompts::saveFileName(QStringLiteral("JPG(*.jpg)"), QStringLiteral("jpg"), prompts::Folder::Photo);
    if (path.isEmpty())
        return;
    writeFileAtomically(path, jpeg);
}

void MainWindow::copyPhoto() {
    if (ui->croppedPhotoView->image().isNull())
        throw Error(tr("裁剪区域为空,无法复制到剪贴板"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw Error(QStringLiteral("Cannot open clipboard"));
    clipboard->setImage(ui->croppedPhotoView->image());
    prompts::messageBox(tr("已成功复制到剪贴板"), tr("复制"), prompts::Kind::Information);
}

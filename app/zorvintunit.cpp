#include "app/zorvintunit.h"
#include "ui_zorvintunit.h"

#include "app/controls.h"
#include "capture/captureview.h"
#include "capture/compressiondialog.h"
#include "capture/controlsdialog.h"
#include "capture/formatdialog.h"
#include "dialogs/imagesettings.h"
#include "dialogs/imagevideosetting.h"
#include "dialogs/infowinc.h"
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

using namespace kelumo;

namespace {
constexpr int kIdleImageIndex = 3;
constexpr int kRecordingImageIndex = 8;

QIcon imageListIcon(int index) {
    static const char* const names[] = {"camera", "photo", "picture", "play", "tools",
                                        "info",   "exit",  "arrow",   "stop"};
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(names[index])));
}
} // namespace

Tzorvint_win::Tzorvint_win(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Tzorvint_win>()),
      m_shutter(std::make_unique<ShutterSound>()), m_session(std::make_unique<CaptureSession>()) {
    ui->setupUi(this);
    showSession(*m_session, *ui->ImageEnVideoView1);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(668, 372);

    m_popupMenu2 = new QMenu(this);
    m_popupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_popupMenu2->addAction(ui->MenuItem1);
    m_popupMenu2->addAction(ui->MenuItem2);
    m_popupMenu2->addSeparator();
    // Filled each time it opens: cameras come and go.
    m_cameraMenu = m_popupMenu2->addMenu(tr("选择摄像头"));
    m_cameraMenu->setObjectName(QStringLiteral("CameraMenu"));
    ui->Btnformat->setDropDownMenu(m_popupMenu2);
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_popupMenu1->addAction(ui->N1);
    m_popupMenu1->addAction(ui->N2);
    m_popupMenu1->addSeparator();
    m_microphoneMenu = m_popupMenu1->addMenu(tr("选择麦克风"));
    m_microphoneMenu->setObjectName(QStringLiteral("MicrophoneMenu"));
    ui->Btnrar->setDropDownMenu(m_popupMenu1);
    ui->RzComboBox1->setItemDelegate(new FixedRowDelegate(12, ui->RzComboBox1));

    // The next connection opens the camera chosen last, in the format last chosen for it, with
    // the picture controls the user set for it.
    m_session->setFormatLookup([](const QString& camera) { return remembered::rememberedFormat(camera); });
    m_session->setControlsLookup([](const DeviceChoice& camera) {
        return remembered::rememberedControls({camera.name, camera.key});
    });

    connectHandlers();
    updateUi();
}

Tzorvint_win::~Tzorvint_win() {
    if (m_busyCursor)
        QGuiApplication::restoreOverrideCursor();
}

void Tzorvint_win::connectHandlers() {
    connect(ui->Btngo, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtngoClick));
    connect(ui->Btnavi, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnaviClick));
    connect(ui->Btnpicture, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnpictureClick));
    connect(ui->ToolButton1, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::ToolButton1Click));
    connect(ui->ToolButton4, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::ToolButton4Click));
    connect(ui->ToolButton5, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::ToolButton5Click));
    connect(ui->MenuItem1, &QAction::triggered, this, guarded(this, &Tzorvint_win::MenuItem1Click));
    connect(ui->MenuItem2, &QAction::triggered, this, guarded(this, &Tzorvint_win::MenuItem2Click));
    connect(ui->N1, &QAction::triggered, this, guarded(this, &Tzorvint_win::N1Click));
    connect(ui->N2, &QAction::triggered, this, guarded(this, &Tzorvint_win::N2Click));
    connect(m_cameraMenu, &QMenu::aboutToShow, this, guarded(this, &Tzorvint_win::CameraMenuPopup));
    connect(m_microphoneMenu, &QMenu::aboutToShow, this, guarded(this, &Tzorvint_win::MicrophoneMenuPopup));
    connect(ui->RzComboBox1, &QComboBox::currentIndexChanged, this,
            guarded(this, &Tzorvint_win::RzComboBox1Change));
    connect(ui->Image1, &ImageControl::mouseDown, this, guarded(this, &Tzorvint_win::Image1MouseDown));
    connect(ui->Image1, &ImageControl::mouseMove, this, guarded(this, &Tzorvint_win::Image1MouseMove));
    connect(ui->Image1, &ImageControl::mouseUp, this, guarded(this, &Tzorvint_win::Image1MouseUp));
    connect(ui->Image1, &ImageControl::nudged, this, guarded(this, &Tzorvint_win::Image1Nudged));
    connect(ui->Btncut, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtncutClick));
    connect(ui->BtnSave, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnSaveClick));
    connect(ui->BtnClip, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnClipClick));

    // The session's state maps onto the window at once; what the session reports comes queued, so
    // a message box shown for it never has the camera's code beneath it.
    CaptureSession* session = m_session.get();
    connect(session, &CaptureSession::stateChanged, this, &Tzorvint_win::updateUi);
    connect(session, &CaptureSession::cameraLost, this, guarded(this, &Tzorvint_win::onCameraLost),
            Qt::QueuedConnection);
    connect(session, &CaptureSession::recordingFinished, this,
            guarded(this, &Tzorvint_win::onRecordingFinished), Qt::QueuedConnection);
    connect(&m_cameraReturn, &CameraReturn::cameraBack, this, guarded(this, &Tzorvint_win::onCameraBack),
            Qt::QueuedConnection);
    connect(&m_meter, &RecordingMeter::textChanged, this, &Tzorvint_win::showReadout);
    connect(session, &CaptureSession::recordingWithoutSound, this,
            guarded(this, &Tzorvint_win::onRecordingWithoutSound), Qt::QueuedConnection);
}

// The one place where the capture session shows on the window: enabled buttons, the record
// button's caption and picture, the busy cursor, the blinking status and the preview's title with
// the camera's picture size. Run at construction, at every change of the session's state and
// after a camera dialog (the size may change while the state does not).
void Tzorvint_win::updateUi() {
    using Session = CaptureSession::State;
    const Session session = m_session->state();
    const bool live = session == Session::Connected;
    const bool recording = session == Session::Recording || session == Session::Stopping;
    ui->Btnpicture->setEnabled(live);
    ui->Btnformat->setEnabled(live);
    ui->Btnrar->setEnabled(live);
    ui->Btnavi->setEnabled(live || session == Session::Recording);
    ui->Btngo->setEnabled(session == Session::NotConnected);

    ui->Btnavi->setText(recording ? tr("停止录像") : tr("开始录像"));
    ui->Btnavi->setIcon(imageListIcon(recording ? kRecordingImageIndex : kIdleImageIndex));
    const QString recordingState = recording ? tr("正在录像") : tr("未在录像");
    ui->Btnavi->setAccessibleDescription(recordingState);
    ui->RzStatusPane2->setBlinking(recording);
    if (session != Session::Recording && m_meter.isRunning())
        m_meter.stop();
    if (recording != m_busyCursor) {
        m_busyCursor = recording;
        if (recording)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
    const QRect r = m_session->GetVideoSize();
    if (r.isNull()) {
        ui->RzGroupBox1->setTitle(tr("视频预览"));
        ui->ImageEnVideoView1->setAccessibleName(tr("视频预览"));
    } else {
        ui->RzGroupBox1->setTitle(tr("视频预览 (%1x%2)").arg(r.right() + 1).arg(r.bottom() + 1));
        ui->ImageEnVideoView1->setAccessibleName(
            tr("视频预览, %1 x %2 像素").arg(r.right() + 1).arg(r.bottom() + 1));
    }
}

// ---- Start-up and settings ----

void Tzorvint_win::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Centre on the desktop the first time.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - frameGeometry().center() + pos());
    runGuarded([this] { FormShow(); });
}

void Tzorvint_win::FormShow() {
    repaint(); // shown before the settings are read and the camera opens; no input runs here
    LoadSettings();
    if (AutoOpen)
        BtngoClick(); // the click action: runs whatever the button's enabled state
}

void Tzorvint_win::LoadSettings() {
    QComboBox* list = ui->RzComboBox1;
    // Refilling the list is not the user's choice: the change handler must not run.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItem(crop::defaultSizeLabel());
    list->setCurrentIndex(0);
    const options::Loaded loaded = options::load();
    AutoOpen = loaded.autoOpen;
    FrameRate = loaded.frameRate;
    list->addItems(loaded.cropSizes);
}

// ---- Camera ----

void Tzorvint_win::BtngoClick() {
    ui->RzStatusPane2->setMessage(tr("正在连接摄像头，请稍等..."));
    ui->RzStatusPane2->repaint(); // painted before the wait; no input runs meanwhile
    CaptureSession* session = m_session.get();
    const remembered::Device camera = remembered::chosenCamera();
    session->setCameraChoice({camera.name, camera.node});
    if (!session->connectDriver()) {
        prompts::messageBox(tr("无法打开视频设备，请确认已正确连接"), tr("错误信息"), prompts::Kind::Error);
        ui->RzStatusPane2->setMessage(tr("摄像头启动失败,请确认已正确连接!"));
        return;
    }
    m_cameraReturn.forget(); // a camera is open again: no lost one to wait for
    m_cameraInUse = session->currentCamera();
    session->setShowVideo(true);
    ui->RzStatusPane2->setMessage(tr("摄像头已成功启动..."));
    // The buttons and the preview's title follow the session (updateUi).
}

// The camera lost earlier is plugged in again while the window is still not connected: it is
// opened again without a click. A recording the loss ended is not started again.
void Tzorvint_win::onCameraBack(const DeviceChoice& camera) {
    CaptureSession* session = m_session.get();
    if (session->state() != CaptureSession::State::NotConnected) {
        m_cameraReturn.forget();
        return;
    }
    session->setCameraChoice(camera);
    if (!session->connectDriver() || session->currentCamera().key != camera.key)
        return; // not ready yet: the next time it comes back, it is tried again
    m_cameraReturn.forget();
    m_cameraInUse = session->currentCamera();
    session->setShowVideo(true);
    ui->RzStatusPane2->setMessage(tr("摄像头已重新连接..."));
}

void Tzorvint_win::MenuItem1Click() {
    CaptureSession* session = m_session.get();
    CaptureSession::FormatChange change = CaptureSession::FormatChange::Kept;
    if (!DoConfigureFormat(*session, this, &change)) {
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
void Tzorvint_win::CameraMenuPopup() {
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
                [this, camera] { runGuarded([&] { SelectCamera(camera); }); });
    }
}

void Tzorvint_win::SelectCamera(const DeviceChoice& camera) {
    remembered::rememberCamera({camera.name, camera.key});
    if (camera.name != m_cameraInUse.name || camera.key != m_cameraInUse.key)
        m_cameraReturn.forget(); // the user has left the lost camera for another one
    CaptureSession* session = m_session.get();
    const DeviceChoice current = session->currentCamera();
    if (session->state() != CaptureSession::State::Connected ||
        (current.name == camera.name && current.key == camera.key))
        return;
    session->disconnectDriver();
    BtngoClick();
}

// "选择麦克风": every microphone present and "不录制声音", the one in use checked.
void Tzorvint_win::MicrophoneMenuPopup() {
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
    none->setObjectName(QStringLiteral("NoSound"));
    none->setCheckable(true);
    none->setChecked(!sound);
    connect(none, &QAction::triggered, this,
            [saved] { runGuarded([&] { remembered::rememberMicrophone(saved, false); }); });
}

void Tzorvint_win::MenuItem2Click() {
    bool accepted = false;
    if (!DoConfigureSource(*m_session, this, &accepted)) {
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

void Tzorvint_win::onCameraLost(const QString& reason) {
    // A recording in progress has been finished by the session; recordingFinished told about it.
    QString text = tr("摄像头已断开连接,请重新开启摄像头");
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    ui->RzStatusPane2->setMessage(text);
    // Plugged in again, the same camera comes back by itself (onCameraBack).
    if (!m_cameraInUse.name.isEmpty())
        m_cameraReturn.cameraLost(m_cameraInUse);
}

// ---- Recording ----

bool Tzorvint_win::isRecording() const {
    return m_session->isRecording();
}

void Tzorvint_win::BtnaviClick() {
    CaptureSession* session = m_session.get();
    switch (session->state()) {
    case CaptureSession::State::Recording:
        // The file is finished on a later turn of the event loop; onRecordingFinished tells.
        session->StopRecord();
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
    ui->RzStatusPane2->setMessage(tr("录像中..."));
    ui->RzStatusPane2->repaint();
    const remembered::Device microphone = remembered::chosenMicrophone();
    // A hand-edited rate outside 1..99 is clamped by the recording (never a division by zero).
    const RecordingRequest request{path,
                                   FrameRate,
                                   remembered::recordSound(),
                                   {microphone.name, microphone.node},
                                   session->compressor()};
    if (!session->StartRecord(request)) {
        // Never claim to record when nothing is recorded: back to idle at once, and say why.
        ui->RzStatusPane2->setMessage(tr("录像启动失败"));
        prompts::messageBox(tr("无法开始录像: %1").arg(session->lastError()), tr("错误信息"),
                            prompts::Kind::Error);
        return;
    }
    startReadout(request);
}

// The readout beside the status: time, size, the camera's rate when it strays from the file's,
// and a warning when the disk is about to fill. It runs while the recording does (updateUi stops it).
void Tzorvint_win::startReadout(const RecordingRequest& request) {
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

void Tzorvint_win::showReadout(const QString& text) {
    ui->RecordingReadout->setText(text);
    ui->RecordingReadout->setVisible(!text.isEmpty()); // takes no room when not recording
}

void Tzorvint_win::onRecordingFinished(const QString& path, const QString& reason, double seconds) {
    // Nothing recorded over an existing file: that file is still there, as it was.
    const QString untouched = m_session->untouchedFile();
    const QString kept = untouched.isEmpty() ? QString() : tr(",原有文件 %1 保持不变").arg(untouched);
    if (reason.isEmpty()) {
        ui->RzStatusPane2->setMessage(path.isEmpty() ? tr("录像结束,没有录下画面,未保存文件") + kept
                                                     : tr("录像结束,保存为文件: ") + path);
        return;
    }
    // It ended by itself: the user is told at once what the file holds.
    const QString text = path.isEmpty() ? tr("录像已中止(%1),没有录下画面,未保存文件").arg(reason) + kept
                                        : tr("录像已中止(%1),已保存为文件: %2 (%3 秒)")
                                              .arg(reason, path, QString::number(seconds, 'f', 1));
    ui->RzStatusPane2->setMessage(text);
    // Every such end is a failure (the camera went, the disk is full): the error icon.
    prompts::messageBox(text, tr("录像"), prompts::Kind::Error);
}

void Tzorvint_win::onRecordingWithoutSound(const QString& reason) {
    prompts::notice(tr("无法打开麦克风,本次录像没有声音 (%1)").arg(reason), tr("录像"));
}

void Tzorvint_win::N1Click() {
    if (!DoConfigureCompression(*m_session, this))
        prompts::informationDialog(tr("该摄像头不支持视频压缩设置."));
}

void Tzorvint_win::N2Click() {
    TVideosetting_win dialog(this);
    if (prompts::runDialog(dialog) == QDialog::Accepted)
        LoadSettings();
}

// ---- Dialogs and exit ----

void Tzorvint_win::ToolButton1Click() {
    TSetting_win dialog(this);
    if (prompts::runDialog(dialog) == QDialog::Accepted)
        LoadSettings();
}

void Tzorvint_win::ToolButton4Click() {
    Tinfo_win dialog(this);
    prompts::runDialog(dialog);
}

void Tzorvint_win::ToolButton5Click() {
    close();
}

void Tzorvint_win::closeEvent(QCloseEvent* event) {
    // A recording is finished before the window goes, so its file keeps its index.
    m_session->finishRecording();
    event->accept();
}

void Tzorvint_win::comeForward() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// ---- Photo ----

void Tzorvint_win::BtnpictureClick() {
    m_shutter->play();
    const QRect r = ui->ImageEnVideoView1->rect();
    Snapshot = ui->ImageEnVideoView1->grabDisplayed();
    try {
        if (Snapshot.isNull() || Snapshot.size() != r.size())
            throw Error(QStringLiteral("no picture"));
        CropCenterX = ui->Image1->width() / 2;
        CropCenterY = ui->Image1->height() / 2;
        ui->Image1->resize(r.size());
        DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
        ui->Btncut->setEnabled(true);
        ui->RzComboBox1->setEnabled(true);
    } catch (const std::exception&) {
        prompts::messageBox(tr("get image错误"), tr("错误信息"), prompts::Kind::Error);
    }
    ui->RzPageControl1->setCurrentWidget(ui->TabSheet1);
}

void Tzorvint_win::DrawCropFrame(ImageControl* image, const QString& sizeText, const QImage& source,
                                 std::int32_t centerX, std::int32_t centerY) {
    image->setImage(source); // the clean picture, so exactly one outline is ever shown
    crop::parseSize(sizeText, CropWidth, CropHeight);
    CropRect = crop::rectAround(centerX, centerY, CropWidth, CropHeight);
    image->setAccessibleDescription(tr("裁剪框位置: 左 %1, 上 %2, 宽 %3, 高 %4")
                                        .arg(CropRect.left)
                                        .arg(CropRect.top)
                                        .arg(CropRect.width())
                                        .arg(CropRect.height()));
    image->setImage(crop::drawCropFrame(source, CropRect));
}

void Tzorvint_win::Image1MouseDown(Qt::MouseButton, int x, int y) {
    if (!CropRect.contains(x, y))
        return;
    Dragging = true;
    PressX = x;
    PressY = y;
    PressCenterX = CropCenterX;
    PressCenterY = CropCenterY;
}

void Tzorvint_win::Image1MouseMove(int x, int y) {
    if (!Dragging)
        return;
    // Every move starts again from the centre at the press: no drift, no accumulated clamping.
    CropCenterX = crop::clampCentre(PressCenterX, x - PressX, CropWidth, ui->Image1->width());
    CropCenterY = crop::clampCentre(PressCenterY, y - PressY, CropHeight, ui->Image1->height());
    DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
}

void Tzorvint_win::Image1Nudged(int dx, int dy) {
    // The arrow keys move the frame as a drag of (dx, dy) from where it is: the same clamp.
    // Not during a mouse drag, and not before there is a photo to frame.
    if (Dragging || Snapshot.isNull())
        return;
    CropCenterX = crop::clampCentre(CropCenterX, dx, CropWidth, ui->Image1->width());
    CropCenterY = crop::clampCentre(CropCenterY, dy, CropHeight, ui->Image1->height());
    DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
}

void Tzorvint_win::Image1MouseUp(Qt::MouseButton, int, int) {
    Dragging = false;
}

void Tzorvint_win::RzComboBox1Change() {
    DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
}

void Tzorvint_win::BtncutClick() {
    const QImage cut = crop::cutOut(ui->Image1->image(), CropRect);
    ui->Image2->resize(CropRect.width(), CropRect.height());
    ui->Image2->move(crop::centredIn(ui->RzPanel10->size(), ui->Image2->size()));
    ui->Image2->setImage(cut);
    ui->BtnSave->setEnabled(true);
    ui->BtnClip->setEnabled(true);
    ui->RzPageControl1->setCurrentWidget(ui->TabSheet2);
}

void Tzorvint_win::BtnSaveClick() {
    const QImage& photo = ui->Image2->image();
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

void Tzorvint_win::BtnClipClick() {
    if (ui->Image2->image().isNull())
        throw Error(tr("裁剪区域为空,无法复制到剪贴板"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw Error(QStringLiteral("Cannot open clipboard"));
    clipboard->setImage(ui->Image2->image());
    prompts::messageBox(tr("已成功复制到剪贴板"), tr("复制"), prompts::Kind::Information);
}

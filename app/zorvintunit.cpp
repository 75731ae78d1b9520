#include "app/zorvintunit.h"
#include "ui_zorvintunit.h"

#include "app/controls.h"
#include "app/errordisplay.h"
#include "app/prompts.h"
#include "capture/captureview.h"
#include "capture/recordingjournal.h"
#include "dialogs/imagesettings.h"
#include "dialogs/imagevideosetting.h"
#include "dialogs/infowinc.h"
#include "photo/cropoutput.h"
#include "photo/jpegwriter.h"
#include "photo/shuttersound.h"
#include "settings/options.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

using namespace kelumo;

namespace {
const QString kErrorCaption = QStringLiteral("错误信息");
constexpr int kIdleImageIndex = 3;
constexpr int kRecordingImageIndex = 8;

QIcon imageListIcon(int index)
{
    static const char* const names[] = {"camera", "photo", "picture", "play", "tools",
                                        "info",   "exit",  "arrow",   "stop"};
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(names[index])));
}
} // namespace

Tzorvint_win::Tzorvint_win(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Tzorvint_win>()), m_shutter(std::make_unique<ShutterSound>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(668, 372);

    m_popupMenu2 = new QMenu(this);
    m_popupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_popupMenu2->addAction(ui->MenuItem1);
    m_popupMenu2->addAction(ui->MenuItem2);
    ui->Btnformat->setDropDownMenu(m_popupMenu2);
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_popupMenu1->addAction(ui->N1);
    m_popupMenu1->addAction(ui->N2);
    ui->Btnrar->setDropDownMenu(m_popupMenu1);

    connectHandlers();
}

Tzorvint_win::~Tzorvint_win() = default;

void Tzorvint_win::connectHandlers()
{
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
    connect(ui->RzComboBox1, &QComboBox::currentIndexChanged, this,
            guarded(this, &Tzorvint_win::RzComboBox1Change));
    connect(ui->Image1, &ImageControl::mouseDown, this, guarded(this, &Tzorvint_win::Image1MouseDown));
    connect(ui->Image1, &ImageControl::mouseMove, this, guarded(this, &Tzorvint_win::Image1MouseMove));
    connect(ui->Image1, &ImageControl::mouseUp, this, guarded(this, &Tzorvint_win::Image1MouseUp));
    connect(ui->Btncut, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtncutClick));
    connect(ui->BtnSave, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnSaveClick));
    connect(ui->BtnClip, &QToolButton::clicked, this, guarded(this, &Tzorvint_win::BtnClipClick));

    CaptureView* view = ui->ImageEnVideoView1;
    connect(view, &CaptureView::cameraLost, this, guarded(this, &Tzorvint_win::onCameraLost));
    connect(view, &CaptureView::recordingEnded, this, guarded(this, &Tzorvint_win::onRecordingEnded));
    connect(view, &CaptureView::recordingWithoutSound, this, guarded(this, &Tzorvint_win::onRecordingWithoutSound));
}

// ---- Start-up and settings ----

void Tzorvint_win::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Centre on the desktop the first time.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - frameGeometry().center() + pos());
    runGuarded([this] { FormShow(); });
}

void Tzorvint_win::FormShow()
{
    QCoreApplication::processEvents();
    LoadSettings();
    if (AutoOpen)
        BtngoClick(); // the click action: runs whatever the button's enabled state
    if (const QString repaired = kelumo::repairPendingRecording(); !repaired.isEmpty())
        ui->RzStatusPane2->setText(repaired);
}

void Tzorvint_win::LoadSettings()
{
    QComboBox* list = ui->RzComboBox1;
    // Refilling the list is not the user's choice: the change handler must not run.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItem(QString::fromUtf16(crop::kDefaultSizeText));
    list->setCurrentIndex(0);
    const options::Loaded loaded = options::load();
    AutoOpen = loaded.autoOpen;
    FrameRate = loaded.frameRate;
    list->addItems(loaded.cropSizes);
}

// ---- Camera ----

void Tzorvint_win::BtngoClick()
{
    ui->RzStatusPane2->setText(QStringLiteral("正在连接摄像头，请稍等..."));
    QCoreApplication::processEvents();
    CaptureView* view = ui->ImageEnVideoView1;
    if (!view->connectDriver()) {
        prompts::messageBox(QStringLiteral("无法打开视频设备，请确认已正确连接"), kErrorCaption, prompts::Kind::Error);
        ui->RzStatusPane2->setText(QStringLiteral("摄像头启动失败,请确认已正确连接!"));
        return;
    }
    view->setShowVideo(true);
    ShowVideoSize();
    ui->RzStatusPane2->setText(QStringLiteral("摄像头已成功启动..."));
    ui->Btnpicture->setEnabled(true);
    ui->Btnformat->setEnabled(true);
    ui->Btnrar->setEnabled(true);
    ui->Btnavi->setEnabled(true);
    ui->Btngo->setEnabled(false);
}

void Tzorvint_win::ShowVideoSize()
{
    const QRect r = ui->ImageEnVideoView1->GetVideoSize();
    ui->RzGroupBox1->setTitle(QStringLiteral("视频预览 (%1x%2)").arg(r.right() + 1).arg(r.bottom() + 1));
}

void Tzorvint_win::MenuItem1Click()
{
    if (ui->ImageEnVideoView1->DoConfigureFormat())
        ShowVideoSize();
    else
        prompts::informationDialog(QStringLiteral("该摄像头不支持视频格式选择."));
}

void Tzorvint_win::MenuItem2Click()
{
    if (ui->ImageEnVideoView1->DoConfigureSource())
        ShowVideoSize();
    else
        prompts::informationDialog(QStringLiteral("该摄像头不支持视频源设置."));
}

void Tzorvint_win::setNotConnectedLook()
{
    ui->Btngo->setEnabled(true);
    ui->Btnavi->setEnabled(false);
    ui->Btnpicture->setEnabled(false);
    ui->Btnformat->setEnabled(false);
    ui->Btnrar->setEnabled(false);
    ui->RzGroupBox1->setTitle(QStringLiteral("视频预览"));
}

void Tzorvint_win::onCameraLost(const QString& reason)
{
    // A recording in progress has been finished by the view; recordingEnded tells about it.
    if (m_aviImageIndex != kIdleImageIndex)
        setRecordingLook(false);
    setNotConnectedLook();
    QString text = QStringLiteral("摄像头已断开连接,请重新开启摄像头");
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    ui->RzStatusPane2->setText(text);
}

// ---- Recording ----

bool Tzorvint_win::isRecording() const
{
    return m_aviImageIndex != kIdleImageIndex;
}

void Tzorvint_win::setRecordingLook(bool recording)
{
    if (recording) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        ui->Btnavi->setText(QStringLiteral("停止录像"));
        m_aviImageIndex = kRecordingImageIndex;
        ui->Btnavi->setIcon(imageListIcon(m_aviImageIndex));
        ui->RzStatusPane2->setText(QStringLiteral("录像中..."));
        ui->RzStatusPane2->setBlinking(true);
        ui->Btnpicture->setEnabled(false);
        ui->Btnformat->setEnabled(false);
        ui->Btnrar->setEnabled(false);
    } else {
        QGuiApplication::restoreOverrideCursor();
        ui->Btnavi->setText(QStringLiteral("开始录像"));
        m_aviImageIndex = kIdleImageIndex;
        ui->Btnavi->setIcon(imageListIcon(m_aviImageIndex));
        ui->RzStatusPane2->setBlinking(false);
        ui->Btnpicture->setEnabled(true);
        ui->Btnformat->setEnabled(true);
        ui->Btnrar->setEnabled(true);
    }
}

void Tzorvint_win::BtnaviClick()
{
    CaptureView* view = ui->ImageEnVideoView1;
    if (m_aviImageIndex != kIdleImageIndex) {
        view->StopRecord();
        view->setRecordAudio(false);
        setRecordingLook(false);
        ui->RzStatusPane2->setText(QStringLiteral("录像结束,保存为文件: ") + m_recordPath);
        return;
    }

    const QString path = prompts::saveFileName(QStringLiteral("AVI(*.avi)"), QStringLiteral("avi"));
    if (path.isEmpty())
        return;
    m_recordPath = path;
    view->setRecordFileName(path);
    // A hand-edited rate outside 1..99 is clamped by the view (never a division by zero).
    view->setRecordFrameRate(FrameRate);
    setRecordingLook(true);
    QCoreApplication::processEvents();
    view->setRecordAudio(true);
    if (!view->StartRecord()) {
        // Never claim to record when nothing is recorded: back to idle at once, and say why.
        view->setRecordAudio(false);
        setRecordingLook(false);
        ui->RzStatusPane2->setText(QStringLiteral("录像启动失败"));
        prompts::messageBox(QStringLiteral("无法开始录像: %1").arg(view->lastError()), kErrorCaption,
                            prompts::Kind::Error);
    }
}

void Tzorvint_win::onRecordingEnded(const QString& reason, const QString& path)
{
    if (m_aviImageIndex != kIdleImageIndex) {
        ui->ImageEnVideoView1->setRecordAudio(false);
        setRecordingLook(false);
    }
    if (!ui->ImageEnVideoView1->isConnected())
        setNotConnectedLook();
    const QString text = QStringLiteral("录像已中止(%1),已保存为文件: %2").arg(reason, path);
    ui->RzStatusPane2->setText(text);
    prompts::messageBox(text, QStringLiteral("录像"), prompts::Kind::Information);
}

void Tzorvint_win::onRecordingWithoutSound(const QString& reason)
{
    prompts::notice(QStringLiteral("无法打开麦克风,本次录像没有声音 (%1)").arg(reason), QStringLiteral("录像"));
}

void Tzorvint_win::N1Click()
{
    if (!ui->ImageEnVideoView1->DoConfigureCompression())
        prompts::informationDialog(QStringLiteral("该摄像头不支持视频压缩设置."));
}

void Tzorvint_win::N2Click()
{
    TVideosetting_win dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        LoadSettings();
}

// ---- Dialogs and exit ----

void Tzorvint_win::ToolButton1Click()
{
    TSetting_win dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        LoadSettings();
}

void Tzorvint_win::ToolButton4Click()
{
    Tinfo_win dialog(this);
    dialog.exec();
}

void Tzorvint_win::ToolButton5Click()
{
    close();
}

void Tzorvint_win::closeEvent(QCloseEvent* event)
{
    // A recording is finished before the window goes, so its file keeps its index.
    if (m_aviImageIndex != kIdleImageIndex) {
        ui->ImageEnVideoView1->StopRecord();
        setRecordingLook(false);
    }
    event->accept();
}

void Tzorvint_win::comeForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// ---- Photo ----

void Tzorvint_win::BtnpictureClick()
{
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
        prompts::messageBox(QStringLiteral("get image错误"), kErrorCaption, prompts::Kind::Error);
    }
    ui->RzPageControl1->setCurrentWidget(ui->TabSheet1);
}

void Tzorvint_win::DrawCropFrame(ImageControl* image, const QString& sizeText, const QImage& source,
                                 std::int32_t centerX, std::int32_t centerY)
{
    image->setImage(source); // the clean picture, so exactly one outline is ever shown
    crop::parseSize(sizeText, CropWidth, CropHeight);
    CropRect = crop::rectAround(centerX, centerY, CropWidth, CropHeight);
    image->setImage(crop::drawCropFrame(source, CropRect));
}

void Tzorvint_win::Image1MouseDown(Qt::MouseButton, int x, int y)
{
    if (!CropRect.contains(x, y))
        return;
    Dragging = true;
    PressX = x;
    PressY = y;
    PressCenterX = CropCenterX;
    PressCenterY = CropCenterY;
}

void Tzorvint_win::Image1MouseMove(int x, int y)
{
    if (!Dragging)
        return;
    // Every move starts again from the centre at the press: no drift, no accumulated clamping.
    CropCenterX = crop::clampCentre(PressCenterX, x - PressX, CropWidth, ui->Image1->width());
    CropCenterY = crop::clampCentre(PressCenterY, y - PressY, CropHeight, ui->Image1->height());
    DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
}

void Tzorvint_win::Image1MouseUp(Qt::MouseButton, int, int)
{
    Dragging = false;
}

void Tzorvint_win::RzComboBox1Change()
{
    DrawCropFrame(ui->Image1, ui->RzComboBox1->currentText(), Snapshot, CropCenterX, CropCenterY);
}

void Tzorvint_win::BtncutClick()
{
    const QImage cut = crop::cutOut(ui->Image1->image(), CropRect);
    ui->Image2->resize(CropRect.width(), CropRect.height());
    ui->Image2->move(crop::centredIn(ui->RzPanel10->size(), ui->Image2->size()));
    ui->Image2->setImage(cut);
    ui->BtnSave->setEnabled(true);
    ui->BtnClip->setEnabled(true);
    ui->RzPageControl1->setCurrentWidget(ui->TabSheet2);
}

void Tzorvint_win::BtnSaveClick()
{
    const QImage& photo = ui->Image2->image();
    if (photo.isNull())
        throw Error(QStringLiteral("裁剪区域为空,无法保存照片"));
    const QByteArray jpeg = encodeJpeg(photo); // encoded before the dialog, as the photo stands now
    if (jpeg.isEmpty())
        throw Error(QStringLiteral("照片编码失败"));
    const QString path = prompts::saveFileName(QStringLiteral("JPG(*.jpg)"), QStringLiteral("jpg"));
    if (path.isEmpty())
        return;
    writeFileAtomically(path, jpeg);
}

void Tzorvint_win::BtnClipClick()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw Error(QStringLiteral("Cannot open clipboard"));
    clipboard->setImage(ui->Image2->image());
    prompts::messageBox(QStringLiteral("已成功复制到剪贴板"), QStringLiteral("复制"), prompts::Kind::Information);
}

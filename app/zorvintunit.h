#pragma once
// The main window: tool bar, live preview, crop and photo tabs, status bar.
#include "engine/camerawatch.h"
#include "engine/devices.h"
#include "engine/recordingreadout.h"
#include "engine/recordingrequest.h"
#include "photo/cropframe.h"

#include <QImage>
#include <QMainWindow>
#include <cstdint>
#include <memory>

namespace Ui {
class Tzorvint_win;
}
namespace kelumo {
class CaptureSession;
class ShutterSound;
struct DeviceChoice;
} // namespace kelumo
class ImageControl;
class QMenu;

class Tzorvint_win : public QMainWindow {
    Q_OBJECT
    friend class MainWindowProbe; // tests read the state fields

public:
    explicit Tzorvint_win(QWidget* parent = nullptr);
    ~Tzorvint_win() override;

    Ui::Tzorvint_win* form() const { return ui.get(); }
    // The camera and its recording, shown in the form's preview.
    kelumo::CaptureSession* session() const { return m_session.get(); }

    void LoadSettings();
    void DrawCropFrame(ImageControl* image, const QString& sizeText, const QImage& source,
                       std::int32_t centerX, std::int32_t centerY);

    // Handlers (public so that the show handler's click action and tests can run them).
    void FormShow();
    void BtngoClick();
    void BtnaviClick();
    void BtnpictureClick();
    void ToolButton1Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void MenuItem1Click();
    void MenuItem2Click();
    void N1Click();
    void N2Click();
    void CameraMenuPopup();
    void SelectCamera(const kelumo::DeviceChoice& camera);
    void MicrophoneMenuPopup();
    void RzComboBox1Change();
    void Image1MouseDown(Qt::MouseButton button, int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(Qt::MouseButton button, int x, int y);
    void Image1Nudged(int dx, int dy); // arrow keys on the photo view
    void BtncutClick();
    void BtnSaveClick();
    void BtnClipClick();

    // Brings the window forward (a second start asked for it).
    void comeForward();
    bool isRecording() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void updateUi();
    void onCameraLost(const QString& reason);
    void onRecordingFinished(const QString& path, const QString& reason, double seconds);
    void onRecordingWithoutSound(const QString& reason);
    void onCameraBack(const kelumo::DeviceChoice& camera);
    void startReadout(const kelumo::RecordingRequest& request);
    void showReadout(const QString& text);

    std::unique_ptr<Ui::Tzorvint_win> ui;
    std::unique_ptr<kelumo::ShutterSound> m_shutter;
    std::unique_ptr<kelumo::CaptureSession> m_session; // gone before the form's preview it paints into
    kelumo::CameraReturn m_cameraReturn; // brings a lost camera back when it is plugged in again
    kelumo::DeviceChoice m_cameraInUse;  // the camera opened last
    kelumo::RecordingMeter m_meter;      // the recording readout's figures
    QMenu* m_popupMenu1 = nullptr;       // recording settings
    QMenu* m_popupMenu2 = nullptr;       // video settings
    QMenu* m_cameraMenu = nullptr;       // "选择摄像头" in the video settings
    QMenu* m_microphoneMenu = nullptr;   // "选择麦克风" in the recording settings
    bool m_shown = false;
    bool m_busyCursor = false; // the recording's cursor is set

    // Main-window state of the photo path and the cached settings.
    QImage Snapshot;
    kelumo::crop::Rect CropRect;
    bool Dragging = false;
    bool AutoOpen = false;
    std::int32_t PressX = 0, PressY = 0;
    std::int32_t CropWidth = 0, CropHeight = 0;
    std::int32_t CropCenterX = 0, CropCenterY = 0;
    std::int32_t PressCenterX = 0, PressCenterY = 0;
    std::int32_t FrameRate = 0;
};

#pragma once
// The main window: tool bar, live preview, crop and photo tabs, status bar.
#include "engine/camerawatch.h"
#include "engine/devices.h"
#include "engine/recordingreadout.h"
#include "engine/recordingrequest.h"
#include "gstreamer/errors.h"
#include "photo/cropframe.h"

#include <QImage>
#include <QMainWindow>
#include <cstdint>
#include <memory>

namespace Ui {
class MainWindow;
}
namespace kelumo {
class CaptureSession;
class ShutterSound;
struct DeviceChoice;
} // namespace kelumo
class ImageControl;
class QMenu;

class MainWindow : public QMainWindow {
    Q_OBJECT
    friend class MainWindowProbe; // tests read the state fields

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* form() const { return ui.get(); }
    // The camera and its recording, shown in the form's preview.
    kelumo::CaptureSession* session() const { return m_session.get(); }

    void loadSettings();
    void showCropFrame(ImageControl* image, const QString& sizeText, const QImage& source,
                       std::int32_t centerX, std::int32_t centerY);

    // Handlers (public so that onFirstShow() can run a button's action and tests can run them).
    void onFirstShow();
    void openCamera();
    void toggleRecording();
    void takePhoto();
    void showSettings();
    void showAbout();
    void quit();
    void chooseFormat();
    void adjustPicture();
    void chooseCompression();
    void chooseFrameRate();
    void fillCameraMenu();
    void selectCamera(const kelumo::DeviceChoice& camera);
    void fillMicrophoneMenu();
    void cropSizeChanged();
    void onPhotoPressed(Qt::MouseButton button, int x, int y);
    void onPhotoDragged(int x, int y);
    void onPhotoReleased(Qt::MouseButton button, int x, int y);
    void onPhotoNudged(int dx, int dy); // arrow keys on the photo view
    void cropPhoto();
    void savePhoto();
    void copyPhoto();

    // Brings the window forward (a second start asked for it).
    void comeForward();
    bool isRecording() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void updateUi();
    void onCameraLost(const kelumo::gst::Failure& reason);
    void onRecordingFinished(const QString& path, const kelumo::gst::Failure& reason, double seconds);
    void onRecordingWithoutSound(const QString& reason);
    void onCameraBack(const kelumo::DeviceChoice& camera);
    void startReadout(const kelumo::RecordingRequest& request);
    void showReadout(const QString& text);

    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<kelumo::ShutterSound> m_shutter;
    std::unique_ptr<kelumo::CaptureSession> m_session; // gone before the form's preview it paints into
    kelumo::CameraReturn m_cameraReturn;      // brings a lost camera back when it is plugged in again
    kelumo::DeviceChoice m_cameraInUse;       // the camera opened last
    kelumo::RecordingMeter m_meter;           // the recording readout's figures
    QMenu* m_recordingSettingsMenu = nullptr; // recording settings
    QMenu* m_videoSettingsMenu = nullptr;     // video settings
    QMenu* m_cameraMenu = nullptr;            // "选择摄像头" in the video settings
    QMenu* m_microphoneMenu = nullptr;        // "选择麦克风" in the recording settings
    bool m_shown = false;
    bool m_busyCursor = false; // the recording's cursor is set

    // Main-window state of the photo path and the cached settings.
    QImage m_snapshot;
    kelumo::crop::Rect m_cropRect;
    bool m_dragging = false;
    bool m_autoOpen = false;
    std::int32_t m_pressX = 0, m_pressY = 0;
    std::int32_t m_cropWidth = 0, m_cropHeight = 0;
    std::int32_t m_cropCenterX = 0, m_cropCenterY = 0;
    std::int32_t m_pressCenterX = 0, m_pressCenterY = 0;
    std::int32_t m_frameRate = 0;
};

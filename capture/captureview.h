#pragma once
// The capture view: a widget that owns the camera pipeline of camera 0 and paints the newest
// frame, scaled to its client area. It is the one object the main window talks to for the
// camera: connection, preview, video size, the format / controls / compression dialogs and
// recording. Only the UI thread calls it; GStreamer threads only hand frames over.
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/devices.h"

namespace kelumo {

class Pipeline;

// How the window meets the capture session:
// - session() is the one state of the camera and its recording. It is worked out from the
//   pipeline and the recorder, so it can never disagree with them; sessionChanged() says when it
//   moved. A receiver of sessionChanged() only reads state and sets properties (it may run inside
//   a bus hook): no dialog, no event loop.
// - Everything else the view tells (camera lost, a recording finished, no sound) is emitted from
//   a queued call after the session has settled, never while the pipeline or the recorder is on
//   the stack; the window connects to these with Qt::QueuedConnection as well, so a message box
//   it opens there has nothing of the camera beneath it.
// - When a camera failure ends a recording, recordingFinished() comes before cameraLost().
// - The view's own dialogs (format, controls, compression) may outlive the camera: the camera
//   can fail while one is open, and each reads the session again when its dialog returns.
// - Nothing in the view processes events: a stop is finished by a queued wake-up from the
//   recording, and closing finishes a recording with a bounded wait that runs no event loop.
class CaptureView : public QWidget {
    Q_OBJECT
public:
    enum class Session {
        NotConnected, // no camera open (also after one was lost)
        Connecting,   // connectDriver() is opening the camera
        Connected,    // live, no recording
        Recording,
        Stopping, // the recording's file is being finished
    };
    Q_ENUM(Session)

    explicit CaptureView(QWidget* parent = nullptr);
    ~CaptureView() override; // finishes any recording's file, pipeline to NULL

    Session session() const;

    // Opens the chosen camera (setCameraChoice), or camera 0 (the first "Video/Source" the device
    // monitor lists, each physical camera counted once) when none is chosen or the chosen one is
    // not there. Its format: the one the format lookup names for it while the camera offers it,
    // else the default. True when it is open (also when it already was). Does not start the preview.
    bool connectDriver();
    bool isConnected() const;
    // Closes the camera (not during a recording): back to not connected, nothing reported.
    void disconnectDriver();

    // Which camera the next connection opens, and where it finds the format last chosen for a
    // camera (by its name; an empty text: none).
    void setCameraChoice(const DeviceChoice& camera);
    using FormatLookup = std::function<QString(const QString& cameraName)>;
    void setFormatLookup(FormatLookup lookup);
    // The camera open now (empty when none) and its format as formatText() writes it.
    DeviceChoice currentCamera() const;
    QString currentFormatText() const;

    // Starts (or stops) the live preview, scaled to fill the client area.
    void setShowVideo(bool on);
    bool showVideo() const;

    // (0, 0, width - 1, height - 1) of the camera's current format; an empty QRect when none.
    QRect GetVideoSize() const;

    // Modal dialogs of the camera. False when no camera is connected (or a recording runs) or it
    // offers no choice (the caller shows the "not supported" message); true when the dialog ran.
    // What became of the format: the user kept it (Cancel, or OK on the one running), changed
    // it, or the camera refused the new one and runs in the old one again, or not even that (the
    // camera is then closed, and cameraLost() follows from the event loop).
    enum class FormatChange { Kept, Changed, Refused, Lost };
    bool DoConfigureFormat(FormatChange* outcome = nullptr);
    bool DoConfigureSource();
    bool DoConfigureCompression();

    // Exactly the pixels the view shows now, at its client size (for a snapshot).
    QImage grabDisplayed() const;

    // Recording settings and operations.
    void setRecordFileName(const QString& path);
    QString recordFileName() const;
    void setRecordFrameRate(int fps); // clamped into 1..99
    int recordFrameRate() const;
    void setRecordAudio(bool on);
    bool recordAudio() const;
    // The microphone of the following recordings; sound false records the picture alone.
    void setMicrophoneChoice(const DeviceChoice& microphone, bool sound);
    // Starts recording into RecordFileName. False (with lastError() set, and no file left
    // behind) when it cannot start; true once the recording runs.
    bool StartRecord();
    // Asks the recording to end and returns at once: the session is Stopping until the file is
    // finished, then recordingFinished() follows.
    void StopRecord();
    // Ends a recording and finishes its file before returning (closing the window).
    void finishRecording();
    bool isRecording() const; // Recording or Stopping
    QString lastError() const;
    // The existing file that the last recording would have replaced, left as it was because
    // nothing was recorded; else empty.
    QString untouchedFile() const;

    // Frames painted since the preview started (for tests and benchmarks).
    quint64 framesPainted() const;

    // The running camera pipeline (for a recording branch and for benchmarks); null when none.
    Pipeline* pipeline() const;

signals:
    void sessionChanged(kelumo::CaptureView::Session session);
    // The camera went away (unplugged, device error). The view is back to not connected.
    void cameraLost(const QString& reason);
    // A recording's file is finished. path: the file, empty when nothing was kept; reason: why it
    // ended by itself (empty after StopRecord); seconds: the length kept.
    void recordingFinished(const QString& path, const QString& reason, double seconds);
    // A recording runs without sound because no microphone could be opened (said once per run).
    void recordingWithoutSound(const QString& reason);
    // A frame was painted (first-frame timing in benchmarks and tests).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool openCamera();
    // Nothing is decoded for a view nobody sees: the camera is told whether the view is shown
    // in a window that is not minimised.
    void updatePreviewWanted();
    void announceSession();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kelumo

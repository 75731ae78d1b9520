#pragma once
// The capture view: a widget that owns the camera pipeline of camera 0 and paints the newest
// frame, scaled to its client area. It is the one object the main window talks to for the
// camera: connection, preview, video size, the format / controls / compression dialogs and
// recording. Only the UI thread calls it; GStreamer threads only hand frames over.
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

namespace kelumo {

class Pipeline;

class CaptureView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureView(QWidget* parent = nullptr);
    ~CaptureView() override; // stops any recording (finishing its file), pipeline to NULL

    // Opens camera 0 (the first "Video/Source" the device monitor lists, each physical camera
    // counted once). True when it is open (also when it already was). Does not start the preview.
    bool connectDriver();
    bool isConnected() const;

    // Starts (or stops) the live preview, scaled to fill the client area.
    void setShowVideo(bool on);
    bool showVideo() const;

    // (0, 0, width - 1, height - 1) of the camera's current format; an empty QRect when none.
    QRect GetVideoSize() const;

    // Modal dialogs of the camera. False when no camera is connected or it offers no choice
    // (the caller shows the "not supported" message); true when the dialog ran.
    bool DoConfigureFormat();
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
    // Starts recording into RecordFileName. False (with lastError() set, and no file left
    // behind) when it cannot start; true once the recording runs.
    bool StartRecord();
    // Ends the recording and finishes its file (waits for the file's index, a few seconds at most).
    void StopRecord();
    bool isRecording() const;
    QString lastError() const;

    // Frames painted since the preview started (for tests and benchmarks).
    quint64 framesPainted() const;

    // The running camera pipeline (for a recording branch and for benchmarks); null when none.
    Pipeline* pipeline() const;

signals:
    // The camera went away (unplugged, device error). The view is back to not connected.
    void cameraLost(const QString& reason);
    // A recording ended by itself (camera lost, disk full, device error). path: its finished file.
    void recordingEnded(const QString& reason, const QString& path);
    // A recording runs without sound because no microphone could be opened (said once per run).
    void recordingWithoutSound(const QString& reason);
    // A frame was painted (first-frame timing in benchmarks and tests).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kelumo

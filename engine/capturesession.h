#pragma once
// The capture session: the camera pipeline of the chosen camera, its recording, and the one state
// of both. No widgets: the preview goes to a FrameSink, and everything the session has to tell
// leaves as signals. Only the UI thread calls it; GStreamer threads only hand frames over.
#include "engine/compressors.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/recordingrequest.h"
#include "engine/remembercontrols.h"
#include "gstreamer/errors.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kelumo {

class CameraControls;
class FrameSink;
class Pipeline;

// How the window meets the capture session:
// - state() is the one state of the camera and its recording. It is worked out from the
//   pipeline and the recorder, so it can never disagree with them; stateChanged() says when it
//   moved. A receiver of stateChanged() only reads state and sets properties (it may run inside
//   a bus hook): no dialog, no event loop.
// - Everything else the session tells (camera lost, a recording finished, no sound) is emitted
//   from a queued call after the session has settled, never while the pipeline or the recorder
//   is on the stack; the window connects to these with Qt::QueuedConnection as well, so a message
//   box it opens there has nothing of the camera beneath it.
// - When a camera failure ends a recording, recordingFinished() comes before cameraLost().
// - The camera's dialogs (format, controls, compression) may outlive the camera: the camera can
//   fail while one is open, and each reads the session again when its dialog returns.
// - Nothing in the session processes events: a stop is finished by a queued wake-up from the
//   recording, and closing finishes a recording with a bounded wait that runs no event loop.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    enum class State {
        NotConnected, // no camera open (also after one was lost)
        Connecting,   // connectCamera() is opening the camera
        Connected,    // live, no recording
        Recording,
        Stopping, // the recording's file is being finished
    };
    Q_ENUM(State)

    explicit CaptureSession(QObject* parent = nullptr);
    ~CaptureSession() override; // finishes any recording's file, pipeline to NULL

    State state() const;

    // Where the preview goes (null: nowhere). Its frameSize() is read at every connection;
    // viewResized() passes a later change on to the running camera.
    void setFrameSink(FrameSink* sink);
    void viewResized();

    // Opens the chosen camera (setCameraChoice), or camera 0 (the first "Video/Source" the device
    // monitor lists, each physical camera counted once) when none is chosen or the chosen one is
    // not there. Its format: the one the format lookup names for it while the camera offers it,
    // else the default. True when it is open (also when it already was). Does not start the preview.
    bool connectCamera();
    bool isConnected() const;
    // Closes the camera (not during a recording): back to not connected, nothing reported.
    void disconnectCamera();

    // Which camera the next connection opens, and where it finds the format last chosen for a
    // camera (by its name; an empty text: none).
    void setCameraChoice(const DeviceChoice& camera);
    using FormatLookup = std::function<QString(const QString& cameraName)>;
    void setFormatLookup(FormatLookup lookup);
    // Where the picture controls kept for a camera come from: they are set as the camera opens,
    // before its picture is shown (see remembercontrols.h for what is skipped).
    using ControlsLookup = std::function<ControlValues(const DeviceChoice& camera)>;
    void setControlsLookup(ControlsLookup lookup);
    // The camera open now (empty when none) and its format as formatText() writes it.
    DeviceChoice currentCamera() const;
    QString currentFormatText() const;

    // Starts (or stops) handing frames to the sink, scaled to its size.
    void setShowVideo(bool on);
    // Whether anyone can see the preview (a minimised or hidden window: no). Frames nobody sees
    // are dropped before they are decoded; a recording goes on untouched.
    void setPreviewWanted(bool wanted);

    // (0, 0, width - 1, height - 1) of the camera's current format; an empty QRect when none.
    QRect videoRect() const;

    // What the camera's dialogs work on. Tells one opening of a camera from the next: a dialog
    // notes it before it runs and acts on its answer only while it is unchanged.
    int connection() const;
    // The formats the connected camera offers, and its format now (meaningful while connected).
    const std::vector<VideoFormat>& formats() const;
    VideoFormat format() const;
    // Switches the connected camera to this format. What became of it: kept (no change asked),
    // changed, refused (the camera runs in its previous format again), or lost (not even that
    // came back: the camera counts as lost, reported from the event loop). The camera's or
    // GStreamer's reason goes to the log (and lastError()), never to the window.
    enum class FormatChange { Kept, Changed, Refused, Lost };
    FormatChange changeFormat(const VideoFormat& format);
    // The connected camera's own controls; null when none is connected or it offers none. They hold
    // their own reference to the device, so they stay valid if the camera goes meanwhile.
    std::unique_ptr<CameraControls> openControls() const;
    // The compressor the next recording is offered with (passThroughCompressor() until set).
    Compressor compressor() const;
    void setCompressor(const Compressor& compressor);

    // Starts recording as the request says. False (with lastError() set, and no file left
    // behind) when it cannot start; true once the recording runs.
    bool startRecording(const RecordingRequest& request);
    // Asks the recording to end and returns at once: the state is Stopping until the file is
    // finished, then recordingFinished() follows.
    void stopRecording();
    // Ends a recording and finishes its file before returning (closing the window).
    void finishRecording();
    bool isRecording() const; // Recording or Stopping
    // Why the last connection, format change or recording start failed.
    const gst::Failure& lastError() const;
    // The existing file that the last recording would have replaced, left as it was because
    // nothing was recorded; else empty.
    QString untouchedFile() const;
    // The size of the recording's file now (0 when none is being written).
    qint64 recordingBytes() const;

    // The running camera pipeline (for tests and benchmarks); null when none.
    Pipeline* pipeline() const;

signals:
    void stateChanged(kelumo::CaptureSession::State state);
    // The camera went away (unplugged, device error). The session is back to not connected.
    void cameraLost(const kelumo::gst::Failure& reason);
    // A recording's file is finished. path: the file, empty when nothing was kept; reason: why it
    // ended by itself (none after stopRecording); seconds: the length kept.
    void recordingFinished(const QString& path, const kelumo::gst::Failure& reason, double seconds);
    // A recording runs without sound because no microphone could be opened (said once per run).
    void recordingWithoutSound(const QString& reason);

private:
    bool openCamera();
    void announceState();
    void showNothing();
    void lose(const gst::Failure& reason);
    void loseLater(const gst::Failure& reason);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kelumo

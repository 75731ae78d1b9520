#pragma once
// Recording from a running camera pipeline into an AVI file with sound.
//
// The recorder hangs a branch on the pipeline's tee at run time and takes it off again, never
// touching the state of the pipeline itself, so the preview runs on undisturbed:
//   tee ! queue (2 s) ! videorate ! video/x-raw,framerate=N/1 ! encoder ! avimux ! filesink
//   microphone ! audioconvert ! audioresample ! S16LE ! queue ! avimux
// The file holds exactly the stretch between the first recorded frame and the stop request:
// frames on the N/1 grid inside it, sound cut to it. An error inside the branch (a full disk)
// never reaches the camera nor the pipeline's bus: the recording ends by itself and says so
// through ended(). A camera failure is the pipeline owner's to see: it calls abort() before it
// takes the pipeline down. Only the UI thread calls the recorder; the streaming threads run pad
// probes that hand over to it through queued calls.
#include "capture/compressors.h"
#include "capture/gst.h"

#include <QObject>
#include <QString>
#include <memory>

namespace kelumo {

struct RecordingBranch;

class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override; // a running recording is finished first (blocking, a few seconds at most)

    void setFileName(const QString& path);
    QString fileName() const;
    // Frames per second of the file. Clamped into 1..99: a hand-edited setting may hold anything,
    // and the time per frame divides by it.
    void setFrameRate(int fps);
    int frameRate() const;
    void setAudio(bool on);
    bool audio() const;
    // The compressor of the following recordings.
    void setCompressor(const Compressor& compressor);
    Compressor compressor() const;

    // Starts recording the raw video that leaves `tee`, an element of the PLAYING `pipeline`.
    // False with lastError() set when it cannot start (file, encoder or microphone); no file is
    // left behind then. Without any microphone it records the picture alone and says so once
    // through withoutSound().
    bool start(GstElement* pipeline, GstElement* tee);

    enum class Wait {
        KeepUiAlive, // paints and timers go on while the file is finished (user input waits)
        Block,       // nothing else runs (closing the window)
    };
    // Ends the recording and finishes its file; waits a few seconds at most for the muxer.
    void stop(Wait wait = Wait::KeepUiAlive);
    // The pipeline is about to be torn down (the camera was lost): finishes the file with what
    // it holds and reports ended(reason, path). Nothing when not recording.
    void abort(const QString& reason);

    bool isRecording() const;
    QString lastError() const;

    // Figures of the last finished recording (tests and benchmarks).
    struct Result {
        QString path; // empty when no file was kept (nothing recorded)
        quint32 videoFrames = 0;
        double seconds = 0;   // from the first frame to the stop
        bool rebuilt = false; // the index was written by the recorder, not the muxer
        bool endedByItself = false;
    };
    Result lastResult() const;

signals:
    // The recording ended by itself (camera lost, disk full, device error); path: the file as
    // finished with everything recorded, or empty when nothing could be kept.
    void ended(const QString& reason, const QString& path);
    // The recording runs without sound: no microphone. Said once per recorder.
    void withoutSound(const QString& reason);

private:
    friend struct RecordingBranch;
    using BranchPtr = std::shared_ptr<RecordingBranch>;

    void handleError(bool sinkSide, const QString& reason);
    void endBecause(bool tryEos, Wait wait);
    bool waitFor(const BranchPtr& b, int ms, Wait wait);
    void teardown(const BranchPtr& b);
    void detach(const BranchPtr& b);

    QString m_fileName = QStringLiteral("Capture.avi");
    int m_fps = 15;
    bool m_audio = false;
    Compressor m_compressor;
    QString m_lastError;
    bool m_toldNoMic = false;
    bool m_stopping = false; // stop() waits for the file
    BranchPtr m_branch;
    Result m_result;
    QString m_endReason; // set once a recording ends by itself
};

} // namespace kelumo

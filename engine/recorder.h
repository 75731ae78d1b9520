#pragma once
// Recording from a running camera pipeline into an AVI file with sound.
//
// The recorder hangs a branch on the pipeline's tee at run time and takes it off again, never
// touching the state of the pipeline itself, so the preview runs on undisturbed:
//   tee ! queue (2 s) ! videorate ! video/x-raw,framerate=N/1 ! encoder ! avimux ! fdsink
//   microphone ! audioconvert ! audioresample ! S16LE ! queue ! avimux
// The tee carries what the camera sends. Motion JPEG with the pass-through compressor goes into
// the file untouched (tee ! queue ! videorate ! image/jpeg,framerate=N/1 ! avimux); with any
// other compressor it is decoded after videorate (H.264: before it), then encoded as above.
// The file holds exactly the stretch between the first recorded frame and the stop request:
// frames on the N/1 grid inside it, sound cut to it. An error inside the branch (a full disk)
// never reaches the camera nor the pipeline's bus: the recording ends by itself and says so
// through ended(). A camera failure is the pipeline owner's to see: it calls abort() before it
// takes the pipeline down. Only the UI thread calls the recorder; the streaming threads run pad
// probes that hand over to it through queued calls. The recorder never runs an event loop: a
// stop is finished by a queued wake-up from the branch (or a deadline), and results go out as
// queued signals, so no receiver ever runs while the recorder is on the stack. Once the branch
// is off the pipeline its file (and its lock) goes to a worker thread, which finishes the header
// and the index and reports back by a queued call.
#include "engine/compressors.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/recorderfile.h"
#include "engine/recordingevents.h"
#include "engine/recordingrequest.h"
#include "gstreamer/handles.h"
#include "gstreamer/state.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <thread>

namespace kelumo {

struct RecordingBranch;

class Recorder : public QObject, private RecordingEvents {
    Q_OBJECT
public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override; // a running recording is finished first (blocking, a few seconds at most)

    // Starts recording the video that leaves `tee`, an element of the PLAYING `pipeline`: raw,
    // Motion JPEG or H.264, as the caps on the tee's sink pad say, as the request asks.
    // False with lastError() set when it cannot start (file or encoder); no file is created,
    // truncated or removed then. Only a regular file is recorded to (a FIFO, device or folder
    // is refused at once), and a recording over an existing file replaces it only once it holds a
    // frame (see RecorderFile). Without a microphone, or with one that does not start, it records the picture
    // alone and says so once through withoutSound().
    bool start(GstElement* pipeline, GstElement* tee, const RecordingRequest& request);

    // Where a recording is. Ending: no more frames are taken; the file is being finished.
    enum class Phase { Idle, Recording, Ending };
    Phase phase() const { return m_phase; }

    // Asks the recording to end at the frame now being recorded and returns at once. The branch
    // comes off the pipeline on a later turn of the event loop (the muxer's end-of-stream, or a
    // few seconds at most); its file is then finished on a worker thread (the header, and the
    // index rebuilt when the muxer did not write it), and finished() follows. The phase stays
    // Ending until then.
    void requestStop();
    // Ends the recording and finishes its file before returning (closing the window): blocks a
    // few seconds at most, waiting for the worker too, and runs no event loop. finished() still
    // follows from the event loop.
    void stop();
    // The pipeline is about to be torn down (the camera was lost): takes the branch off it before
    // returning (blocking, bounded, no event loop); the file is finished with what it holds on the
    // worker, as after requestStop(). The recording counts as ended by itself unless the user's
    // stop was already under way. Nothing when not recording.
    void abort(const gst::Failure& reason);

    bool isRecording() const;
    const gst::Failure& lastError() const;
    // The size of the file being recorded now; 0 when none is open.
    qint64 bytesWritten() const;
    // The stretch recorded so far: from the first frame to the end of the latest one taken (0
    // before the first frame, or when not recording).
    double recordedSeconds() const;

    // What became of a recording, once its file is finished.
    struct Result {
        QString path;        // the finished file; empty when no file was kept (nothing recorded)
        QString untouched;   // nothing recorded: the existing file it would have replaced, left as it was
        gst::Failure reason; // why it ended by itself (camera lost, disk full); none for a stop
        quint32 videoFrames = 0;
        double seconds = 0;   // from the first frame to the end
        bool rebuilt = false; // the index was written by the recorder, not the muxer
        bool endedByItself = false;
    };
    Result lastResult() const;

signals:
    // phase() changed. Emitted where the change happens (also inside a bus hook): a receiver only
    // reads state and sets properties; it opens no dialog and runs no event loop.
    void phaseChanged();
    // A recording's file is finished (every recording, however it ended), and the phase is Idle.
    // Always delivered from the event loop, never from inside a call into the recorder; once per
    // recording.
    void finished(const kelumo::Recorder::Result& result);
    // The recording ended by itself (camera lost, disk full, device error); path: the file as
    // finished with everything recorded, or empty when nothing could be kept. Delivered like
    // finished(), right after it.
    void ended(const kelumo::gst::Failure& reason, const QString& path);
    // The recording runs without sound: no microphone, or one that does not start. Said once per
    // recorder.
    void withoutSound(const QString& reason);

private:
    using BranchPtr = std::shared_ptr<RecordingBranch>;

    BranchPtr attach(GstElement* pipeline, GstElement* tee, const gst::Device& mic, gst::Failure* error);
    bool buildVideoChain(const BranchPtr& b, const VideoFormat& input, const Compressor& compressor,
                         gst::Failure* error);
    bool buildSoundChain(const BranchPtr& b, const gst::Device& mic, gst::Failure* error);
    bool openFile(const BranchPtr& b, gst::Failure* error);
    bool attachToTee(const BranchPtr& b, GstElement* pipeline, GstElement* tee, gst::Failure* error);
    void setPhase(Phase phase);
    // From the branch, on the UI thread (stale ones, of a branch already let go, do nothing).
    void branchFailed(const RecordingBranch& branch, const gst::Failure& reason) override;
    void branchSettled(const RecordingBranch& branch) override;
    void checkEnd();
    void pushEndOfStream(const BranchPtr& b);
    bool waitBlocking(const BranchPtr& b, int ms);
    // By value: it clears m_branch. `waited`: the caller waits for the file (no Ending phase).
    void finish(BranchPtr b, bool waited = false);
    std::shared_ptr<gst::StateTransition> detach(const BranchPtr& b);
    void removeBin(const BranchPtr& b);
    void detached(quint64 serial);
    void finishDetached(bool waited);
    void handOver(const BranchPtr& b, bool waited);
    struct Finishing;
    void finishedOnWorker(quint64 serial);
    void completeFinishing(bool fromEventLoop); // the worker is done (or waited for)

    // The file of the last recording being finished on the worker thread, until the result is
    // taken back on the UI thread.
    std::unique_ptr<Finishing> m_finishing;
    quint64 m_finishSerial = 0;

    // The running (or last) recording's request.
    QString m_fileName;
    int m_fps = 15;
    DeviceChoice m_microphone;
    bool m_sound = true;
    Compressor m_compressor;
    gst::Failure m_lastError;
    bool m_toldNoMic = false;
    Phase m_phase = Phase::Idle;
    QTimer m_deadline; // ends a wait for the muxer that takes too long
    BranchPtr m_branch;
    // A branch taken off whose elements are still stopping (they hung), and that change.
    BranchPtr m_detaching;
    std::shared_ptr<gst::StateTransition> m_detachStop;
    quint64 m_detachSerial = 0;
    std::unique_ptr<RecorderFile> m_file; // the running recording's file
    QString m_chosen;                     // and the name chosen for it
    bool m_fileRefused = false;
    Result m_result;
    gst::Failure m_endReason; // set once a recording ends by itself
};

} // namespace kelumo

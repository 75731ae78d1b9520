// The capture session without a window or a display: its one state through connecting,
// recording, stopping and losing the camera, the order of what it reports and that reports leave
// from the event loop, and the frames its sink is handed.
#include "engine/capturesession.h"
#include "engine/framesink.h"
#include "engine/pipeline.h"
#include "support/ffprobe.h"
#include "support/testcamera.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace kelumo;
using State = CaptureSession::State;

namespace {

constexpr int kWait = 20000; // the machine is shared; starting a pipeline may be slow

// A preview that keeps what it is handed.
struct Preview : FrameSink {
    int frames = 0;
    int cleared = 0;
    QSize lastSize;
    void showFrame(const QImage& frame) override {
        if (frame.isNull()) {
            ++cleared;
            return;
        }
        ++frames;
        lastSize = frame.size();
    }
    QSize frameSize() const override { return size; }
    QSize size{160, 120};
};

// Everything the session tells, in order: states by name, reports as "finished <what>",
// "lost" and "no sound", each marked "(inside)" when it came while a call into the session ran.
class Log : public QObject {
public:
    explicit Log(CaptureSession& session) {
        connect(&session, &CaptureSession::stateChanged, this, [this](State s) {
            lines << QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(s)));
        });
        connect(&session, &CaptureSession::recordingFinished, this,
                [this](const QString& path, const gst::Failure& reason, double) {
                    report(QStringLiteral("finished ") + (path.isEmpty()    ? QStringLiteral("empty")
                                                          : reason.isNone() ? QStringLiteral("kept")
                                                                            : QStringLiteral("kept, ended")));
                });
        connect(&session, &CaptureSession::cameraLost, this, [this] { report(QStringLiteral("lost")); });
        connect(&session, &CaptureSession::recordingWithoutSound, this,
                [this] { report(QStringLiteral("no sound")); });
    }
    void report(const QString& what) { lines << what + (inside ? QStringLiteral(" (inside)") : QString()); }

    QStringList lines;
    bool inside = false;
};

} // namespace

class TestCaptureSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() { resetTestCamera(); }
    void cleanup() { resetTestCamera(); }

    // Each step is a call into the session (or the camera unplugged), then the event loop runs
    // until what the step sets going has come; the log is everything the session said.
    void stateTable_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QStringList opened{"Connecting", "Connected", "connect: yes"};
        QTest::newRow("no camera") << QStringList{"absent", "connect"}
                                   << QStringList{"Connecting", "NotConnected", "connect: no"};
        QTest::newRow("open, already open, close") << QStringList{"connect", "connect", "disconnect"}
                                                   << opened + QStringList{"connect: yes", "NotConnected"};
        QTest::newRow("record and stop")
            << QStringList{"connect", "record", "stop"}
            << opened + QStringList{"Recording", "record: yes", "Stopping", "Connected", "finished kept"};
        QTest::newRow("no recording without a camera")
            << QStringList{"record"} << QStringList{"record: no, 摄像头没有打开"};
        QTest::newRow("no second recording, no closing while one runs")
            << QStringList{"connect", "record", "record", "disconnect", "stop"}
            << opened + QStringList{"Recording", "record: yes", "record: no, 正在录像",
                                    "Stopping",  "Connected",   "finished kept"};
        QTest::newRow("camera lost") << QStringList{"connect", "unplug"}
                                     << opened + QStringList{"NotConnected", "lost"};
        QTest::newRow("camera lost while recording: the file first, then the camera")
            << QStringList{"connect", "record", "unplug"}
            << opened + QStringList{"Recording",    "record: yes",          "Stopping",
                                    "NotConnected", "finished kept, ended", "lost"};
        QTest::newRow("closing finishes the recording before it returns")
            << QStringList{"connect", "record", "finish"}
            << opened + QStringList{"Recording", "record: yes", "Connected", "finished kept"};
    }
    void stateTable() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        CaptureSession session;
        Log log(session);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).left(20) + ".avi");
        for (const QString& step : steps) {
            log.inside = true;
            if (step == "absent") {
                qputenv("KELUMO_TESTCAM_ABSENT", "1");
            } else if (step == "connect") {
                log.lines << QStringLiteral("connect: ") + (session.connectCamera() ? "yes" : "no");
            } else if (step == "disconnect") {
                session.disconnectCamera();
            } else if (step == "record") {
                if (session.startRecording({path, 15, false, {}, session.compressor()}))
                    log.lines << QStringLiteral("record: yes");
                else
                    log.lines << QStringLiteral("record: no, ") + session.lastError().userText;
            } else if (step == "stop") {
                session.stopRecording();
            } else if (step == "finish") {
                session.finishRecording();
            } else if (step == "unplug") {
                QVERIFY(session.pipeline());
                g_object_set(session.pipeline()->source(), "fail-after", 1u, nullptr);
            }
            log.inside = false;
            if (step == "record" && session.isRecording())
                QTest::qWait(1000); // a few frames into the file
            if (step == "stop" || step == "finish")
                QTRY_VERIFY_WITH_TIMEOUT(log.lines.filter("finished").size() == 1, kWait);
            if (step == "unplug")
                QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("lost"), kWait);
        }
        QTest::qWait(300); // nothing more comes
        QCOMPARE(log.lines.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
        const State last = session.state();
        QCOMPARE(last == State::Connected, session.isConnected());
        if (log.lines.filter("finished kept").size()) {
            const Probe p = probe(path);
            QVERIFY2(p.ok && p.videoFrames > 0, qPrintable(path));
            QCOMPARE(p.rate, QStringLiteral("15/1"));
        }
    }

    // Frames reach the sink only while the preview is on, at the sink's size, also after it
    // changes; turning the preview off, or losing the camera, clears the sink.
    void framesGoToTheSink() {
        CaptureSession session;
        Preview preview;
        session.setFrameSink(&preview);
        QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
        QTest::qWait(500);
        QCOMPARE(preview.frames, 0);
        session.setShowVideo(true);
        QTRY_VERIFY_WITH_TIMEOUT(preview.frames > 2, kWait);
        QCOMPARE(preview.lastSize, QSize(160, 120));
        preview.size = QSize(200, 150);
        session.viewResized();
        QTRY_COMPARE_WITH_TIMEOUT(preview.lastSize, QSize(200, 150), kWait);
        session.setShowVideo(false);
        QCOMPARE(preview.cleared, 1);
        const int shown = preview.frames;
        QTest::qWait(500);
        QCOMPARE(preview.frames, shown);
        session.setShowVideo(true);
        QTRY_VERIFY_WITH_TIMEOUT(preview.frames > shown + 2, kWait);
        g_object_set(session.pipeline()->source(), "fail-after", 1u, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(session.state(), State::NotConnected, kWait);
        QTRY_COMPARE(preview.cleared, 2);
        session.setFrameSink(nullptr); // the session runs on without a preview
        QVERIFY(session.connectCamera());
        session.setShowVideo(true);
        QTest::qWait(300);
    }

    // A camera that hangs while it stops holds the session up for the stop's bound, not for as
    // long as it hangs: the call returns with the camera still stopping, the session is not
    // connected, and the pipeline goes once the camera has stopped after all.
    // A camera that hangs as it stops streaming, whether the session lets it go or changes its
    // format, holds the caller up for a bounded time; the pipeline goes once the camera lets go.
    void hangingStopIsBounded_data() {
        QTest::addColumn<bool>("changingFormat");
        QTest::newRow("disconnecting") << false;
        QTest::newRow("changing the format") << true;
    }
    void hangingStopIsBounded() {
        QFETCH(bool, changingFormat);
        CaptureSession session;
        QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
        const QPointer<Pipeline> stopping = session.pipeline();
        const auto other = std::find_if(session.formats().begin(), session.formats().end(),
                                        [&](const VideoFormat& f) { return !(f == session.format()); });
        QVERIFY(other != session.formats().end());
        qputenv("KELUMO_TESTCAM_STOP_STALL_MS", "5000");
        auto unstall = qScopeGuard([] { qunsetenv("KELUMO_TESTCAM_STOP_STALL_MS"); });
        if (changingFormat)
            QCOMPARE(session.changeFormat(*other), CaptureSession::FormatChange::Lost);
        else
            session.disconnectCamera();
        QVERIFY(stopping);
        QVERIFY(stopping->isStuck()); // returned while the camera still hangs
        QTRY_COMPARE(session.state(), State::NotConnected);
        QTRY_VERIFY_WITH_TIMEOUT(!stopping, kWait);
        unstall.dismiss();
        qunsetenv("KELUMO_TESTCAM_STOP_STALL_MS");
        QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestCaptureSession)
#include "tst_capturesession.moc"

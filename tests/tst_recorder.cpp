// Recording from a live pipeline with the test camera and microphone, checked from outside
// with ffprobe: rate, frame count, sound length, the main header, and the ways a recording ends.
#include "engine/avifile.h"
#include "engine/capturesession.h"
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/framesink.h"
#include "engine/pipeline.h"
#include "engine/recorder.h"
#include "engine/recordingjournal.h"
#include "gstreamer/errors.h"
#include "support/ffprobe.h"
#include "support/testcamera.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

using namespace kelumo;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 headerMicroSecPerFrame(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(32))
        return 0;
    const QByteArray b = f.read(4);
    return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : 0;
}

// The camera pipeline the capture session runs (the real Pipeline, over the test camera's first
// device) in a format like `caps`, with a hook on its bus as the session has one: recordings are
// ended from inside the bus dispatch, in the same order as in the program.
class Rig {
public:
    explicit Rig(const char* caps = "video/x-raw,width=640,height=480,framerate=30/1") {
        const auto cameras = listCameras();
        if (cameras.empty())
            return;
        const auto format = formatLike(cameras.front(), caps);
        gst::Failure error;
        if (!format || !(m_pipeline = Pipeline::create(cameras.front().device.get(), &error)))
            return;
        m_pipeline->addBusHook([this](GstMessage* message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                ++m_errors;
                if (onCameraError)
                    onCameraError(gst::Failure::fromMessage(message));
            }
            return false;
        });
        QObject::connect(m_pipeline.get(), &Pipeline::frameReady, &m_context, [this] { ++m_previewFrames; });
        m_pipeline->setDelivering(true);
        m_running = m_pipeline->start(*format, &error);
    }
    bool running() const { return m_running; }
    int errors() const { return m_errors; }
    int previewFrames() const { return m_previewFrames; }
    GstElement* tee() const { return m_pipeline ? m_pipeline->tee() : nullptr; }
    bool start(Recorder& r, const RecordingRequest& request) {
        return m_pipeline && r.start(m_pipeline->pipeline(), m_pipeline->tee(), request);
    }

    std::function<void(const gst::Failure&)> onCameraError; // inside the bus dispatch, on the UI thread

private:
    // The camera's format of the kind, size and rate `caps` names (raw: YUY2 where offered).
    static std::optional<VideoFormat> formatLike(const CameraDevice& camera, const char* caps) {
        const auto wanted = gst::Caps::adopt(gst_caps_from_string(caps));
        const GstStructure* s =
            wanted && gst_caps_get_size(wanted.get()) ? gst_caps_get_structure(wanted.get(), 0) : nullptr;
        if (!s)
            return std::nullopt;
        int width = 0, height = 0, num = 0, den = 1;
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_structure_get_fraction(s, "framerate", &num, &den);
        const auto offered = gst::Caps::adopt(gst_device_get_caps(camera.device.get()));
        std::optional<VideoFormat> found;
        for (const VideoFormat& f : formatsFromCaps(offered.get())) {
            const bool kind = gst_structure_has_name(s, "image/jpeg")     ? f.isJpeg()
                              : gst_structure_has_name(s, "video/x-h264") ? f.isH264()
                                                                          : !f.isJpeg() && !f.isH264();
            if (kind && f.width == width && f.height == height && f.fpsNum * den == num * f.fpsDen &&
                (!found || f.rawFormat == QLatin1String("YUY2")))
                found = f;
        }
        return found;
    }

    Pipeline::Ptr m_pipeline;
    int m_previewFrames = 0;
    int m_errors = 0;
    QObject m_context; // receives the frame signals; goes with the rig
    bool m_running = false;
};

// A finished recording at fps: its grid holds the recorded stretch to within one frame, the
// header says N/1 and the rounded time per frame, and the sound lasts as long as the picture.
void checkRecording(const Recorder& recorder, const QString& path, int fps, bool withSound) {
    const Recorder::Result result = recorder.lastResult();
    QCOMPARE(result.path, path);
    const Probe p = probe(path);
    QVERIFY2(p.ok, qPrintable(path));
    QCOMPARE(p.rate, QStringLiteral("%1/1").arg(fps));
    QVERIFY2(qAbs(p.videoFrames - result.seconds * fps) <= 1.0 + 1e-6, // one frame, whatever the rounding
             qPrintable(QStringLiteral("%1 frames for %2 s").arg(p.videoFrames).arg(result.seconds)));
    QCOMPARE(quint32(p.videoFrames), result.videoFrames);
    QCOMPARE(headerMicroSecPerFrame(path), avi::microSecPerFrame(fps));
    QCOMPARE(p.hasAudio, withSound);
    if (withSound)
        QVERIFY2(qAbs(p.audioEnd - p.videoEnd) < 0.1,
                 qPrintable(QStringLiteral("sound %1 s, picture %2 s").arg(p.audioEnd).arg(p.videoEnd)));
}

// The digest of every frame that enters a tee (what the camera sends), while it lives.
class SentFrames {
public:
    explicit SentFrames(GstElement* tee) : m_pad(gst::Pad::adopt(gst_element_get_static_pad(tee, "sink"))) {
        // The probe holds its own share of the digests: removing it does not wait for a call
        // already running on the streaming thread, which may outlive this object.
        m_probe = gst_pad_add_probe(m_pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &SentFrames::onBuffer,
                                    new std::shared_ptr<Digests>(m_digests),
                                    [](gpointer p) { delete static_cast<std::shared_ptr<Digests>*>(p); });
    }
    ~SentFrames() { gst_pad_remove_probe(m_pad.get(), m_probe); }
    bool contains(const QByteArray& digest) {
        std::lock_guard lock(m_digests->mutex);
        return m_digests->set.contains(digest);
    }

private:
    struct Digests {
        std::mutex mutex;
        QSet<QByteArray> set;
    };
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
        Digests& digests = **static_cast<std::shared_ptr<Digests>*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const QByteArray digest = QCryptographicHash::hash(QByteArrayView(map.data, qsizetype(map.size)),
                                                               QCryptographicHash::Md5)
                                          .toHex();
            gst_buffer_unmap(buffer, &map);
            std::lock_guard lock(digests.mutex);
            digests.set.insert(digest);
        }
        return GST_PAD_PROBE_OK;
    }
    gst::Pad m_pad;
    gulong m_probe = 0;
    std::shared_ptr<Digests> m_digests = std::make_shared<Digests>();
};

// A preview that counts the frames it is handed.
struct FrameCounter : FrameSink {
    int frames = 0;
    void showFrame(const QImage& frame) override { frames += frame.isNull() ? 0 : 1; }
    QSize frameSize() const override { return {320, 241}; }
};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
                 "ffprobe (package ffmpeg)");
    }
    void init() {
        resetTestCamera();
        QVERIFY(m_dir.isValid());
    }

    void microSecPerFrame_data() {
        QTest::addColumn<int>("fps");
        QTest::addColumn<quint32>("us");
        QTest::newRow("1") << 1 << 1000000u;
        QTest::newRow("15 rounds up") << 15 << 66667u;
        QTest::newRow("20") << 20 << 50000u;
        QTest::newRow("24 rounds up") << 24 << 41667u;
        QTest::newRow("25") << 25 << 40000u;
        QTest::newRow("30 rounds down") << 30 << 33333u;
        QTest::newRow("99") << 99 << 10101u;
        QTest::newRow("64: a half, to even") << 64 << 15625u;
        QTest::newRow("80000: a half, to even") << 80000 << 12u;
    }
    void microSecPerFrame() {
        QFETCH(int, fps);
        QFETCH(quint32, us);
        QCOMPARE(avi::microSecPerFrame(fps), us);
    }

    // Twice from the same pipeline: right after the preview began, and after it has run for a
    // while (a rate element filling from the pipeline's start would pad the second file).
    void recordsAtTheChosenRateWithSound() {
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.framesPerSecond = 15;
        for (const char* name : {"first.avi", "second.avi"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            request.path = path;
            QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
            QVERIFY(r.isRecording());
            QTest::qWait(3000);
            r.stop();
            QVERIFY(!r.isRecording());
            QVERIFY2(qAbs(r.lastResult().seconds - 3.0) < 0.5,
                     qPrintable(QString::number(r.lastResult().seconds)));
            checkRecording(r, path, 15, true);
            QVERIFY(!r.lastResult().rebuilt);
            QTest::qWait(3000); // the preview runs on alone
        }
    }

    // Every compressor offered can actually record.
    void everyCompressorRecords_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("codec");
        const QHash<QString, QString> codecs = {{"mjpeg", "mjpeg"},
                                                {"raw", "rawvideo"},
                                                {"h264", "h264"},
                                                {"mpeg4", "mpeg4"},
                                                {"huffyuv", "huffyuv"}};
        for (const Compressor& c : availableCompressors())
            QTest::newRow(qPrintable(c.key)) << c.key << codecs.value(c.key);
    }
    void everyCompressorRecords() {
        QFETCH(QString, key);
        QFETCH(QString, codec);
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.framesPerSecond = 10;
        Compressor c;
        for (const Compressor& a : availableCompressors())
            if (a.key == key)
                c = a;
        request.compressor = c;
        const QString path = m_dir.filePath(key + QStringLiteral(".avi"));
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTest::qWait(1500);
        r.stop();
        checkRecording(r, path, 10, true);
        QCOMPARE(probe(path).videoCodec, codec);
    }

    void compressorList() {
        const std::vector<Compressor> all = availableCompressors();
        QVERIFY(all.size() >= 2);
        QCOMPARE(all[0].key, QStringLiteral("mjpeg"));
        QVERIFY(all[0].hasQuality);
        QCOMPARE(all[1].key, QStringLiteral("raw"));
        QCOMPARE(defaultCompressor().key, QStringLiteral("mjpeg"));
        QCOMPARE(defaultCompressor().quality, 90);
    }

    // What the file holds for each kind of camera and compressor: the camera's own Motion JPEG
    // frames byte for byte when passed through (at the camera's rate and below it), newly
    // encoded frames otherwise. Frame counts, rate, sound: as for any recording.
    void cameraFramesInTheFile_data() {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("compressor");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("cameraBytes");
        const QString jpeg = QStringLiteral("image/jpeg,width=640,height=480,framerate=30/1");
        const QString raw = QStringLiteral("video/x-raw,width=640,height=480,framerate=30/1");
        const QString h264 = QStringLiteral("video/x-h264,width=640,height=480,framerate=30/1");
        QTest::newRow("Motion JPEG passed through, 30 fps")
            << jpeg << "mjpeg-camera" << 30 << "mjpeg" << true;
        QTest::newRow("Motion JPEG passed through, 15 fps")
            << jpeg << "mjpeg-camera" << 15 << "mjpeg" << true;
        QTest::newRow("Motion JPEG re-encoded") << jpeg << "mjpeg" << 15 << "mjpeg" << false;
        QTest::newRow("Motion JPEG decoded, uncompressed") << jpeg << "raw" << 15 << "rawvideo" << false;
        QTest::newRow("raw camera, pass-through choice encodes")
            << raw << "mjpeg-camera" << 15 << "mjpeg" << false;
        QTest::newRow("H.264 camera decoded, Motion JPEG")
            << h264 << "mjpeg-camera" << 15 << "mjpeg" << false;
    }
    void cameraFramesInTheFile() {
        QFETCH(QString, camera);
        QFETCH(QString, compressor);
        QFETCH(int, fps);
        QFETCH(QString, codec);
        QFETCH(bool, cameraBytes);
        VideoFormat h264;
        h264.encoding = VideoFormat::Encoding::H264;
        if (camera.startsWith(QLatin1String("video/x-h264")) && decoderFor(h264).isEmpty())
            QSKIP("no H.264 decoder installed");
        // The test camera sends H.264 when it replays a listing that offers it.
        if (camera.startsWith(QLatin1String("video/x-h264")))
            qputenv("KELUMO_TESTCAM_FORMATS", KELUMO_SOURCE_DIR "/tests/data/c920-like.txt");
        Rig rig(camera.toUtf8().constData());
        QVERIFY(rig.running());
        SentFrames sent(rig.tee());
        Recorder r;
        RecordingRequest request;
        if (compressor != request.compressor.key)
            for (const Compressor& c : availableCompressors(true))
                if (c.key == compressor)
                    request.compressor = c;
        QCOMPARE(request.compressor.key, compressor);
        request.framesPerSecond = fps;
        const QString path = m_dir.filePath(QStringLiteral("camera-frames.avi"));
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTest::qWait(2000);
        r.stop();
        checkRecording(r, path, fps, true);
        QCOMPARE(probe(path).videoCodec, codec);
        const QList<QByteArray> stored = storedFrames(path);
        QCOMPARE(quint32(stored.size()), r.lastResult().videoFrames);
        const auto fromCamera = std::count_if(stored.begin(), stored.end(),
                                              [&](const QByteArray& d) { return sent.contains(d); });
        QCOMPARE(fromCamera, cameraBytes ? stored.size() : 0);
    }

    // The window's camera sending Motion JPEG: the session records its own frames untouched (the
    // tee sits before the preview's decoder).
    void sessionRecordsTheCamerasOwnFrames() {
        qputenv("KELUMO_TESTCAM_FORMATS", KELUMO_SOURCE_DIR "/tests/data/mjpeg-only.txt");
        CaptureSession session;
        FrameCounter preview;
        session.setFrameSink(&preview);
        QVERIFY2(session.connectCamera(), qPrintable(session.lastError().describe()));
        session.setShowVideo(true);
        QTRY_VERIFY(preview.frames > 2);
        QVERIFY(session.pipeline()->format().isJpeg());

        QCOMPARE(session.compressor().key, passThroughCompressor().key); // until the user chooses

        SentFrames sent(session.pipeline()->tee());
        const QString path = m_dir.filePath(QStringLiteral("session.avi"));
        QVERIFY2(session.startRecording({path, 15, false, {}, session.compressor()}),
                 qPrintable(session.lastError().describe()));
        QTest::qWait(1500);
        session.finishRecording();
        const QList<QByteArray> stored = storedFrames(path);
        QVERIFY2(stored.size() >= 15, qPrintable(QString::number(stored.size())));
        for (const QByteArray& d : stored)
            QVERIFY(sent.contains(d));
        const int before = preview.frames;
        QTRY_VERIFY(preview.frames > before + 10); // the preview decodes on
    }

    // A stop before or within the first frame leaves either nothing or a playable file with a
    // frame: never a header-only AVI.
    void stopAtOnce() {
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        const QString path = m_dir.filePath(QStringLiteral("instant.avi"));
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        r.stop();
        if (QFile::exists(path)) {
            const Probe p = probe(path);
            QVERIFY(p.ok);
            QVERIFY(p.videoFrames >= 1);
            QCOMPARE(r.lastResult().path, path);
        } else {
            QVERIFY(r.lastResult().path.isEmpty());
        }
    }

    // A start that fails creates, truncates and removes nothing: a name that is no regular file
    // is refused at once (a FIFO would block, a device would be removed afterwards), and a
    // compressor that cannot be built leaves an existing file byte for byte.
    void failedStart_data() {
        QTest::addColumn<QString>("path"); // relative: in the test's folder
        QTest::addColumn<QString>("made"); // what is there first: fifo, folder, file or nothing
        QTest::addColumn<QString>("compressor");
        QTest::addColumn<QString>("says");
        QTest::addColumn<gst::Failure::Kind>("kind");
        using Kind = gst::Failure::Kind;
        QTest::newRow("no such folder") << "no/such/folder/x.avi"
                                        << ""
                                        << "mjpeg"
                                        << "无法创建文件" << Kind::CannotCreateFile;
        QTest::newRow("compressor not installed") << "x.avi"
                                                  << ""
                                                  << "nothing-like-it"
                                                  << "nothing-like-it" << Kind::MissingPlugin;
        QTest::newRow("compressor not installed, over a file") << "existing.avi"
                                                               << "file"
                                                               << "nothing-like-it"
                                                               << "nothing-like-it" << Kind::MissingPlugin;
        QTest::newRow("a FIFO") << "pipe.avi"
                                << "fifo"
                                << "mjpeg"
                                << "不是普通文件" << Kind::NotRegularFile;
        QTest::newRow("a device") << "/dev/null"
                                  << ""
                                  << "mjpeg"
                                  << "不是普通文件" << Kind::NotRegularFile;
        QTest::newRow("a folder") << "folder.avi"
                                  << "folder"
                                  << "mjpeg"
                                  << "文件夹" << Kind::NotRegularFile;
        QTest::newRow("a file another program writes") << "held.avi"
                                                       << "held"
                                                       << "mjpeg"
                                                       << "另一个程序" << Kind::FileInUse;
    }
    void failedStart() {
        QFETCH(QString, path);
        QFETCH(QString, made);
        QFETCH(QString, compressor);
        QFETCH(QString, says);
        QFETCH(gst::Failure::Kind, kind);
        QTemporaryDir dir;
        const QString name = QDir::isAbsolutePath(path) ? path : dir.filePath(path);
        const QByteArray local = QFile::encodeName(name);
        if (made == "fifo")
            QVERIFY(::mkfifo(local.constData(), 0600) == 0);
        else if (made == "folder")
            QVERIFY(QDir().mkdir(name));
        else if (made == "file" || made == "held")
            writeBytes(name, "an earlier video");
        int holder = -1; // another program's lock, for the life of the row
        if (made == "held") {
            holder = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
        }
        const auto release = qScopeGuard([holder] {
            if (holder >= 0)
                ::close(holder);
        });
        struct stat before {};
        const bool existed = ::lstat(local.constData(), &before) == 0;
        const QStringList around = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.path = name;
        Compressor c = defaultCompressor();
        c.key = compressor;
        request.compressor = c;
        QVERIFY(!rig.start(r, request)); // at once: a FIFO without a reader would block here for good
        QVERIFY(!r.isRecording());
        QVERIFY2(r.lastError().userText.contains(says), qPrintable(r.lastError().describe()));
        QCOMPARE(r.lastError().kind, kind);
        struct stat after {};
        QCOMPARE(::lstat(local.constData(), &after) == 0, existed);
        if (existed) {
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_rdev, before.st_rdev);
        }
        if (made == "file" || made == "held")
            QCOMPARE(readBytes(name), QByteArray("an earlier video"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), around);
        // The camera runs on, and the next start works.
        request.compressor = defaultCompressor();
        request.path = dir.filePath(QStringLiteral("after-failure.avi"));
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTest::qWait(500);
        r.stop();
        QVERIFY(probe(r.lastResult().path).ok);
    }

    // A recording over an existing file: written beside it, it takes the file's name (and mode)
    // once it holds a frame; the old file stays whole until then. Another process cannot lock the
    // recording while it runs (a repair would leave it alone).
    void recordOverAnExistingFile() {
        Rig rig;
        QVERIFY(rig.running());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("existing.avi"));
        writeBytes(path, "an earlier video");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        Recorder r;
        RecordingRequest request;
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTest::qWait(1000);
        QCOMPARE(readBytes(path), QByteArray("an earlier video"));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 2);
        const QString temp = dir.filePath(files.filter(QStringLiteral(".kelumo-")).value(0));
        QVERIFY(QFileInfo(temp).permissions() ==
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        {
            const int other = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(other >= 0);
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1); // held by the recording
            ::close(other);
        }
        r.stop();
        checkRecording(r, path, 15, true);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("existing.avi")});
        QCOMPARE(QFileInfo(path).permissions() & 0x0FFF,
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    }

    // Killed at some moment after the start, and the next start's repair: the chosen name holds
    // the old bytes or a playable recording, never an empty or broken file, and nothing else is
    // left in the folder.
    void killedWhileReplacing_data() {
        QTest::addColumn<int>("afterMs");   // after the journal names the recording
        QTest::addColumn<bool>("recorded"); // frames must have reached the file by then
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("after 0.3 s") << 300 << false;
        QTest::newRow("after 2 s") << 2000 << true;
    }
    void killedWhileReplacing() {
        QFETCH(int, afterMs);
        QFETCH(bool, recorded);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("existing.avi"));
        writeBytes(path, "an earlier video");
        const QString state = dir.filePath(QStringLiteral("state"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
        env.insert(QStringLiteral("KELUMO_TEST_RECORD_INTO"), path);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordUntilKilled")});
        QVERIFY(child.waitForStarted());
        const QString journalFile = state + QStringLiteral("/kelumo/recording");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(journalFile), 30000);
        QTest::qWait(afterMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        qputenv("XDG_STATE_HOME", state.toUtf8());
        const QString said = repairPendingRecording();
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("existing.avi")});
        QVERIFY(!QFileInfo::exists(journalFile));
        if (readBytes(path) == "an earlier video") {
            QVERIFY(!recorded);
            QCOMPARE(said, QString());
            return;
        }
        QCOMPARE(said, QStringLiteral("上次录像未正常结束,已修复: ") + path);
        const Probe p = probe(path);
        QVERIFY(p.ok);
        QVERIFY(p.videoFrames > 0);
        if (p.hasAudio) // what a kill loses: the sound no longer than the picture
            QVERIFY2(p.audioEnd <= p.videoEnd + 0.15,
                     qPrintable(QStringLiteral("sound %1 s, picture %2 s").arg(p.audioEnd).arg(p.videoEnd)));
    }
    // The child of killedWhileReplacing: records until it is killed.
    void recordUntilKilled() {
        const QString path = qEnvironmentVariable("KELUMO_TEST_RECORD_INTO");
        if (path.isEmpty())
            QSKIP("run by killedWhileReplacing only");
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTest::qWait(60000);
    }

    void withoutMicrophone() {
        qputenv("KELUMO_TESTCAM_NO_MIC", "1");
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.framesPerSecond = 15;
        QSignalSpy told(&r, &Recorder::withoutSound);
        for (const char* name : {"silent1.avi", "silent2.avi"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            request.path = path;
            QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
            QTest::qWait(1000);
            r.stop();
            checkRecording(r, path, 15, false);
        }
        QCOMPARE(told.count(), 1);
        QVERIFY(!told.first().first().toString().isEmpty());
    }

    // The camera unplugged mid-recording: the recording ends by itself, says why, and its file
    // holds the frames recorded up to then.
    void cameraFailsWhileRecording() {
        qputenv("KELUMO_TESTCAM_FAIL_AFTER", "75"); // 2.5 s at 30 fps
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.framesPerSecond = 15;
        QSignalSpy ended(&r, &Recorder::ended);
        // As the capture session does: the recording is finished before the camera is taken down.
        rig.onCameraError = [&](const gst::Failure& reason) { r.abort(reason); };
        const QString path = m_dir.filePath(QStringLiteral("unplugged.avi"));
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QVERIFY(!r.isRecording());
        QCOMPARE(ended.first().at(0).value<gst::Failure>().detail,
                 QStringLiteral("Kelumo Test Camera was unplugged."));
        QCOMPARE(ended.first().at(1).toString(), path);
        QVERIFY(r.lastResult().endedByItself);
        QVERIFY(r.lastResult().seconds > 1.0);
        checkRecording(r, path, 15, true);
    }

    // The file is finished off the UI thread and reported once, from the event loop: the phase
    // stays Ending (no new recording starts) until the file is complete, its lock given back and
    // its journal entry gone; then Idle, finished() and, when it ended by itself, ended().
    void finishReportedOnceInOrder_data() {
        QTest::addColumn<bool>("byItself");
        QTest::newRow("stopped") << false;
        QTest::newRow("ended by itself") << true;
    }
    void finishReportedOnceInOrder() {
        QFETCH(bool, byItself);
        const QString state = m_dir.filePath(QStringLiteral("state"));
        qputenv("XDG_STATE_HOME", state.toUtf8());
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        const QString path = m_dir.filePath(QStringLiteral("reported.avi"));
        request.path = path;
        QStringList events;
        bool completeAtIdle = false;
        connect(&r, &Recorder::phaseChanged, &r, [&] {
            if (r.phase() == Recorder::Phase::Ending) {
                events << QStringLiteral("ending");
            } else if (r.phase() == Recorder::Phase::Idle) {
                events << QStringLiteral("idle");
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                const bool unlocked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (fd >= 0)
                    ::close(fd);
                completeAtIdle = unlocked && !journal::pending() && probe(path).ok;
            }
        });
        connect(&r, &Recorder::finished, &r, [&] { events << QStringLiteral("finished"); });
        connect(&r, &Recorder::ended, &r, [&] { events << QStringLiteral("ended"); });
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QVERIFY(journal::pending());
        QTRY_VERIFY_WITH_TIMEOUT(r.recordedSeconds() > 1.0, 10000);
        if (byItself)
            r.abort(gst::Failure::own(gst::Failure::Kind::DeviceGone));
        else
            r.requestStop();
        QCOMPARE(r.phase(), Recorder::Phase::Ending);
        request.path = m_dir.filePath(QStringLiteral("refused while finishing.avi"));
        QVERIFY(!rig.start(r, request));
        QVERIFY(!QFile::exists(request.path));
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("finished")), 15000);
        QTest::qWait(300); // nothing more comes
        QStringList expected{"ending", "idle", "finished"};
        if (byItself)
            expected << QStringLiteral("ended");
        QCOMPARE(events, expected);
        QVERIFY(completeAtIdle);
        QCOMPARE(r.lastResult().path, path);
        qunsetenv("XDG_STATE_HOME");
    }

    // A microphone that hangs while it stops keeps the event loop waiting for a bounded while,
    // not for as long as it hangs: the file is finished once the microphone has stopped after
    // all. Closing while it still hangs leaves the file to the next start's repair (its journal
    // entry stays) and returns.
    void microphoneThatHangsWhileStopping_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("stopped: the microphone comes back") << false;
        QTest::newRow("closing while it hangs on") << true;
    }
    void microphoneThatHangsWhileStopping() {
        QFETCH(bool, closing);
        const QString state = m_dir.filePath(QStringLiteral("hanging-state"));
        qputenv("XDG_STATE_HOME", state.toUtf8());
        struct Unset {
            ~Unset() {
                qunsetenv("KELUMO_TESTMIC_STOP_STALL_MS");
                qunsetenv("XDG_STATE_HOME");
            }
        } unset;
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.path =
            m_dir.filePath(closing ? QStringLiteral("hang-close.avi") : QStringLiteral("hang-stop.avi"));
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTRY_VERIFY_WITH_TIMEOUT(r.recordedSeconds() > 1.0, 10000);
        qputenv("KELUMO_TESTMIC_STOP_STALL_MS", closing ? "9000" : "5000");
        if (closing) {
            r.stop(); // returns although the microphone hangs on
            QCOMPARE(r.phase(), Recorder::Phase::Idle);
            QVERIFY(journal::pending()); // the next start finds the file and repairs it
            return;
        }
        // Turns of the event loop while the stop is under way: the microphone's 5 s hang blocks it
        // for the 2 s the stop waits at most, the rest of the hang finds it turning.
        int turns = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &tick, [&] { ++turns; });
        tick.start(50);
        QSignalSpy finished(&r, &Recorder::finished);
        r.requestStop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY2(turns > 5, qPrintable(QString::number(turns)));
        checkRecording(r, request.path, 15, true);
        QVERIFY(!journal::pending());
    }

    // A microphone that is listed but does not start: the picture is recorded alone, and the
    // recorder says so once.
    void microphoneThatCannotStart() {
        qputenv("KELUMO_TESTMIC_FAIL", "1");
        struct Unset {
            ~Unset() { qunsetenv("KELUMO_TESTMIC_FAIL"); }
        } unset;
        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        QSignalSpy without(&r, &Recorder::withoutSound);
        const QString path = m_dir.filePath(QStringLiteral("silent.avi"));
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTRY_COMPARE(without.count(), 1);
        QVERIFY(without.first().at(0).toString().contains(QStringLiteral("Kelumo Test Microphone")));
        QTest::qWait(1000);
        r.stop();
        const Probe p = probe(path);
        QVERIFY(p.ok);
        QVERIFY(p.videoFrames >= 10);
        QVERIFY(!p.hasAudio);
        QCOMPARE(rig.errors(), 0);
    }

    // A full disk, from the start or reached mid-recording: the recording ends with a clear
    // reason, what fitted stays playable (or no file is left when nothing did), and the camera
    // (the preview) never notices.
    void diskFull_data() {
        QTest::addColumn<bool>("fullAtStart");
        QTest::addColumn<bool>("overFile"); // the name is an existing file's
        QTest::newRow("fills up while recording") << false << false;
        QTest::newRow("full before the first frame") << true << false;
        QTest::newRow("full before the first frame, over a file") << true << true;
    }
    void diskFull() {
        QFETCH(bool, fullAtStart);
        QFETCH(bool, overFile);
        QTemporaryDir mountPoint;
        if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("mounting a 1 MiB tmpfs is not allowed here (needs root)");
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(mountPoint.path())};

        const QString path = mountPoint.filePath(QStringLiteral("full.avi"));
        if (overFile)
            writeBytes(path, "an earlier video");
        if (fullAtStart) {
            QFile filler(mountPoint.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            while (filler.write("x", 1) == 1) {
            }
        }

        Rig rig;
        QVERIFY(rig.running());
        Recorder r;
        RecordingRequest request;
        request.framesPerSecond = 30;
        QSignalSpy ended(&r, &Recorder::ended);
        request.path = path;
        QVERIFY2(rig.start(r, request), qPrintable(r.lastError().describe()));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        QVERIFY(!r.isRecording());
        QVERIFY(ended.first().at(0).value<gst::Failure>().isDiskFull());
        QCOMPARE(ended.first().at(0).value<gst::Failure>().userText, QStringLiteral("磁盘已满"));
        if (fullAtStart) {
            QCOMPARE(ended.first().at(1).toString(), QString()); // nothing kept, and said so
            QCOMPARE(r.lastResult().untouched, overFile ? path : QString());
            if (overFile)
                QCOMPARE(readBytes(path), QByteArray("an earlier video"));
            else
                QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(QDir(mountPoint.path()).entryList(QDir::Files).size(), overFile ? 2 : 1);
            return;
        }
        QCOMPARE(ended.first().at(1).toString(), path);
        QVERIFY(r.lastResult().rebuilt);
        const Probe p = probe(path);
        QVERIFY(p.ok);
        QVERIFY(p.videoFrames > 0);
        QCOMPARE(quint32(p.videoFrames), r.lastResult().videoFrames);
        QVERIFY(QFileInfo(path).size() <= 1024 * 1024);
        QCOMPARE(rig.errors(), 0);
        const int before = rig.previewFrames();
        QTRY_VERIFY(rig.previewFrames() > before + 10);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"

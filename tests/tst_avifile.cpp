// Finishing AVI files that the muxer left unfinished. The files are made by GStreamer's avimux
// and cut where a crash, a kill or a full disk would cut them: the writes are followed in the
// order the muxer made them and stop after a chosen byte, so the muxer's own closing (its index,
// the header rewritten at offset 0) is lost as it would be. ffprobe is the outside judge (the
// frames it decodes, the packets it finds, the lengths the headers give), with a plain reader of
// the indexes that follows every entry to its chunk.
#include "engine/avifile.h"
#include "engine/recordingjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

#include <csignal>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelumo;

namespace {

// One write as the muxer made it: bytes before it in write order, its size, its first 4 bytes
// (a chunk id for chunk headers and indexes, "RIFF" for a header).
struct Write {
    qint64 before;
    qint64 size;
    QByteArray tag;
};

struct Recording {
    QString description; // sources linked into "mux"
    bool large;          // past 1 GiB: several RIFF parts
};

// Sources for a small file of one part (Motion JPEG and sound), and for a file of two RIFF parts
// (raw black 4K frames of 25 MB each, and silence).
const Recording kSmall{
    QStringLiteral("videotestsrc num-buffers=45 ! video/x-raw,width=320,height=240,framerate=15/1"
                   " ! jpegenc ! mux. audiotestsrc num-buffers=70 samplesperbuffer=1000"
                   " ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux."),
    false};
const Recording kLarge{QStringLiteral("videotestsrc pattern=black num-buffers=48"
                                      " ! video/x-raw,format=BGR,width=3840,height=2160,framerate=15/1 ! mux."
                                      " audiotestsrc wave=silence num-buffers=80 samplesperbuffer=1000"
                                      " ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux."),
                       true};

struct CutState {
    qint64 cut = -1; // stop after this many bytes; -1: write everything
    qint64 written = 0;
    bool dead = false;
    std::vector<Write>* log = nullptr;
};

GstPadProbeReturn followWrites(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& s = *static_cast<CutState*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(e) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        return s.dead ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    if (s.dead)
        return GST_PAD_PROBE_DROP;
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    const qint64 size = qint64(gst_buffer_get_size(b));
    if (s.log) {
        char tag[4] = {};
        gst_buffer_extract(b, 0, tag, std::min<qint64>(4, size));
        s.log->push_back({s.written, size, QByteArray(tag, 4)});
    }
    if (s.cut >= 0 && s.written + size >= s.cut) {
        // The process dies here: this write only partly done, nothing after it.
        s.dead = true;
        const qint64 keep = s.cut - s.written;
        s.written = s.cut;
        if (keep == 0)
            return GST_PAD_PROBE_DROP;
        GST_PAD_PROBE_INFO_DATA(info) = gst_buffer_copy_region(b, GST_BUFFER_COPY_ALL, 0, gsize(keep));
        gst_buffer_unref(b);
        return GST_PAD_PROBE_OK;
    }
    s.written += size;
    return GST_PAD_PROBE_OK;
}

// Records `rec` into path as if the process died after `cut` bytes; `log` gets every write.
bool record(const Recording& rec, const QString& path, qint64 cut, std::vector<Write>* log) {
    const QString launch =
        rec.description + QStringLiteral(" avimux name=mux ! filesink name=sink location=\"%1\"").arg(path);
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.toUtf8().constData(), &err);
    if (!pipeline) {
        qWarning() << (err ? err->message : "no pipeline");
        g_clear_error(&err);
        return false;
    }
    CutState state;
    state.cut = cut;
    state.log = log;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      followWrites, &state, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 300 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

QByteArray run(const QString& program, const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(300000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// What ffprobe finds: per stream, the packets read through the index, the frames decoded, the
// header's length and the bytes of all packets.
struct Probe {
    int videoFrames = 0;     // decoded
    int videoPackets = 0;    // read
    qint64 videoLength = -1; // the stream header's length (frames)
    int audioPackets = 0;
    qint64 audioBytes = 0;
    qint64 audioLength = -1; // the stream header's length (samples: 2 bytes each here)
};

Probe probe(const QString& path) {
    Probe p;
    const QByteArray streams = run(QStringLiteral("ffprobe"),
                                   {"-v", "error", "-count_frames", "-count_packets", "-show_entries",
                                    "stream=codec_type,nb_read_frames,nb_read_packets,nb_frames,duration_ts",
                                    "-of", "csv=p=0", path});
    for (const QByteArray& line : streams.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 5)
            continue;
        // ffprobe's order: codec_type,duration_ts,nb_frames,nb_read_frames,nb_read_packets
        if (f[0] == "video") {
            p.videoLength = f[2].toLongLong();
            p.videoFrames = f[3].toInt();
            p.videoPackets = f[4].toInt();
        } else if (f[0] == "audio") {
            p.audioLength = f[2].toLongLong();
            p.audioPackets = f[4].toInt();
        }
    }
    const QByteArray packets =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "a", "-show_entries", "packet=size", "-of", "csv=p=0", path});
    for (const QByteArray& line : packets.split('\n'))
        p.audioBytes += line.trimmed().toLongLong();
    return p;
}

// Reads a finished file by its sizes, the way a player does, and checks every index against the
// chunks: each idx1 entry and each standard index entry
// (base + offset at the data) names a chunk of its stream with its size; each super index entry
// names a standard index of its size; the video entries add up to the header's length. Returns
// what disagrees, or empty.
class IndexCheck {
public:
    explicit IndexCheck(const QString& path) : m_f(path) { m_f.open(QIODevice::ReadOnly); }

    QString run(qint64 videoLength) {
        qint64 pos = 0;
        while (pos < m_f.size() && m_why.isEmpty()) {
            if (id(pos) != "RIFF")
                return QStringLiteral("no RIFF part at %1").arg(pos);
            const qint64 end = pos + 8 + u32(pos + 4);
            walk(pos + 12, end, 0);
            pos = end;
        }
        if (!m_why.isEmpty())
            return m_why;
        for (const auto& [at, size] : m_superEntries)
            if (!m_stdIndexes.count(at) || m_stdIndexes[at] + 8 != size)
                return QStringLiteral("a super index entry names no standard index at %1").arg(at);
        if (!m_superEntries.empty() && m_superEntries.size() != m_stdIndexes.size())
            return QStringLiteral("%1 standard indexes, %2 in the super indexes")
                .arg(m_stdIndexes.size())
                .arg(m_superEntries.size());
        const qint64 video = m_stdIndexes.empty() ? m_idx1Video : m_stdVideo;
        if (video != videoLength)
            return QStringLiteral("%1 video entries, header length %2").arg(video).arg(videoLength);
        return {};
    }

private:
    QByteArray id(qint64 at) { return m_f.seek(at) ? m_f.read(4) : QByteArray(); }
    quint32 u32(qint64 at) {
        const QByteArray b = m_f.seek(at) ? m_f.read(4) : QByteArray();
        return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : 0;
    }
    void expectChunk(qint64 at, const QByteArray& chunkId, quint32 size) {
        if (m_why.isEmpty() && (id(at) != chunkId || u32(at + 4) != size))
            m_why = QStringLiteral("an entry of %1 at %2 names no such chunk").arg(QString(chunkId)).arg(at);
    }

    void walk(qint64 pos, qint64 end, int depth) {
        while (pos + 8 <= end && m_why.isEmpty()) {
            const QByteArray c = id(pos);
            const quint32 n = u32(pos + 4);
            if (c == "LIST" && depth < 3) {
                if (id(pos + 8) == "movi" && m_moviFcc < 0)
                    m_moviFcc = pos + 8;
                walk(pos + 12, pos + 8 + n, depth + 1);
            } else if (c == "idx1") {
                // Offsets from the movi list's type, or from the file's start (as avimux writes
                // them); told apart the way players do, by the first one.
                const qint64 from = n >= 16 && u32(pos + 16) > m_moviFcc ? 0 : m_moviFcc;
                for (qint64 e = pos + 8; e < pos + 8 + n; e += 16) {
                    expectChunk(from + u32(e + 8), id(e), u32(e + 12));
                    m_idx1Video += id(e).startsWith("00d");
                }
            } else if (c.startsWith("ix")) {
                m_stdIndexes[pos] = n;
                const qint64 base = qint64(u32(pos + 20)) | qint64(u32(pos + 24)) << 32;
                for (quint32 i = 0; i < u32(pos + 12); ++i) {
                    const qint64 e = pos + 32 + 8 * qint64(i);
                    expectChunk(base + u32(e) - 8, id(pos + 16), u32(e + 4) & 0x7fffffff);
                    m_stdVideo += id(pos + 16).startsWith("00d");
                }
            } else if (c == "indx") {
                for (quint32 i = 0; i < u32(pos + 12); ++i) {
                    const qint64 e = pos + 32 + 16 * qint64(i);
                    m_superEntries.emplace_back(qint64(u32(e)) | qint64(u32(e + 4)) << 32, u32(e + 8));
                }
            }
            pos += 8 + n + (n & 1);
        }
    }

    QFile m_f;
    QString m_why;
    qint64 m_moviFcc = -1;
    qint64 m_idx1Video = 0, m_stdVideo = 0;
    std::map<qint64, quint32> m_stdIndexes; // where, size
    std::vector<std::pair<qint64, quint32>> m_superEntries;
};

QByteArray sha1(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha1);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

// The file given by name, repaired or finished through the descriptor API.
bool repairFile(const QString& path, avi::Contents* c, QString* error) {
    bool held = false;
    const int fd = avi::openForRepair(path, true, error, &held);
    if (fd < 0)
        return false;
    const bool ok = avi::repair(fd, c, error);
    ::close(fd);
    return ok;
}

bool finishFile(const QString& path, std::uint32_t us, avi::Contents* c, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = avi::finish(fd, us, {}, c, error);
    ::close(fd);
    return ok;
}

// The journal's entry for a recording into `path` (written as `temporary` when given): the
// identity of the file written.
journal::Entry entryFor(const QString& path, const QString& temporary = {}) {
    journal::Entry e;
    e.path = path;
    e.temporary = temporary;
    struct stat st {};
    ::stat(QFile::encodeName(e.writtenAs()).constData(), &st);
    e.device = quint64(st.st_dev);
    e.inode = quint64(st.st_ino);
    return e;
}

void writeFile(const QString& path, const QByteArray& bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile f(path);
    QVERIFY(f.open(mode));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets a 32-bit field of a file.
void patch32(const QString& path, qint64 at, quint32 value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(at));
    char b[4];
    qToLittleEndian(value, b);
    QCOMPARE(f.write(b, 4), qint64(4));
}

// Where the large files go: tmpfs when it has room for two of them, else the temporary folder.
QString scratchBase() {
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.bytesAvailable() > 3LL << 30)
        return QStringLiteral("/dev/shm");
    return QDir::tempPath();
}

// Cut points, found in the writes of an uncut run.
enum class Cut {
    None,          // the muxer closed the file
    MidChunk,      // inside a late video frame of the last part
    ChunkBoundary, // right after a whole chunk: no byte to spare for the index
    InsideIdx1,    // inside the first part's idx1
    BeforeHeader,  // every index written, the header's rewrite lost
    InsideFirstIx, // inside the first part's standard index (where a second part would begin)
};

qint64 cutAt(const std::vector<Write>& log, Cut cut) {
    auto last = [&](const char* tag, int back = 0) -> const Write* {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->tag == tag && it->size == 8 && back-- == 0)
                return &*it;
        return nullptr;
    };
    auto first = [&](const char* tag) -> const Write* {
        for (const Write& w : log)
            if (w.tag == tag)
                return &w;
        return nullptr;
    };
    const Write* w = nullptr;
    switch (cut) {
    case Cut::None:
        return -1;
    case Cut::MidChunk:
        // Halfway through the data of the last video chunk (its header is a write of its own).
        for (size_t i = log.size() - 1; i-- > 0;)
            if (log[i].tag.startsWith("00d") && log[i].size == 8 && log[i + 1].size > 1000)
                return log[i + 1].before + log[i + 1].size / 2;
        return -2;
    case Cut::ChunkBoundary:
        w = last("00db", 3);
        return w ? w->before : -2;
    case Cut::InsideIdx1:
        w = last("idx1");
        return w ? w->before + w->size + 100 : -2; // its header and the first entries
    case Cut::BeforeHeader:
        // The header rewritten at the end: the one write of it that is longer than an AVIX header.
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->tag == "RIFF" && it->size > 24 && it->before > 0)
                return it->before;
        return -2;
    case Cut::InsideFirstIx:
        w = first("ix00");
        return w ? w->before + w->size / 2 : -2;
    }
    return -2;
}

} // namespace

Q_DECLARE_METATYPE(Cut)

// What the start-up repair finds: the journal's entry and the files around it.
enum class Left {
    Killed,          // the killed recording of this run: repaired
    Padded,          // a complete AVI of another tool with zero padding after it
    Trailer,         // ... with a text trailer
    NoIndexFlag,     // ... without the has-index flag in its header
    Symlink,         // the name is a symbolic link to a leftover
    Replaced,        // the leftover was replaced by another file of the same name
    LineBreak,       // a name with a line break; a leftover named as its first line beside it
    BarePath,        // an entry of the older form: a bare path
    Held,            // another process holds the file (a recording still running there)
    KilledReplacing, // killed while it replaced a file: repaired and takes the name
    HeaderReplacing, // killed before its first frame while it replaced a file
    EmptyReplacing,  // killed before the muxer's header while it replaced a file
};

Q_DECLARE_METATYPE(Left)

class TestAviFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void finish_data();
    void finish();
    void finishOnFullDisk();
    void startupRepair_data();
    void startupRepair();
    void journalEntries();
    void repairCommand_data();
    void repairCommand();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_large{scratchBase() + QStringLiteral("/kelumo-avi-XXXXXX")};
    std::map<bool, std::vector<Write>> m_logs; // uncut writes, small and large
};

void TestAviFile::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(m_dir.isValid() && m_large.isValid());
    for (const Recording* rec : {&kSmall, &kLarge}) {
        const QString path = (rec->large ? m_large : m_dir).filePath(QStringLiteral("uncut.avi"));
        QVERIFY(record(*rec, path, -1, &m_logs[rec->large]));
        QFile::remove(path);
    }
}

void TestAviFile::finish_data() {
    QTest::addColumn<bool>("large");
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<int>("parts");
    QTest::newRow("one part, closed by the muxer: left as it is") << false << Cut::None << 1;
    QTest::newRow("one part, cut inside a video frame") << false << Cut::MidChunk << 1;
    QTest::newRow("one part, cut right after a chunk") << false << Cut::ChunkBoundary << 1;
    QTest::newRow("one part, cut inside idx1") << false << Cut::InsideIdx1 << 1;
    QTest::newRow("one part, index written but not the header") << false << Cut::BeforeHeader << 1;
    QTest::newRow("two parts, closed by the muxer: left as they are") << true << Cut::None << 2;
    QTest::newRow("two parts, cut inside a frame of the second") << true << Cut::MidChunk << 2;
    QTest::newRow("two parts, indexes written but not the header") << true << Cut::BeforeHeader << 2;
    QTest::newRow("cut inside the first part's standard index") << true << Cut::InsideFirstIx << 1;
}

// What ffprobe finds in a finished file agrees with its headers and index: every packet the index
// leads to decodes, and the streams' lengths are the frames and the sound there.
static void verifyConsistent(const QString& path, const Probe& p, const avi::Contents& c) {
    const QString mismatch = IndexCheck(path).run(p.videoLength);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(p.videoFrames, p.videoPackets);
    QCOMPARE(qint64(p.videoFrames), p.videoLength);
    QCOMPARE(qint64(c.videoFrames), p.videoLength);
    QCOMPARE(p.audioLength * 2, p.audioBytes);
    QVERIFY(p.audioBytes > 0);
}

// Each cut file: frames that decode afterwards are never fewer, the file grows at most by its
// index, headers and index agree with the file, and a second pass changes nothing.
void TestAviFile::finish() {
    QFETCH(bool, large);
    QFETCH(Cut, cut);
    QFETCH(int, parts);
    const Recording& rec = large ? kLarge : kSmall;
    const QString path = (large ? m_large : m_dir).filePath(QStringLiteral("cut.avi"));
    const qint64 at = cutAt(m_logs[large], cut);
    QVERIFY2(at != -2, "no such place in the writes");
    QVERIFY(record(rec, path, at, nullptr));
    const qint64 sizeBefore = QFileInfo(path).size();
    const QByteArray bytesBefore = sha1(path);
    const Probe before = probe(path);

    avi::Contents c;
    QString error;
    QVERIFY2(repairFile(path, &c, &error), qPrintable(error));
    QCOMPARE(c.parts, parts);
    if (cut == Cut::None) {
        QVERIFY(!c.rebuilt);
        QCOMPARE(sha1(path), bytesBefore);
        QFile::remove(path);
        return;
    }
    const Probe after = probe(path);
    QVERIFY(c.rebuilt);
    // A frame cut off by the end of the file is cut away: the one frame that may go.
    QVERIFY2(
        after.videoFrames >= before.videoFrames - (cut == Cut::MidChunk ? 1 : 0),
        qPrintable(
            QStringLiteral("%1 frames before, %2 after").arg(before.videoFrames).arg(after.videoFrames)));
    QVERIFY(QFileInfo(path).size() <= sizeBefore + 16 * (after.videoPackets + after.audioPackets) + 64);
    verifyConsistent(path, after, c);
    const QByteArray repaired = sha1(path);
    QVERIFY(repairFile(path, &c, &error));
    QVERIFY(!c.rebuilt);
    QCOMPARE(sha1(path), repaired);
    QFile::remove(path);
}

// A full disk (here: a file size limit at the file's present size): the index takes the place of
// the last chunks, the file does not grow, and what stays is indexed and counted.
void TestAviFile::finishOnFullDisk() {
    const QString path = m_dir.filePath(QStringLiteral("full.avi"));
    QVERIFY(record(kSmall, path, cutAt(m_logs[false], Cut::MidChunk), nullptr));
    const qint64 size = QFileInfo(path).size();
    const Probe before = probe(path);
    avi::Contents c;
    QString error;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    rlimit full = old;
    full.rlim_cur = rlim_t(size);
    setrlimit(RLIMIT_FSIZE, &full);
    const bool ok = finishFile(path, avi::microSecPerFrame(15), &c, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(ok, qPrintable(error));
    const Probe after = probe(path);
    QVERIFY(QFileInfo(path).size() <= size);
    QVERIFY2(
        after.videoFrames > 0 && after.videoFrames <= before.videoFrames,
        qPrintable(
            QStringLiteral("%1 frames before, %2 after").arg(before.videoFrames).arg(after.videoFrames)));
    verifyConsistent(path, after, c);
}

// Every file under dir (symbolic links as their target's name) and its digest.
static std::map<QString, QByteArray> filesIn(const QString& dir) {
    std::map<QString, QByteArray> files;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::Hidden))
        files[f.fileName()] = f.isSymLink() ? f.symLinkTarget().toUtf8() : sha1(f.filePath());
    return files;
}

void TestAviFile::startupRepair_data() {
    QTest::addColumn<Left>("left");
    QTest::newRow("the killed recording of this run") << Left::Killed;
    QTest::newRow("a complete AVI with zero padding") << Left::Padded;
    QTest::newRow("a complete AVI with a trailer") << Left::Trailer;
    QTest::newRow("a complete AVI without the has-index flag") << Left::NoIndexFlag;
    QTest::newRow("a symbolic link to a leftover") << Left::Symlink;
    QTest::newRow("a leftover replaced by another file") << Left::Replaced;
    QTest::newRow("a name with a line break") << Left::LineBreak;
    QTest::newRow("a bare path of the older form") << Left::BarePath;
    QTest::newRow("held by another process") << Left::Held;
    QTest::newRow("killed while replacing a file") << Left::KilledReplacing;
    QTest::newRow("killed before the first frame while replacing a file") << Left::HeaderReplacing;
    QTest::newRow("killed before the header while replacing a file") << Left::EmptyReplacing;
}

// The start-up repair changes only the unfinished recording its journal names by identity, and
// nothing else: every other file keeps its bytes, and the entry is forgotten unless the file is
// still being written.
void TestAviFile::startupRepair() {
    QFETCH(Left, left);
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toUtf8());
    const QString dir = home.filePath(QStringLiteral("videos"));
    QVERIFY(QDir().mkpath(dir));
    const QString leftover = dir + QStringLiteral("/leftover 录像.avi");
    const qint64 killed = cutAt(m_logs[false], Cut::MidChunk);
    const qint64 headerOnly = m_logs[false].front().size;
    std::optional<journal::Entry> entry;
    QByteArray rawState;  // written as the state when set
    QString repairedName; // the file repaired (in the folder afterwards), if any
    QStringList gone;     // files that go
    int holder = -1;
    switch (left) {
    case Left::Killed:
        QVERIFY(record(kSmall, leftover, killed, nullptr));
        entry = entryFor(leftover);
        repairedName = leftover;
        break;
    case Left::Padded:
    case Left::Trailer:
    case Left::NoIndexFlag:
        QVERIFY(record(kSmall, leftover, -1, nullptr));
        if (left == Left::Padded)
            writeFile(leftover, QByteArray(21 * 1024, '\0'), QIODevice::Append);
        else if (left == Left::Trailer)
            writeFile(leftover, "made by another tool\n", QIODevice::Append);
        else
            patch32(leftover, 44, 0); // avih flags: no has-index
        entry = entryFor(leftover);
        break;
    case Left::Symlink: {
        const QString target = home.filePath(QStringLiteral("elsewhere.avi"));
        QVERIFY(record(kSmall, target, killed, nullptr));
        QVERIFY(QFile::link(target, leftover));
        entry = entryFor(leftover); // the identity of the file it leads to
        break;
    }
    case Left::Replaced: {
        QVERIFY(record(kSmall, leftover, killed, nullptr));
        entry = entryFor(leftover);
        const QString other = dir + QStringLiteral("/other.avi");
        QVERIFY(record(kSmall, other, killed, nullptr));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(leftover).constData()) == 0);
        break;
    }
    case Left::LineBreak: {
        const QString first = dir + QStringLiteral("/holiday.avi");
        const QString broken = first + QStringLiteral("\n(2).avi");
        QVERIFY(record(kSmall, first, killed, nullptr));
        QVERIFY(record(kSmall, broken, killed, nullptr));
        entry = entryFor(broken);
        repairedName = broken;
        break;
    }
    case Left::BarePath:
        QVERIFY(record(kSmall, leftover, killed, nullptr));
        rawState = QFile::encodeName(leftover) + '\n';
        break;
    case Left::Held:
        QVERIFY(record(kSmall, leftover, killed, nullptr));
        entry = entryFor(leftover);
        holder = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
        break;
    case Left::KilledReplacing:
    case Left::HeaderReplacing:
    case Left::EmptyReplacing: {
        writeFile(leftover, "the old video's bytes");
        const QString temp = leftover + QStringLiteral(".kelumo-x1.avi");
        if (left == Left::EmptyReplacing)
            writeFile(temp, QByteArray());
        else
            QVERIFY(record(kSmall, temp, left == Left::KilledReplacing ? killed : headerOnly, nullptr));
        entry = entryFor(leftover, temp);
        gone << QFileInfo(temp).fileName();
        if (left == Left::KilledReplacing)
            repairedName = leftover;
        break;
    }
    }
    if (entry) {
        QVERIFY(journal::begin(*entry));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(journal::location()).path()));
        writeFile(journal::location(), rawState);
    }
    std::map<QString, QByteArray> expected = filesIn(dir);
    for (const QString& name : gone)
        expected.erase(name);
    if (!repairedName.isEmpty())
        expected.erase(QFileInfo(repairedName).fileName());

    const QString said = repairPendingRecording();
    if (holder >= 0)
        ::close(holder);

    std::map<QString, QByteArray> after = filesIn(dir);
    if (!repairedName.isEmpty()) {
        QCOMPARE(said, QStringLiteral("上次录像未正常结束,已修复: ") + repairedName);
        const Probe p = probe(repairedName);
        QVERIFY(p.videoFrames > 0);
        QCOMPARE(qint64(p.videoFrames), p.videoLength);
        QCOMPARE(IndexCheck(repairedName).run(p.videoLength), QString());
        // The sound ends with the picture (to within the last chunk of sound).
        QVERIFY2(p.audioBytes <= qint64(p.videoLength) * 44100 / 15 + 2048,
                 qPrintable(
                     QStringLiteral("%1 bytes of sound for %2 frames").arg(p.audioBytes).arg(p.videoLength)));
        after.erase(QFileInfo(repairedName).fileName());
    } else {
        QCOMPARE(said, QString());
    }
    QCOMPARE(after, expected);
    QCOMPARE(journal::pending().has_value(), left == Left::Held);
    QCOMPARE(QFileInfo::exists(journal::location()), left == Left::Held);
    qunsetenv("XDG_STATE_HOME");
}

// The journal names any file, whatever bytes its name holds, and is private: the folder made
// 0700, the file 0600; a folder that exists keeps its mode.
void TestAviFile::journalEntries() {
    QTemporaryDir home;
    const QString state = home.filePath(QStringLiteral("state"));
    qputenv("XDG_STATE_HOME", state.toUtf8());
    journal::Entry e;
    e.path = home.filePath(QStringLiteral("a\nb%0A c\r录像.avi"));
    e.temporary = e.path + QStringLiteral(".kelumo-1.avi");
    e.device = 2049;
    e.inode = 1234567890123ull;
    e.bornSec = 1700000000;
    e.bornNsec = 5;
    QVERIFY(journal::begin(e));
    const auto back = journal::pending();
    QVERIFY(back);
    QCOMPARE(back->path, e.path);
    QCOMPARE(back->temporary, e.temporary);
    QCOMPARE(back->inode, e.inode);
    QCOMPARE(back->bornNsec, e.bornNsec);
    QCOMPARE(QFileInfo(state + QStringLiteral("/kelumo")).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ExeUser);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(journal::location()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(state + QStringLiteral("/kelumo")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // Another recording's end leaves the entry; its own removes it.
    journal::Entry other = e;
    other.inode = 1;
    journal::end(other);
    QVERIFY(journal::pending());
    journal::end(e);
    QVERIFY(!journal::pending());
    // A folder that is there already is not changed.
    QVERIFY(::chmod(QFile::encodeName(state + QStringLiteral("/kelumo")).constData(), 0750) == 0);
    QVERIFY(journal::begin(e));
    QCOMPARE(::stat(QFile::encodeName(state + QStringLiteral("/kelumo")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0750u);
    // A cut-off entry is none.
    QVERIFY(!journal::parse(journal::serialize(e).chopped(4)));
    qunsetenv("XDG_STATE_HOME");
}

void TestAviFile::repairCommand_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("a complete file") << QByteArray("complete") << 0 << QStringLiteral("complete already")
                                     << true;
    QTest::newRow("a complete file with zero padding")
        << QByteArray("padded") << 0 << QStringLiteral("complete already") << true;
    QTest::newRow("a complete file with a trailer")
        << QByteArray("trailer") << 0 << QStringLiteral("complete already") << true;
    QTest::newRow("a complete file with a RIFF size of 0")
        << QByteArray("riff0") << 0 << QStringLiteral("complete already") << true;
    QTest::newRow("a complete file without the has-index flag")
        << QByteArray("noindex") << 0 << QStringLiteral("complete already") << true;
    QTest::newRow("a killed recording") << QByteArray("killed") << 0 << QStringLiteral("repaired") << false;
    QTest::newRow("a killed recording another process holds")
        << QByteArray("held") << 2 << QStringLiteral("another process") << true;
    QTest::newRow("a text file") << QByteArray("just text\n") << 1 << QStringLiteral("not an AVI") << true;
    QTest::newRow("a WAVE file") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << 1
                                 << QStringLiteral("not an AVI") << true;
    QTest::newRow("an AVI header without a chunk")
        << QByteArray("header") << 1 << QStringLiteral("no complete chunk") << true;
    QTest::newRow("a header and 8-byte chunks")
        << QByteArray("hostile") << 1 << QStringLiteral("more than a recording holds") << true;
}

// kelumo --repair: exit status, what it says, and a file it does not repair left byte for byte.
void TestAviFile::repairCommand() {
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QFETCH(bool, unchanged);
    const QString path = m_dir.filePath(QStringLiteral("given.avi"));
    QFile::remove(path);
    const QByteArrayList complete{"complete", "padded", "trailer", "riff0", "noindex"};
    if (complete.contains(content)) {
        QVERIFY(record(kSmall, path, -1, nullptr));
        if (content == "padded")
            writeFile(path, QByteArray(21 * 1024, '\0'), QIODevice::Append);
        else if (content == "trailer")
            writeFile(path, "made by another tool\n", QIODevice::Append);
        else if (content == "riff0")
            patch32(path, 4, 0);
        else if (content == "noindex")
            patch32(path, 44, 0);
    } else if (content == "killed" || content == "held") {
        QVERIFY(record(kSmall, path, cutAt(m_logs[false], Cut::MidChunk), nullptr));
    } else if (content == "header" || content == "hostile") {
        QVERIFY(record(kSmall, path, m_logs[false].front().size, nullptr));
        if (content == "hostile") {
            QByteArray chunks;
            for (int i = 0; i < 8192; ++i)
                chunks += QByteArray("01wb\0\0\0\0", 8);
            writeFile(path, chunks, QIODevice::Append);
        }
    } else {
        writeFile(path, content);
    }
    int holder = -1;
    if (content == "held") {
        holder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
    }
    const QByteArray bytes = sha1(path);
    QProcess p;
    p.start(QStringLiteral(KELUMO_EXE), {QStringLiteral("--repair"), path});
    QVERIFY(p.waitForFinished(60000));
    if (holder >= 0)
        ::close(holder);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(out.contains(printed), qPrintable(out));
    QCOMPARE(sha1(path) == bytes, unchanged);
}

QTEST_GUILESS_MAIN(TestAviFile)
#include "tst_avifile.moc"

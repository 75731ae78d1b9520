// Finishing AVI files that the muxer did not close. The muxer (avimux) writes:
//   RIFF 'AVI '  LIST hdrl (avih, one LIST strl per stream with strh, strf and a chunk holding
//                room for the stream's super index, 'JUNK' until the end; LIST odml with dmlh)
//                LIST movi (chunks '00db', '01wb', ...)  idx1
//   RIFF 'AVIX'  LIST movi (chunks)                       one more part for each further GiB
// Each part's movi list ends with one standard index per stream ('ix00', 'ix01'); idx1 follows
// the first part's list only. A part's sizes are written when the part is closed, the first
// part's and the header's totals only at the very end: until then the RIFF and movi sizes of the
// part being written cover nothing but its empty movi list, and its chunks follow it. So after a
// crash every part but the last is whole, and the last needs its index, its sizes and the
// headers their totals.
//
// The repair reads the file front to back once, keeping counts per part (never a list of the
// chunks), then walks the last part's chunks again while it writes their index straight into
// the file, and patches the sizes and headers.
#include "engine/avifile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo::avi {
namespace {

constexpr std::uint32_t kHasIndex = 0x10;          // AVIF_HASINDEX
constexpr std::uint32_t kIsInterleaved = 0x100;    // AVIF_ISINTERLEAVED
constexpr std::uint32_t kKeyFrame = 0x10;          // AVIIF_KEYFRAME in idx1
constexpr std::uint32_t kDeltaFrame = 0x80000000u; // in a standard index entry's size
constexpr qint64 kStdIndexHeader = 32;             // 'ix##', size, then 24 bytes before the entries
constexpr qint64 kSuperIndexHeader = 32;           // 'indx', size, then 24 bytes before the entries
constexpr qint64 kWindow = 64 * 1024;
constexpr qint64 kWriteBlock = 64 * 1024;
constexpr std::uint32_t kMaxHeaderList = 1u << 20;
constexpr size_t kMaxParts = 4096; // 4 TiB of recording at the muxer's 1 GiB a part

std::uint32_t u32At(const char* p) {
    return qFromLittleEndian<std::uint32_t>(p);
}

bool is(const char* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads through one window, so that chunk headers close together cost one read and large chunks
// are skipped without reading them.
class Reader {
public:
    Reader(int fd, qint64 size) : m_fd(fd), m_size(size) {}
    qint64 size() const { return m_size; }

    // n bytes at `at`; false when they are not all inside the file.
    bool read(qint64 at, char* out, qint64 n) {
        if (at < 0 || n < 0 || at > m_size || n > m_size - at)
            return false;
        if (n > kWindow)
            return readFully(at, out, n);
        if (at < m_at || at + n > m_at + m_buf.size()) {
            m_buf.resize(qsizetype(std::min(kWindow, m_size - at)));
            if (!readFully(at, m_buf.data(), m_buf.size())) {
                m_buf.clear();
                return false;
            }
            m_at = at;
        }
        std::memcpy(out, m_buf.constData() + (at - m_at), size_t(n));
        return true;
    }

    std::optional<std::uint32_t> u32(qint64 at) {
        char b[4];
        if (!read(at, b, 4))
            return std::nullopt;
        return u32At(b);
    }

private:
    bool readFully(qint64 at, char* out, qint64 n) {
        while (n > 0) {
            const ssize_t got = ::pread(m_fd, out, size_t(n), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            at += got;
            n -= got;
        }
        return true;
    }

    int m_fd;
    qint64 m_size;
    QByteArray m_buf;
    qint64 m_at = 0;
};

// Writes at given places, remembering the first failure.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    void u32(qint64 at, std::uint32_t v) {
        char w[4];
        qToLittleEndian(v, w);
        bytes(at, w, 4);
    }
    void bytes(qint64 at, const QByteArray& b) { bytes(at, b.constData(), b.size()); }
    void bytes(qint64 at, const char* p, qint64 n) {
        while (m_error == 0 && n > 0) {
            const ssize_t put = ::pwrite(m_fd, p, size_t(n), off_t(at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                m_error = put < 0 ? errno : ENOSPC;
                return;
            }
            p += put;
            at += put;
            n -= put;
        }
    }
    bool resize(qint64 size) {
        if (m_error == 0 && ::ftruncate(m_fd, off_t(size)) != 0)
            m_error = errno;
        return m_error == 0;
    }
    bool ok() const { return m_error == 0; }
    int error() const { return m_error; }
    void clear() { m_error = 0; }

private:
    int m_fd;
    int m_error = 0;
};

struct Stream {
    QByteArray type;                   // "vids", "auds", ...
    qint64 strh = -1;                  // offset of the strh chunk's data
    std::uint32_t scale = 0, rate = 0; // strh: time per unit is scale / rate seconds
    std::uint32_t blockAlign = 1;
    std::uint32_t bytesPerSecond = 0; // sound: nAvgBytesPerSec
    std::uint32_t sampleSize = 0;     // strh dwSampleSize: 0 for one frame per chunk
    qint64 superIndex = -1;           // offset of the chunk kept for the super index ('JUNK' or 'indx')
    std::uint32_t superIndexSize = 0;
    bool video() const { return type == "vids"; }
    bool audio() const { return type == "auds"; }
};

struct Layout {
    qint64 avih = -1; // offsets of chunk data
    qint64 dmlh = -1;
    qint64 movi = -1; // offset of the first movi LIST chunk
    std::uint32_t usPerFrame = 0;
    std::uint32_t flags = 0;
    std::vector<Stream> streams;
};

// One chunk of a strl list.
void readStreamChunk(const QByteArray& hdrl, qint64 p, qint64 fileAt, Stream& s) {
    const char* d = hdrl.constData() + p + 8;
    const std::uint32_t n = u32At(d - 4);
    if (is(d - 8, "strh") && n >= 48) {
        s.type = QByteArray(d, 4);
        s.strh = fileAt;
        s.scale = u32At(d + 20);
        s.rate = u32At(d + 24);
        s.sampleSize = u32At(d + 44);
    } else if (is(d - 8, "strf") && s.audio() && n >= 14) {
        s.bytesPerSecond = u32At(d + 8);
        s.blockAlign = std::max<std::uint32_t>(1, qFromLittleEndian<std::uint16_t>(d + 12));
    } else if ((is(d - 8, "JUNK") || is(d - 8, "indx")) && n >= kSuperIndexHeader - 8 &&
               qFromLittleEndian<std::uint16_t>(d) == 4 && d[3] == 0) {
        s.superIndex = fileAt - 8;
        s.superIndexSize = n;
    }
}
// The chunks of hdrl (read whole: a few KiB), descending into its strl and odml lists.
bool readHeaderList(const QByteArray& hdrl, qint64 fileAt, Layout* out) {
    qint64 p = 4; // after the list type
    Stream* current = nullptr;
    while (p + 8 <= hdrl.size()) {
        const char* c = hdrl.constData() + p;
        const std::uint32_t n = u32At(c + 4);
        if (is(c, "LIST")) {
            if (p + 12 > hdrl.size())
                break;
            if (is(c + 8, "strl")) {
                if (out->streams.size() >= 100)
                    return false; // chunk ids hold the stream number in two digits
                out->streams.emplace_back();
                current = &out->streams.back();
            }
            p += 12;
            continue;
        }
        if (n > hdrl.size() - p - 8)
            break;
        const qint64 data = fileAt + p + 8;
        if (is(c, "avih") && n >= 56) {
            out->avih = data;
            out->usPerFrame = u32At(c + 8);
            out->flags = u32At(c + 8 + 12);
        } else if (is(c, "dmlh") && n >= 4) {
            out->dmlh = data;
        } else if (current) {
            readStreamChunk(hdrl, p, data, *current);
        }
        p += 8 + qint64(n) + (n & 1);
    }
    return out->avih >= 0;
}

// The header list and where the movie list starts.
bool readLayout(Reader& r, Layout* out) {
    char h[12];
    if (!r.read(0, h, 12) || !is(h, "RIFF") || !is(h + 8, "AVI "))
        return false;
    qint64 pos = 12;
    while (r.read(pos, h, 12)) {
        const std::uint32_t n = u32At(h + 4);
        if (is(h, "LIST") && is(h + 8, "movi")) {
            out->movi = pos;
            return out->avih >= 0;
        }
        if (is(h, "LIST") && is(h + 8, "hdrl")) {
            if (n < 4 || n > kMaxHeaderList || out->avih >= 0)
                return false;
            QByteArray hdrl(qsizetype(n), Qt::Uninitialized);
            if (!r.read(pos + 8, hdrl.data(), n) || !readHeaderList(hdrl, pos + 8, out))
                return false;
        }
        pos += 8 + qint64(n) + (n & 1);
    }
    return false;
}

bool isDataId(const char* id) {
    return id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9' &&
           std::isalpha(static_cast<unsigned char>(id[2])) && std::isalpha(static_cast<unsigned char>(id[3]));
}

bool isStdIndexId(const char* id) {
    return id[0] == 'i' && id[1] == 'x' && std::isdigit(static_cast<unsigned char>(id[2])) &&
           std::isdigit(static_cast<unsigned char>(id[3]));
}

// The number of a stream in a chunk id ("01wb", "ix01").
int streamOf(const char* id, int at) {
    return (id[at] - '0') * 10 + (id[at + 1] - '0');
}

// Whether a chunk header after the RIFF parts is the writer going on: a chunk of the movie, an
// index, a list of the movie. What the muxer leaves when it is stopped before its end.
bool writerGoesOn(const char* h) {
    return isDataId(h) || isStdIndexId(h) || is(h, "idx1") || is(h, "LIST");
}

// A complete file (see avifile.h): the number of its RIFF parts; nullopt for an unfinished one.
std::optional<int> completeParts(Reader& r, const Layout& layout) {
    qint64 pos = 0;
    int parts = 0;
    char h[12];
    while (r.read(pos, h, 12) && is(h, "RIFF") && is(h + 8, parts ? "AVIX" : "AVI ")) {
        const std::uint32_t n = u32At(h + 4);
        if (parts == 0 && n == 0)
            return 1; // a writer that could not seek back: the file's end is the part's end
        const qint64 end = pos + 8 + qint64(n);
        const qint64 movi = parts ? pos + 12 : layout.movi;
        char m[12];
        if (end > r.size() || !r.read(movi, m, 12) || !is(m, "LIST") || !is(m + 8, "movi") ||
            movi + 8 + qint64(u32At(m + 4)) > end)
            return std::nullopt;
        ++parts;
        pos = end + (n & 1);
        if (pos >= r.size())
            return parts;
        if (!r.read(pos, h, 8))
            return parts; // a few bytes: no chunk of anybody's
        if (writerGoesOn(h))
            return std::nullopt;
    }
    return parts ? std::optional<int>(parts) : std::nullopt;
}

// A standard index chunk ('ix##') found in a part.
struct StdIndex {
    qint64 pos = -1;
    std::uint32_t size = 0; // of the chunk's data
    std::uint32_t entries = 0;
    qint64 base = 0;
};

struct Part {
    qint64 start = 0;   // of its RIFF chunk
    qint64 moviFcc = 0; // of its movi list's type "movi": idx1 offsets count from here
    qint64 idx1 = -1;   // the first part's idx1 chunk, if any
    std::uint32_t idx1Size = 0;
    std::vector<StdIndex> indexes;     // per stream: the first found
    std::vector<std::uint64_t> chunks; // per stream
    std::vector<std::uint64_t> bytes;  // per stream
};

// The file as read once: every part counted, and where the last part's whole chunks lie.
struct Scan {
    std::vector<Part> parts;
    std::vector<QByteArray> ids; // per stream: its chunk id ("00db"), once seen
    qint64 lastFrom = 0;         // the last part's first chunk
    qint64 lastEnd = 0;          // the end of its last whole data chunk (its first chunk: none)
    std::uint64_t lastChunks = 0;
    QString refused; // why the file cannot be finished, when it cannot
};

Part newPart(qint64 start, qint64 moviFcc, size_t streams) {
    Part p;
    p.start = start;
    p.moviFcc = moviFcc;
    p.indexes.assign(streams, StdIndex());
    p.chunks.assign(streams, 0);
    p.bytes.assign(streams, 0);
    return p;
}

// Walks the chunks of every movi list from the first one on, the RIFF and LIST sizes aside (the
// muxer writes them last), up to the end of the file, a chunk cut off by it, or the first chunk
// that is not one of a movie.
Scan scanChunks(Reader& r, const Layout& layout) {
    Scan scan;
    const size_t streams = layout.streams.size();
    scan.ids.resize(streams);
    scan.parts.push_back(newPart(0, layout.movi + 8, streams));
    qint64 pos = layout.movi + 12;
    scan.lastFrom = scan.lastEnd = pos;
    char h[kStdIndexHeader];
    while (r.read(pos, h, 8)) {
        const std::uint32_t n = u32At(h + 4);
        if (is(h, "LIST")) {
            if (!r.read(pos, h, 12) || !is(h + 8, "rec "))
                break;
            pos += 12;
            continue;
        }
        if (is(h, "RIFF")) {
            if (!r.read(pos, h, 24) || !is(h + 8, "AVIX") || !is(h + 12, "LIST") || !is(h + 20, "movi"))
                break;
            if (scan.parts.size() >= kMaxParts) {
                scan.refused = QStringLiteral("more RIFF parts than a recording has");
                return scan;
            }
            scan.parts.push_back(newPart(pos, pos + 20, streams));
            pos += 24;
            scan.lastFrom = scan.lastEnd = pos;
            scan.lastChunks = 0;
            continue;
        }
        if (qint64(n) > r.size() - pos - 8)
            break; // cut off by the end of the file: cut away
        Part& part = scan.parts.back();
        if (isDataId(h)) {
            const int s = streamOf(h, 0);
            if (s >= int(streams))
                break;
            if (scan.ids[s].isEmpty())
                scan.ids[s] = QByteArray(h, 4);
            ++part.chunks[s];
            part.bytes[s] += n;
            ++scan.lastChunks;
            scan.lastEnd = pos + 8 + n;
        } else if (isStdIndexId(h) && n >= kStdIndexHeader - 8) {
            const int s = streamOf(h, 2);
            if (s < int(streams) && part.indexes[s].pos < 0 && r.read(pos, h, kStdIndexHeader))
                part.indexes[s] = {pos, n, u32At(h + 12), qFromLittleEndian<qint64>(h + 20)};
        } else if (is(h, "idx1")) {
            part.idx1 = pos;
            part.idx1Size = n;
        } else if (!is(h, "JUNK")) {
            break;
        }
        pos += 8 + qint64(n) + (n & 1);
    }
    return scan;
}

// A data chunk of the last part.
struct Entry {
    qint64 pos; // of the chunk header
    std::uint32_t size;
    int stream;
};

// Calls f(entry) for the last part's whole data chunks in file order, the first `count` of them,
// until f returns false.
template <class F> void forEachEntry(Reader& r, const Scan& scan, std::uint64_t count, F f) {
    qint64 pos = scan.lastFrom;
    char h[8];
    for (std::uint64_t seen = 0; seen < count && pos < scan.lastEnd && r.read(pos, h, 8);) {
        const std::uint32_t n = u32At(h + 4);
        if (is(h, "LIST")) {
            pos += 12;
            continue;
        }
        if (isDataId(h)) {
            ++seen;
            if (!f(Entry{pos, n, streamOf(h, 0)}))
                return;
        }
        pos += 8 + qint64(n) + (n & 1);
    }
}

// Whether a part before the last was closed by the muxer: a standard index per stream that has
// chunks in it, listing them all, and for the first part idx1 listing every chunk.
bool partClosed(const Part& part, bool first) {
    std::uint64_t all = 0;
    for (size_t s = 0; s < part.chunks.size(); ++s) {
        all += part.chunks[s];
        if (part.chunks[s] == 0)
            continue;
        const StdIndex& ix = part.indexes[s];
        if (ix.pos < 0 || ix.entries != part.chunks[s] || ix.base != part.start ||
            qint64(ix.size) != kStdIndexHeader - 8 + 8 * qint64(ix.entries))
            return false;
    }
    return !first || (part.idx1 >= 0 && part.idx1Size == 16 * all);
}

qint64 indexBytes(bool idx1, size_t streams, std::uint64_t entries) {
    return idx1 ? 8 + 16 * qint64(entries) : qint64(streams) * kStdIndexHeader + 8 * qint64(entries);
}

// What stays of the file and what is written: the parts kept, and how many chunks of the last
// part keep their place (the rest make room for its index).
struct Plan {
    size_t parts = 0;       // parts kept
    std::uint64_t keep = 0; // chunks of the last kept part indexed anew (0: the part is dropped)
    qint64 indexPos = 0;    // where the new index starts (its pad byte first, if any)
    qint64 maxSize = 0;     // the file's size at most (the index with every chunk kept)
};

// grow: every whole chunk stays, the index after them, even past the present end of the file.
// Else the file keeps its size: chunks are dropped from the end until the index fits before the
// end of the file.
std::optional<Plan> makePlan(Reader& r, const Scan& scan, size_t streams, bool grow, QString* why) {
    Plan plan;
    plan.parts = scan.parts.size();
    const bool idx1 = plan.parts == 1;
    if (grow) {
        plan.keep = scan.lastChunks;
        plan.indexPos = scan.lastEnd;
    } else {
        // The kept chunks end further on and need more index with each one: the first that no
        // longer fits ends the walk.
        plan.indexPos = scan.lastFrom;
        forEachEntry(r, scan, scan.lastChunks, [&](const Entry& e) {
            const qint64 end = e.pos + 8 + e.size;
            if (end + (end & 1) + indexBytes(idx1, streams, plan.keep + 1) > r.size())
                return false;
            ++plan.keep;
            plan.indexPos = end;
            return true;
        });
    }
    if (plan.keep > 0) {
        plan.maxSize = plan.indexPos + (plan.indexPos & 1) + indexBytes(idx1, streams, plan.keep);
    } else if (plan.parts > 1) {
        // Nothing whole in the last part: it goes, and the one before it ends the file.
        --plan.parts;
        plan.maxSize = scan.parts.back().start;
    } else {
        *why = QStringLiteral("no complete chunk in the file");
        return std::nullopt;
    }
    for (size_t i = 0; i < plan.parts; ++i) {
        // RIFF sizes and index offsets are 32-bit fields.
        const qint64 end = i + 1 < plan.parts ? scan.parts[i + 1].start : plan.maxSize;
        if (end - scan.parts[i].start > qint64(UINT32_MAX)) {
            *why = QStringLiteral("RIFF part %1 of the file is larger than 4 GiB").arg(i + 1);
            return std::nullopt;
        }
        const bool rebuilt = plan.keep > 0 && i + 1 == plan.parts;
        if (!rebuilt && !partClosed(scan.parts[i], i == 0)) {
            *why = QStringLiteral("RIFF part %1 of the file is damaged").arg(i + 1);
            return std::nullopt;
        }
    }
    return plan;
}

void put32(QByteArray& b, std::uint32_t v) {
    char w[4];
    qToLittleEndian(v, w);
    b.append(w, 4);
}

void put64(QByteArray& b, quint64 v) {
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}

// A stream's length in its own units: frames, or samples (blocks) of sound.
std::uint32_t streamLength(const Stream& s, std::uint64_t chunks, std::uint64_t bytes) {
    if (s.video() || s.sampleSize == 0)
        return std::uint32_t(chunks);
    return std::uint32_t(bytes / s.blockAlign);
}

// What is indexed of the last part: which chunks are key frames, and which sound runs past the
// picture's end (left out). Counts what it lets through.
class Selection {
public:
    Selection(const Layout& layout, const Scan& scan, const Plan& plan, const std::vector<bool>& keyframes,
              Reader& r)
        : m_layout(layout), m_keyframes(keyframes), m_chunks(layout.streams.size(), 0),
          m_bytes(layout.streams.size(), 0), m_audioLimit(layout.streams.size(), UINT64_MAX),
          m_audioBefore(layout.streams.size(), 0) {
        // Frames and sound in the parts before the last, then the kept frames of the last one.
        std::uint64_t frames = 0;
        for (size_t i = 0; i + 1 < plan.parts || (i < plan.parts && plan.keep == 0); ++i)
            for (size_t s = 0; s < layout.streams.size(); ++s) {
                if (layout.streams[s].video())
                    frames += scan.parts[i].chunks[s];
                m_audioBefore[s] += scan.parts[i].bytes[s];
            }
        m_framesBefore = frames;
        int videoStreams = 0;
        const Stream* video = nullptr;
        for (const Stream& s : layout.streams)
            if (s.video()) {
                ++videoStreams;
                video = &s;
            }
        if (plan.keep > 0)
            forEachEntry(r, scan, plan.keep, [&](const Entry& e) {
                frames += layout.streams[e.stream].video();
                return true;
            });
        // The picture's length: its frames at the stream's rate (else the main header's).
        if (videoStreams != 1 || frames == 0)
            return;
        double seconds = video->rate && video->scale ? double(frames) * video->scale / video->rate
                                                     : double(frames) * layout.usPerFrame / 1e6;
        for (size_t s = 0; s < layout.streams.size(); ++s) {
            const Stream& st = layout.streams[s];
            if (st.audio() && st.bytesPerSecond > 0 && seconds > 0)
                m_audioLimit[s] = std::uint64_t(seconds * st.bytesPerSecond);
        }
    }

    // Whether the entry is indexed, and if so whether it is a key frame.
    bool take(const Entry& e, bool* key) {
        const Stream& st = m_layout.streams[size_t(e.stream)];
        *key = true;
        if (st.video()) {
            const std::uint64_t frame = m_framesBefore + m_videoSeen++;
            *key = frame >= m_keyframes.size() || m_keyframes[frame];
        } else if (m_audioBefore[e.stream] >= m_audioLimit[e.stream]) {
            m_trimmed += e.size; // begins after the picture has ended
            return false;
        }
        m_audioBefore[e.stream] += e.size;
        ++m_chunks[e.stream];
        m_bytes[e.stream] += e.size;
        return true;
    }
    const std::vector<std::uint64_t>& chunks() const { return m_chunks; }
    const std::vector<std::uint64_t>& bytes() const { return m_bytes; }
    std::uint64_t trimmed() const { return m_trimmed; }

private:
    const Layout& m_layout;
    const std::vector<bool>& m_keyframes;
    std::vector<std::uint64_t> m_chunks, m_bytes, m_audioLimit, m_audioBefore;
    std::uint64_t m_framesBefore = 0, m_videoSeen = 0, m_trimmed = 0;
};

// Sound that begins after the picture has ended, at the end of the file: cut away with the
// index taking its place (players read the chunks of an interleaved file in order, the index
// aside). Sound left out of the index before a kept chunk stays where it is.
void cutTrailingSound(Reader& r, const Scan& scan, const Selection& select, size_t streams, Plan* plan) {
    if (plan->keep == 0)
        return;
    Selection trial = select;
    std::uint64_t seen = 0, lastKept = 0;
    qint64 keptEnd = plan->indexPos;
    forEachEntry(r, scan, plan->keep, [&](const Entry& e) {
        bool key;
        ++seen;
        if (trial.take(e, &key)) {
            lastKept = seen;
            keptEnd = e.pos + 8 + e.size;
        }
        return true;
    });
    if (lastKept == 0 || lastKept == plan->keep)
        return;
    plan->keep = lastKept;
    plan->indexPos = keptEnd;
    plan->maxSize = keptEnd + (keptEnd & 1) + indexBytes(plan->parts == 1, streams, lastKept);
}

// The index of the last part, written as the chunks are walked: idx1 for a file of one part,
// else one standard index per stream. Each index's size and count are put in once it is written.
// *found gets the standard indexes; returns where the index ends.
qint64 writeIndex(Writer& w, Reader& r, const Scan& scan, const Plan& plan, const Layout& layout,
                  Selection& select, std::vector<StdIndex>* found) {
    qint64 at = plan.indexPos;
    if (at & 1)
        w.bytes(at++, "\0", 1); // the pad byte of an odd-sized last chunk
    QByteArray b;
    qint64 written = at;
    auto flush = [&] {
        w.bytes(written, b);
        written += b.size();
        b.clear();
    };
    if (plan.parts == 1) {
        const qint64 moviFcc = scan.parts[0].moviFcc;
        b.append("idx1", 4);
        put32(b, 0);
        std::uint64_t count = 0;
        forEachEntry(r, scan, plan.keep, [&](const Entry& e) {
            bool key;
            if (!select.take(e, &key))
                return true;
            b.append(scan.ids[size_t(e.stream)]);
            put32(b, key ? kKeyFrame : 0);
            put32(b, std::uint32_t(e.pos - moviFcc));
            put32(b, e.size);
            ++count;
            if (b.size() >= kWriteBlock)
                flush();
            return w.ok();
        });
        flush();
        w.u32(at + 4, std::uint32_t(16 * count));
        return written;
    }
    const Part& part = scan.parts.back();
    for (size_t s = 0; s < layout.streams.size(); ++s) {
        const qint64 pos = written;
        const QByteArray id = scan.ids[s].isEmpty() ? QByteArray("00__") : scan.ids[s];
        b.append(QByteArray("ix") + QByteArray::number(qulonglong(s)).rightJustified(2, '0'));
        put32(b, 0);
        b.append("\x02\x00\x00\x01", 4); // two longs per entry, sub-type 0, index of chunks
        put32(b, 0);
        b.append(id);
        put64(b, quint64(part.start));
        put32(b, 0);
        std::uint32_t count = 0;
        forEachEntry(r, scan, plan.keep, [&](const Entry& e) {
            bool key;
            if (e.stream != int(s) || !select.take(e, &key))
                return true;
            put32(b, std::uint32_t(e.pos + 8 - part.start));
            put32(b, e.size | (key ? 0 : kDeltaFrame));
            ++count;
            if (b.size() >= kWriteBlock)
                flush();
            return w.ok();
        });
        flush();
        const std::uint32_t size = std::uint32_t(kStdIndexHeader - 8 + 8 * qint64(count));
        w.u32(pos + 4, size);
        w.u32(pos + 12, count);
        found->push_back({pos, size, count, part.start});
    }
    return written;
}

// Sound left out of the index becomes 'JUNK': players read the chunks of an interleaved file in
// order, whatever the index says, and skip such chunks.
void junkLeftOutSound(Writer& w, Reader& r, const Scan& scan, const Plan& plan, Selection select) {
    forEachEntry(r, scan, plan.keep, [&](const Entry& e) {
        bool key;
        if (!select.take(e, &key))
            w.bytes(e.pos, "JUNK", 4);
        return w.ok();
    });
}

// The streams' super indexes: one entry per kept part, pointing at its standard index, with
// the part's length of the stream.
void patchSuperIndexes(Writer& w, const Scan& scan, const Plan& plan, const Layout& layout,
                       const std::vector<StdIndex>& lastIndexes, const Selection& select) {
    const size_t streams = layout.streams.size();
    std::vector<QByteArray> entries(streams);
    std::vector<std::uint32_t> used(streams, 0);
    // A file of one part has its idx1 alone, as the muxer leaves it: the super indexes stay empty.
    const bool odml = plan.parts > 1;
    for (size_t i = 0; odml && i < plan.parts; ++i) {
        const bool rebuilt = plan.keep > 0 && i + 1 == plan.parts;
        for (size_t s = 0; s < streams; ++s) {
            const StdIndex& ix = rebuilt ? lastIndexes[s] : scan.parts[i].indexes[s];
            const Stream& st = layout.streams[s];
            if (ix.pos < 0 || st.superIndex < 0 ||
                (used[s] + 1) * 16 > st.superIndexSize - (kSuperIndexHeader - 8))
                continue;
            const std::uint64_t chunks = rebuilt ? select.chunks()[s] : scan.parts[i].chunks[s];
            const std::uint64_t bytes = rebuilt ? select.bytes()[s] : scan.parts[i].bytes[s];
            put64(entries[s], quint64(ix.pos));
            put32(entries[s], ix.size + 8);
            put32(entries[s], streamLength(st, chunks, bytes));
            ++used[s];
        }
    }
    for (size_t s = 0; s < streams; ++s) {
        const Stream& st = layout.streams[s];
        if (st.superIndex < 0)
            continue;
        QByteArray chunk(odml ? "indx" : "JUNK", 4);
        put32(chunk, st.superIndexSize);
        chunk.append("\x04\x00\x00\x00", 4); // four longs per entry, sub-type 0, index of indexes
        put32(chunk, used[s]);
        chunk.append(scan.ids[s].isEmpty() ? QByteArray("00__") : scan.ids[s]);
        chunk.append(12, '\0');
        chunk.append(entries[s]);
        chunk.append(qsizetype(st.superIndexSize) + 8 - chunk.size(), '\0');
        w.bytes(st.superIndex, chunk);
    }
}

// The RIFF and movi sizes of every kept part, the headers' totals and the super indexes.
Contents patchHeaders(Writer& w, const Scan& scan, const Plan& plan, const Layout& layout, qint64 newSize,
                      const std::vector<StdIndex>& lastIndexes, const Selection& select,
                      std::optional<std::uint32_t> usPerFrame) {
    const size_t streams = layout.streams.size();
    for (size_t i = 0; i < plan.parts; ++i) {
        const Part& p = scan.parts[i];
        const qint64 end = i + 1 < plan.parts ? scan.parts[i + 1].start : newSize;
        qint64 moviEnd = end; // a later part's standard indexes are inside its movi list
        if (i == 0)           // the first part's idx1 follows its movi list
            moviEnd = plan.parts == 1 && plan.keep > 0 ? plan.indexPos + (plan.indexPos & 1) : p.idx1;
        w.u32(p.start + 4, std::uint32_t(end - p.start - 8));
        w.u32(p.moviFcc - 4, std::uint32_t(moviEnd - p.moviFcc));
    }
    Contents c;
    std::uint32_t firstPartFrames = 0;
    std::vector<std::uint64_t> chunks(streams, 0), bytes(streams, 0);
    for (size_t i = 0; i < plan.parts; ++i) {
        const bool rebuilt = plan.keep > 0 && i + 1 == plan.parts;
        for (size_t s = 0; s < streams; ++s) {
            const std::uint64_t n = rebuilt ? select.chunks()[s] : scan.parts[i].chunks[s];
            chunks[s] += n;
            bytes[s] += rebuilt ? select.bytes()[s] : scan.parts[i].bytes[s];
            if (i == 0 && layout.streams[s].video())
                firstPartFrames += std::uint32_t(n);
        }
    }
    for (size_t s = 0; s < streams; ++s) {
        const Stream& st = layout.streams[s];
        if (st.strh < 0)
            continue;
        w.u32(st.strh + 32, streamLength(st, chunks[s], bytes[s]));
        if (st.video())
            c.videoFrames += std::uint32_t(chunks[s]);
        else if (st.audio())
            c.audioBytes += bytes[s];
    }
    patchSuperIndexes(w, scan, plan, layout, lastIndexes, select);
    const std::uint32_t us = usPerFrame.value_or(layout.usPerFrame);
    w.u32(layout.avih, us);
    w.u32(layout.avih + 12, layout.flags | kHasIndex | kIsInterleaved);
    w.u32(layout.avih + 16, firstPartFrames);
    if (layout.dmlh >= 0)
        w.u32(layout.dmlh, c.videoFrames);
    c.parts = int(plan.parts);
    c.seconds = double(c.videoFrames) * us / 1e6;
    c.audioTrimmed = select.trimmed();
    c.rebuilt = true;
    return c;
}

// A complete file: counted from its headers; only the time per frame may change.
bool keepComplete(int fd, Reader& r, const Layout& layout, int parts, std::optional<std::uint32_t> usPerFrame,
                  Contents* result, QString* why) {
    result->parts = parts;
    for (const Stream& st : layout.streams)
        if (st.video() && st.strh >= 0)
            result->videoFrames += r.u32(st.strh + 32).value_or(0); // the stream's length
    const std::uint32_t us = usPerFrame.value_or(layout.usPerFrame);
    result->seconds = double(result->videoFrames) * us / 1e6;
    if (us == layout.usPerFrame)
        return true;
    Writer w(fd);
    w.u32(layout.avih, us);
    if (!w.ok())
        *why = systemError(w.error());
    return w.ok();
}

// Writes the index and the headers of an unfinished file; false + *why.
bool rebuild(int fd, Reader& r, const Scan& scan, const Layout& layout,
             std::optional<std::uint32_t> usPerFrame, const std::vector<bool>& keyframes, Contents* result,
             QString* why) {
    const size_t streams = layout.streams.size();
    std::optional<Plan> plan = makePlan(r, scan, streams, true, why);
    if (!plan)
        return false;
    // More chunks than a recording holds: an index larger than what it indexes.
    if (indexBytes(plan->parts == 1, streams, scan.lastChunks) > scan.lastEnd - scan.lastFrom + 4096) {
        *why = QStringLiteral("%1 chunks in %2 bytes: more than a recording holds")
                   .arg(scan.lastChunks)
                   .arg(scan.lastEnd - scan.lastFrom);
        return false;
    }
    const qint64 size = r.size();
    Writer w(fd);
    std::vector<StdIndex> lastIndexes;
    std::optional<Selection> select;
    select.emplace(layout, scan, *plan, keyframes, r);
    cutTrailingSound(r, scan, *select, streams, &*plan);
    std::optional<Selection> unused(*select); // as it is before the index is written
    qint64 newSize = plan->maxSize;
    if (plan->keep > 0)
        newSize = writeIndex(w, r, scan, *plan, layout, *select, &lastIndexes);
    w.resize(newSize);
    if (!w.ok()) {
        *why = systemError(w.error());
        if (plan->maxSize <= size)
            return false;
        // No room after the chunks (a full disk): the file goes back to its size and the index
        // takes the place of the last chunks.
        w.clear();
        lastIndexes.clear();
        if (!w.resize(size) || !(plan = makePlan(r, scan, streams, false, why)))
            return false;
        select.emplace(layout, scan, *plan, keyframes, r);
        cutTrailingSound(r, scan, *select, streams, &*plan);
        unused.emplace(*select);
        newSize =
            plan->keep > 0 ? writeIndex(w, r, scan, *plan, layout, *select, &lastIndexes) : plan->maxSize;
        w.resize(newSize);
        if (!w.ok()) {
            *why = systemError(w.error());
            return false;
        }
    }
    junkLeftOutSound(w, r, scan, *plan, *unused);
    *result = patchHeaders(w, scan, *plan, layout, newSize, lastIndexes, *select, usPerFrame);
    if (w.ok())
        ::fdatasync(fd);
    if (!w.ok())
        *why = systemError(w.error());
    return w.ok();
}

bool finishFile(int fd, std::optional<std::uint32_t> usPerFrame, const std::vector<bool>& keyframes,
                Contents* contents, QString* error) {
    QString why;
    Contents result;
    const bool ok = [&] {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = QStringLiteral("not a regular file");
            return false;
        }
        Reader r(fd, qint64(st.st_size));
        Layout layout;
        if (!readLayout(r, &layout)) {
            why = QStringLiteral("not an AVI file");
            return false;
        }
        if (const auto parts = completeParts(r, layout)) {
            if (*parts == 1 && r.u32(layout.movi + 4).value_or(0) <= 4) {
                // A header alone (a writer stopped before its first chunk): nothing to play.
                result.parts = 1;
                if (!usPerFrame)
                    why = QStringLiteral("no complete chunk in the file");
                return why.isEmpty();
            }
            return keepComplete(fd, r, layout, *parts, usPerFrame, &result, &why);
        }
        const Scan scan = scanChunks(r, layout);
        if (!scan.refused.isEmpty()) {
            why = scan.refused;
            return false;
        }
        if (usPerFrame && scan.parts.size() == 1 && scan.lastChunks == 0) {
            result.parts = 1; // nothing recorded: the recorder removes such a file
            return true;
        }
        return rebuild(fd, r, scan, layout, usPerFrame, keyframes, &result, &why);
    }();
    if (!ok && error)
        *error = why;
    if (ok && contents)
        *contents = result;
    return ok;
}

} // namespace

bool finish(int fd, std::uint32_t usPerFrame, const std::vector<bool>& keyframes, Contents* contents,
            QString* error) {
    return finishFile(fd, usPerFrame, keyframes, contents, error);
}

bool repair(int fd, Contents* contents, QString* error) {
    return finishFile(fd, std::nullopt, {}, contents, error);
}

int openRegular(const QString& path, bool followLinks, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    int fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ENXIO ||
                   errno == ETXTBSY || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | flags);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("a symbolic link") : systemError(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = S_ISDIR(st.st_mode) ? QStringLiteral("a folder") : QStringLiteral("not a regular file");
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool lockExclusive(int fd, QString* error, bool* held) {
    *held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    *held = errno == EWOULDBLOCK;
    *error =
        *held ? QStringLiteral("another process is writing it (it holds a lock on it)") : systemError(errno);
    return false;
}

int openForRepair(const QString& path, bool followLinks, QString* error, bool* held) {
    *held = false;
    const int fd = openRegular(path, followLinks, error);
    if (fd >= 0 && !lockExclusive(fd, error, held)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace kelumo::avi

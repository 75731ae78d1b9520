// Finishing AVI files that the muxer did not close. The muxer (avimux) writes:
//   RIFF 'AVI '  LIST hdrl (avih, one LIST strl per stream with strh, strf and a chunk holding
//                room for the stream's super index, 'JUNK' until the end; LIST odml with dmlh)
//                LIST movi (chunks '00db', '01wb', ...)  idx1
//   RIFF 'AVIX'  LIST movi (chunks)                       one more part for each further GiB
// Each part's movi list ends with one standard index per stream ('ix00', 'ix01'); idx1 follows
// the first part's list only. A part's sizes are written when the part is closed, the first
// part's and the header's totals only at the very end. So after a crash every part but the last
// is whole, and the last needs its index, its sizes and the headers their totals.
//
// The repair reads the file front to back once, keeping only the chunk list of the part it is
// in, writes the last part's index after its chunks (or, on a full disk, over its last chunks)
// and patches the sizes and headers.
#include "engine/avifile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace kelumo::avi {
namespace {

constexpr std::uint32_t kHasIndex = 0x10;          // AVIF_HASINDEX
constexpr std::uint32_t kIsInterleaved = 0x100;    // AVIF_ISINTERLEAVED
constexpr std::uint32_t kKeyFrame = 0x10;          // AVIIF_KEYFRAME in idx1
constexpr std::uint32_t kDeltaFrame = 0x80000000u; // in a standard index entry's size
constexpr qint64 kStdIndexHeader = 32;             // 'ix##', size, then 24 bytes before the entries
constexpr qint64 kSuperIndexHeader = 32;           // 'indx', size, then 24 bytes before the entries
constexpr qint64 kWindow = 256 * 1024;
constexpr std::uint32_t kMaxHeaderList = 1u << 20;

std::uint32_t u32At(const char* p) {
    return qFromLittleEndian<std::uint32_t>(p);
}

bool is(const char* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

// Reads forward through one window, so that chunk headers close together cost one read and
// large chunks are skipped without reading them.
class Reader {
public:
    explicit Reader(QFile& f) : m_f(f), m_size(f.size()) {}
    qint64 size() const { return m_size; }

    // n bytes at `at`; false when they are not all inside the file.
    bool read(qint64 at, char* out, qint64 n) {
        if (at < 0 || n < 0 || at > m_size || n > m_size - at)
            return false;
        if (n > kWindow)
            return m_f.seek(at) && m_f.read(out, n) == n;
        if (at < m_at || at + n > m_at + m_buf.size()) {
            m_buf.resize(qsizetype(std::min(kWindow, m_size - at)));
            if (!m_f.seek(at) || m_f.read(m_buf.data(), m_buf.size()) != m_buf.size()) {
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
    QFile& m_f;
    qint64 m_size;
    QByteArray m_buf;
    qint64 m_at = 0;
};

struct Stream {
    QByteArray type;  // "vids", "auds", ...
    qint64 strh = -1; // offset of the strh chunk's data
    std::uint32_t blockAlign = 1;
    std::uint32_t sampleSize = 0; // strh dwSampleSize: 0 for one frame per chunk
    bool uncompressed = false;    // raw video: a cut-off frame shows nothing
    qint64 superIndex = -1;       // offset of the chunk kept for the super index ('JUNK' or 'indx')
    std::uint32_t superIndexSize = 0;
    bool video() const { return type == "vids"; }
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
        s.sampleSize = u32At(d + 44);
    } else if (is(d - 8, "strf") && s.video() && n >= 20) {
        s.uncompressed = u32At(d + 16) == 0 || is(d + 16, "YUY2") || is(d + 16, "UYVY") ||
                         is(d + 16, "I420") || is(d + 16, "Y800") || is(d + 16, "v210");
    } else if (is(d - 8, "strf") && s.type == "auds" && n >= 14) {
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

// Whether the streams' super indexes point at standard indexes of their sizes inside the file.
bool superIndexesSound(Reader& r, const Layout& layout) {
    char h[kSuperIndexHeader];
    for (const Stream& st : layout.streams) {
        if (st.superIndex < 0 || !r.read(st.superIndex, h, kSuperIndexHeader) || !is(h, "indx"))
            continue; // none written: players scan the file
        const std::uint32_t used = u32At(h + 12);
        if (used > (st.superIndexSize - (kSuperIndexHeader - 8)) / 16)
            return false;
        for (std::uint32_t i = 0; i < used; ++i) {
            char e[16], ix[8];
            if (!r.read(st.superIndex + kSuperIndexHeader + 16 * qint64(i), e, 16))
                return false;
            const auto at = qFromLittleEndian<quint64>(e);
            const std::uint32_t size = u32At(e + 8);
            if (at > quint64(r.size()) || !r.read(qint64(at), ix, 8) || ix[0] != 'i' || ix[1] != 'x' ||
                qint64(u32At(ix + 4)) + 8 != size || qint64(at) + size > r.size())
                return false;
        }
    }
    return true;
}

// A file the muxer closed: its RIFF parts follow one another to the end of the file by their
// sizes, each holds its movi list, the main header says it has an index, idx1 follows the first
// movi list and the super indexes point at standard indexes.
std::optional<int> closedParts(Reader& r, const Layout& layout) {
    if (!(layout.flags & kHasIndex))
        return std::nullopt;
    qint64 pos = 0;
    int parts = 0;
    char h[24];
    while (pos < r.size()) {
        if (!r.read(pos, h, 24) || !is(h, "RIFF") || !is(h + 8, parts ? "AVIX" : "AVI "))
            return std::nullopt;
        const qint64 end = pos + 8 + u32At(h + 4);
        const qint64 movi = parts ? pos + 12 : layout.movi;
        const auto moviSize = r.u32(movi + 4);
        if (end > r.size() || !moviSize || *moviSize <= 4 || movi + 8 + qint64(*moviSize) > end)
            return std::nullopt;
        if (parts == 0) {
            const qint64 idx1 = movi + 8 + qint64(*moviSize);
            if (!r.read(idx1, h, 8) || !is(h, "idx1") || idx1 + 8 + qint64(u32At(h + 4)) > end)
                return std::nullopt;
        }
        pos = end;
        ++parts;
    }
    if (!superIndexesSound(r, layout))
        return std::nullopt;
    return parts;
}

// A data chunk of the part being read.
struct Entry {
    qint64 pos; // of the chunk header
    std::uint32_t size;
    std::uint16_t stream;
    bool key;
};

// A standard index chunk ('ix##') found in a part.
struct StdIndex {
    qint64 pos;
    std::uint32_t size; // of the chunk's data
    std::uint32_t entries;
    std::uint16_t stream;
    qint64 base;
};

struct Part {
    qint64 start = 0;   // of its RIFF chunk
    qint64 moviFcc = 0; // of its movi list's type "movi": idx1 offsets count from here
    qint64 idx1 = -1;   // the first part's idx1 chunk, if any
    std::uint32_t idx1Size = 0;
    std::vector<StdIndex> indexes;
    std::vector<std::uint32_t> chunks; // per stream
    std::vector<std::uint64_t> bytes;  // per stream
};

struct Scan {
    std::vector<Part> parts;
    std::vector<Entry> entries; // the data chunks of the last part, in file order
    bool tail = false; // the last entry was cut off by the end of the file: its size is what is there
    std::vector<QByteArray> ids; // per stream: its chunk id ("00db"), once seen
};

bool isDataId(const char* id) {
    return id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9' &&
           std::isalpha(static_cast<unsigned char>(id[2])) && std::isalpha(static_cast<unsigned char>(id[3]));
}

Part newPart(qint64 start, qint64 moviFcc, size_t streams) {
    Part p;
    p.start = start;
    p.moviFcc = moviFcc;
    p.chunks.assign(streams, 0);
    p.bytes.assign(streams, 0);
    return p;
}

// One chunk met while walking; false when the walk ends before it.
bool takeChunk(Reader& r, const Layout& layout, const std::vector<bool>& keyframes, qint64 pos, const char* h,
               Scan& scan, std::uint32_t& videoFrames) {
    Part& part = scan.parts.back();
    const std::uint32_t n = u32At(h + 4);
    if (isDataId(h)) {
        const int s = (h[0] - '0') * 10 + (h[1] - '0');
        if (s >= int(layout.streams.size()))
            return false;
        bool key = true;
        if (layout.streams[s].video()) {
            key = videoFrames >= keyframes.size() || keyframes[videoFrames];
            ++videoFrames;
        }
        if (scan.ids[s].isEmpty())
            scan.ids[s] = QByteArray(h, 4);
        scan.entries.push_back({pos, n, std::uint16_t(s), key});
        ++part.chunks[s];
        part.bytes[s] += n;
        return true;
    }
    if (h[0] == 'i' && h[1] == 'x' && n >= kStdIndexHeader - 8) {
        char ix[kStdIndexHeader];
        if (!r.read(pos, ix, kStdIndexHeader))
            return false;
        const int s =
            std::isdigit(static_cast<unsigned char>(h[2])) && std::isdigit(static_cast<unsigned char>(h[3]))
                ? (h[2] - '0') * 10 + (h[3] - '0')
                : -1;
        if (s >= 0 && s < int(layout.streams.size()))
            part.indexes.push_back(
                {pos, n, u32At(ix + 12), std::uint16_t(s), qFromLittleEndian<qint64>(ix + 20)});
        return true;
    }
    if (is(h, "idx1")) {
        part.idx1 = pos;
        part.idx1Size = n;
        return true;
    }
    return is(h, "JUNK");
}

// A data chunk cut off by the end of the file, taken with the bytes it has (sound: whole
// samples): a player shows what there is of a compressed frame, so it stays when the disk has
// room.
void takeCutChunk(Reader& r, const Layout& layout, const std::vector<bool>& keyframes, qint64 pos,
                  const char* h, Scan& scan, std::uint32_t& videoFrames) {
    if (!isDataId(h))
        return;
    const int s = (h[0] - '0') * 10 + (h[1] - '0');
    if (s >= int(layout.streams.size()))
        return;
    if (layout.streams[s].uncompressed)
        return;
    qint64 there = r.size() - pos - 8;
    if (!layout.streams[s].video())
        there -= there % layout.streams[s].blockAlign;
    if (there <= 0)
        return;
    char cut[8];
    std::memcpy(cut, h, 4);
    qToLittleEndian(std::uint32_t(there), cut + 4);
    scan.tail = takeChunk(r, layout, keyframes, pos, cut, scan, videoFrames);
}

// Walks the chunks of every movi list from the first one on, the RIFF and LIST sizes aside (the
// muxer writes them last), up to the end of the file or the first chunk that is cut off or not
// one of ours.
Scan scanChunks(Reader& r, const Layout& layout, const std::vector<bool>& keyframes) {
    Scan scan;
    const size_t streams = layout.streams.size();
    scan.ids.resize(streams);
    scan.parts.push_back(newPart(0, layout.movi + 8, streams));
    std::uint32_t videoFrames = 0;
    qint64 pos = layout.movi + 12;
    char h[24];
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
            scan.parts.push_back(newPart(pos, pos + 20, streams));
            scan.entries.clear();
            pos += 24;
            continue;
        }
        if (qint64(n) > r.size() - pos - 8) {
            takeCutChunk(r, layout, keyframes, pos, h, scan, videoFrames);
            break;
        }
        if (!takeChunk(r, layout, keyframes, pos, h, scan, videoFrames))
            break;
        pos += 8 + qint64(n) + (n & 1);
    }
    return scan;
}

// Whether a part before the last was closed by the muxer: a standard index per stream that has
// chunks in it, listing them all, and for the first part idx1 listing every chunk.
bool partClosed(const Part& part, bool first) {
    std::uint64_t all = 0;
    for (size_t s = 0; s < part.chunks.size(); ++s) {
        all += part.chunks[s];
        if (part.chunks[s] == 0)
            continue;
        const auto ix = std::find_if(part.indexes.begin(), part.indexes.end(),
                                     [&](const StdIndex& i) { return i.stream == s; });
        if (ix == part.indexes.end() || ix->entries != part.chunks[s] || ix->base != part.start ||
            qint64(ix->size) != kStdIndexHeader - 8 + 8 * qint64(ix->entries))
            return false;
    }
    return !first || (part.idx1 >= 0 && part.idx1Size == 16 * all);
}

// What stays of the file and what is written: the parts kept, and how many chunks of the last
// part keep their place (the rest make room for its index).
struct Plan {
    size_t parts = 0;    // parts kept
    size_t keep = 0;     // chunks of the last kept part indexed anew (0: the part is kept closed)
    qint64 indexPos = 0; // where the new index starts (its pad byte first, if any)
    qint64 newSize = 0;
};

qint64 chunkEnd(const Entry& e) {
    return e.pos + 8 + e.size;
}

qint64 indexBytes(bool idx1, size_t streams, size_t entries) {
    return idx1 ? 8 + 16 * qint64(entries) : qint64(streams) * kStdIndexHeader + 8 * qint64(entries);
}

// grow: every chunk stays (a cut-off one too), the index after them, even past the present end
// of the file. Else the file keeps its size: chunks are dropped from the end until the index
// fits before the end of the file.
std::optional<Plan> makePlan(const Scan& scan, qint64 size, size_t streams, bool grow, QString* why) {
    Plan plan;
    plan.parts = scan.parts.size();
    const bool idx1 = plan.parts == 1;
    size_t keep = scan.entries.size() - (!grow && scan.tail ? 1 : 0);
    while (!grow && keep > 0) {
        const qint64 end = chunkEnd(scan.entries[keep - 1]);
        if (end + (end & 1) + indexBytes(idx1, streams, keep) <= size)
            break;
        --keep;
    }
    if (keep > 0) {
        plan.keep = keep;
        plan.indexPos = chunkEnd(scan.entries[keep - 1]);
        const qint64 aligned = plan.indexPos + (plan.indexPos & 1);
        plan.newSize = aligned + indexBytes(idx1, streams, keep);
    } else if (plan.parts > 1) {
        // Nothing whole in the last part: it goes, and the one before it ends the file.
        --plan.parts;
        plan.newSize = scan.parts.back().start;
    } else {
        *why = QStringLiteral("no complete chunk in the file");
        return std::nullopt;
    }
    for (size_t i = 0; i < plan.parts; ++i) {
        // RIFF sizes and index offsets are 32-bit fields.
        const qint64 end = i + 1 < plan.parts ? scan.parts[i + 1].start : plan.newSize;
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

QByteArray makeIdx1(const Scan& scan, size_t keep, qint64 moviFcc) {
    QByteArray b;
    b.reserve(qsizetype(8 + 16 * keep));
    b.append("idx1", 4);
    put32(b, std::uint32_t(16 * keep));
    for (size_t i = 0; i < keep; ++i) {
        const Entry& e = scan.entries[i];
        b.append(scan.ids[e.stream]);
        put32(b, e.key ? kKeyFrame : 0);
        put32(b, std::uint32_t(e.pos - moviFcc));
        put32(b, e.size);
    }
    return b;
}

// The standard indexes of the last part, one per stream; *found gets where each begins.
QByteArray makeStdIndexes(const Scan& scan, size_t keep, const Layout& layout, qint64 at,
                          std::vector<StdIndex>* found) {
    const Part& part = scan.parts.back();
    QByteArray b;
    for (size_t s = 0; s < layout.streams.size(); ++s) {
        const qint64 pos = at + b.size();
        const QByteArray id = scan.ids[s].isEmpty() ? QByteArray("00__") : scan.ids[s];
        b.append(QByteArray("ix") + QByteArray::number(qulonglong(s)).rightJustified(2, '0'));
        const qsizetype sizeAt = b.size();
        put32(b, 0);
        b.append("\x02\x00\x00\x01", 4); // two longs per entry, sub-type 0, index of chunks
        const qsizetype countAt = b.size();
        put32(b, 0);
        b.append(id);
        put64(b, quint64(part.start));
        put32(b, 0);
        std::uint32_t count = 0;
        for (size_t i = 0; i < keep; ++i) {
            const Entry& e = scan.entries[i];
            if (e.stream != s)
                continue;
            put32(b, std::uint32_t(e.pos + 8 - part.start));
            put32(b, e.size | (e.key ? 0 : kDeltaFrame));
            ++count;
        }
        qToLittleEndian(std::uint32_t(kStdIndexHeader - 8 + 8 * count), b.data() + sizeAt);
        qToLittleEndian(count, b.data() + countAt);
        found->push_back(
            {pos, std::uint32_t(kStdIndexHeader - 8 + 8 * count), count, std::uint16_t(s), part.start});
    }
    return b;
}

// Fields patched after the index is in place.
class Patcher {
public:
    explicit Patcher(QFile& f) : m_f(f) {}
    void u32(qint64 at, std::uint32_t v) {
        char w[4];
        qToLittleEndian(v, w);
        bytes(at, QByteArray(w, 4));
    }
    void bytes(qint64 at, const QByteArray& b) { m_ok = m_ok && m_f.seek(at) && m_f.write(b) == b.size(); }
    bool ok() { return m_ok && m_f.flush(); }

private:
    QFile& m_f;
    bool m_ok = true;
};

// A stream's length in its own units: frames, or samples (blocks) of sound.
std::uint32_t streamLength(const Stream& s, std::uint64_t chunks, std::uint64_t bytes) {
    if (s.video() || s.sampleSize == 0)
        return std::uint32_t(chunks);
    return std::uint32_t(bytes / s.blockAlign);
}

// Chunks and bytes per stream of kept part i: counted while walking, or for a rebuilt last part
// only its chunks that keep their place.
struct Counts {
    std::vector<std::uint64_t> chunks, bytes;
};

Counts partCounts(const Scan& scan, const Plan& plan, size_t i) {
    const Part& p = scan.parts[i];
    if (plan.keep == 0 || i + 1 != plan.parts)
        return {{p.chunks.begin(), p.chunks.end()}, p.bytes};
    Counts c{std::vector<std::uint64_t>(p.chunks.size(), 0), std::vector<std::uint64_t>(p.chunks.size(), 0)};
    for (size_t k = 0; k < plan.keep; ++k) {
        ++c.chunks[scan.entries[k].stream];
        c.bytes[scan.entries[k].stream] += scan.entries[k].size;
    }
    return c;
}

// The streams' super indexes: one entry per kept part, pointing at its standard index, with
// the part's length of the stream.
void patchSuperIndexes(Patcher& w, const Scan& scan, const Plan& plan, const Layout& layout,
                       const std::vector<StdIndex>& lastIndexes) {
    std::vector<QByteArray> entries(layout.streams.size());
    std::vector<std::uint32_t> used(layout.streams.size(), 0);
    // A file of one part has its idx1 alone, as the muxer leaves it: the super indexes stay empty.
    const bool odml = plan.parts > 1;
    for (size_t i = 0; odml && i < plan.parts; ++i) {
        const Counts counts = partCounts(scan, plan, i);
        const bool rebuilt = plan.keep > 0 && i + 1 == plan.parts;
        for (const StdIndex& ix : rebuilt ? lastIndexes : scan.parts[i].indexes) {
            const Stream& st = layout.streams[ix.stream];
            if (st.superIndex < 0 || (used[ix.stream] + 1) * 16 > st.superIndexSize - (kSuperIndexHeader - 8))
                continue;
            put64(entries[ix.stream], quint64(ix.pos));
            put32(entries[ix.stream], ix.size + 8);
            put32(entries[ix.stream], streamLength(st, counts.chunks[ix.stream], counts.bytes[ix.stream]));
            ++used[ix.stream];
        }
    }
    for (size_t s = 0; s < layout.streams.size(); ++s) {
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
Contents patchHeaders(Patcher& w, const Scan& scan, const Plan& plan, const Layout& layout,
                      const std::vector<StdIndex>& lastIndexes, std::optional<std::uint32_t> usPerFrame) {
    for (size_t i = 0; i < plan.parts; ++i) {
        const Part& p = scan.parts[i];
        const qint64 end = i + 1 < plan.parts ? scan.parts[i + 1].start : plan.newSize;
        qint64 moviEnd = end; // a later part's standard indexes are inside its movi list
        if (i == 0)           // the first part's idx1 follows its movi list
            moviEnd =
                plan.parts == 1 && plan.keep > 0 ? plan.newSize - indexBytes(true, 0, plan.keep) : p.idx1;
        w.u32(p.start + 4, std::uint32_t(end - p.start - 8));
        w.u32(p.moviFcc - 4, std::uint32_t(moviEnd - p.moviFcc));
    }
    Contents c;
    std::uint32_t firstPartFrames = 0;
    std::vector<std::uint64_t> chunks(layout.streams.size(), 0), bytes(layout.streams.size(), 0);
    for (size_t i = 0; i < plan.parts; ++i) {
        const Counts counts = partCounts(scan, plan, i);
        for (size_t s = 0; s < layout.streams.size(); ++s) {
            chunks[s] += counts.chunks[s];
            bytes[s] += counts.bytes[s];
            if (i == 0 && layout.streams[s].video())
                firstPartFrames += std::uint32_t(counts.chunks[s]);
        }
    }
    for (size_t s = 0; s < layout.streams.size(); ++s) {
        const Stream& st = layout.streams[s];
        if (st.strh < 0)
            continue;
        w.u32(st.strh + 32, streamLength(st, chunks[s], bytes[s]));
        if (st.video())
            c.videoFrames += std::uint32_t(chunks[s]);
        else if (st.type == "auds")
            c.audioBytes += bytes[s];
    }
    patchSuperIndexes(w, scan, plan, layout, lastIndexes);
    if (scan.tail && plan.keep == scan.entries.size())
        w.u32(scan.entries.back().pos + 4, scan.entries.back().size);
    const std::uint32_t us = usPerFrame.value_or(layout.usPerFrame);
    w.u32(layout.avih, us);
    w.u32(layout.avih + 12, layout.flags | kHasIndex | kIsInterleaved);
    w.u32(layout.avih + 16, firstPartFrames);
    if (layout.dmlh >= 0)
        w.u32(layout.dmlh, c.videoFrames);
    c.parts = int(plan.parts);
    c.seconds = double(c.videoFrames) * us / 1e6;
    c.rebuilt = true;
    return c;
}

// The index of the last part, over bytes the file has (its cut-off tail), then the cut.
bool writeIndex(QFile& f, const Scan& scan, const Plan& plan, const Layout& layout,
                std::vector<StdIndex>* lastIndexes) {
    if (plan.keep == 0)
        return f.resize(plan.newSize);
    QByteArray b;
    if (plan.indexPos & 1)
        b.append('\0'); // the pad byte of an odd-sized last chunk
    const qint64 at = plan.indexPos + b.size();
    if (plan.parts == 1)
        b.append(makeIdx1(scan, plan.keep, scan.parts[0].moviFcc));
    else
        b.append(makeStdIndexes(scan, plan.keep, layout, at, lastIndexes));
    return f.seek(plan.indexPos) && f.write(b) == b.size() && f.flush() && f.resize(plan.newSize);
}

// A file the muxer closed: counted from its headers; only the time per frame may change.
bool keepClosed(QFile& f, Reader& r, const Layout& layout, int parts, std::optional<std::uint32_t> usPerFrame,
                Contents* result) {
    result->parts = parts;
    for (const Stream& st : layout.streams)
        if (st.video() && st.strh >= 0)
            result->videoFrames += r.u32(st.strh + 32).value_or(0); // the stream's length
    const std::uint32_t us = usPerFrame.value_or(layout.usPerFrame);
    result->seconds = double(result->videoFrames) * us / 1e6;
    if (us == layout.usPerFrame)
        return true;
    f.close();
    if (!f.open(QIODevice::ReadWrite))
        return false;
    Patcher w(f);
    w.u32(layout.avih, us);
    return w.ok();
}

// Writes the index and the headers of an unfinished file; false + *why.
bool rebuild(QFile& f, const Scan& scan, const Layout& layout, qint64 size,
             std::optional<std::uint32_t> usPerFrame, Contents* result, QString* why) {
    std::optional<Plan> plan = makePlan(scan, size, layout.streams.size(), true, why);
    if (!plan)
        return false;
    f.close();
    // Unbuffered: a full disk shows at the write that meets it.
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *why = f.errorString();
        return false;
    }
    std::vector<StdIndex> lastIndexes;
    if (!writeIndex(f, scan, *plan, layout, &lastIndexes)) {
        *why = f.errorString();
        if (plan->newSize <= size)
            return false;
        // No room after the chunks (a full disk): the file goes back to its size and the index
        // takes the place of the last chunks.
        lastIndexes.clear();
        if (!f.resize(size) || !(plan = makePlan(scan, size, layout.streams.size(), false, why)))
            return false;
        if (!writeIndex(f, scan, *plan, layout, &lastIndexes)) {
            *why = f.errorString();
            return false;
        }
    }
    Patcher w(f);
    *result = patchHeaders(w, scan, *plan, layout, lastIndexes, usPerFrame);
    if (!w.ok())
        *why = f.errorString();
    return w.ok();
}

bool finishFile(const QString& path, std::optional<std::uint32_t> usPerFrame,
                const std::vector<bool>& keyframes, Contents* contents, QString* error) {
    QString why;
    Contents result;
    const bool ok = [&] {
        // Not a FIFO, a device or a folder: one would block, the others are no recording.
        if (!QFileInfo(path).isFile()) {
            why = QFileInfo::exists(path) ? QStringLiteral("not a regular file")
                                          : QStringLiteral("no such file");
            return false;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            why = f.errorString();
            return false;
        }
        Reader r(f);
        Layout layout;
        if (!readLayout(r, &layout)) {
            why = QStringLiteral("not an AVI file");
            return false;
        }
        if (const auto parts = closedParts(r, layout)) {
            if (!keepClosed(f, r, layout, *parts, usPerFrame, &result))
                why = f.errorString();
            return why.isEmpty();
        }
        const Scan scan = scanChunks(r, layout, keyframes);
        if (usPerFrame && scan.parts.size() == 1 && scan.entries.empty()) {
            result.parts = 1; // nothing recorded: the recorder removes such a file
            return true;
        }
        return rebuild(f, scan, layout, r.size(), usPerFrame, &result, &why);
    }();
    if (!ok && error)
        *error = why;
    if (ok && contents)
        *contents = result;
    return ok;
}

} // namespace

bool finish(const QString& path, std::uint32_t usPerFrame, const std::vector<bool>& keyframes,
            Contents* contents, QString* error) {
    return finishFile(path, usPerFrame, keyframes, contents, error);
}

bool repair(const QString& path, Contents* contents, QString* error) {
    return finishFile(path, std::nullopt, {}, contents, error);
}

} // namespace kelumo::avi

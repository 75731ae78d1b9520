#include "capture/avifile.h"

#include <QFile>
#include <QtEndian>
#include <optional>

namespace kelumo::avi {

std::uint32_t microSecPerFrame(int fps) {
    const std::uint32_t n = static_cast<std::uint32_t>(fps);
    const std::uint32_t q = 1000000u / n;
    const std::uint32_t r = 1000000u % n;
    if (2 * r > n || (2 * r == n && (q & 1u)))
        return q + 1;
    return q;
}

namespace {

constexpr std::uint32_t kHasIndex = 0x10;       // AVIF_HASINDEX
constexpr std::uint32_t kIsInterleaved = 0x100; // AVIF_ISINTERLEAVED
constexpr std::uint32_t kKeyFrame = 0x10;       // AVIIF_KEYFRAME

// The file through QFile, reading and patching little-endian fields at offsets.
class Io {
public:
    explicit Io(QFile& f) : m_f(f) {}
    QByteArray read(qint64 at, qint64 n) {
        if (!m_f.seek(at))
            return {};
        return m_f.read(n);
    }
    std::optional<std::uint32_t> u32(qint64 at) {
        const QByteArray b = read(at, 4);
        if (b.size() != 4)
            return std::nullopt;
        return qFromLittleEndian<std::uint32_t>(b.constData());
    }
    bool write(qint64 at, const QByteArray& bytes) {
        return m_f.seek(at) && m_f.write(bytes) == bytes.size();
    }
    bool putU32(qint64 at, std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        return write(at, QByteArray(b, 4));
    }

private:
    QFile& m_f;
};

QByteArray fourcc(const QByteArray& b, int at) {
    return b.mid(at, 4);
}

struct Stream {
    QByteArray type;      // "vids", "auds", ...
    qint64 strhData = -1; // offset of the strh chunk's data
    std::uint32_t blockAlign = 1;
};

struct Layout {
    qint64 avihData = -1;
    qint64 dmlhData = -1;
    qint64 movi = -1; // offset of the movi LIST chunk
    std::vector<Stream> streams;
};

// Reads the header list: where the fields live that the totals go into.
bool parseHeaders(Io& io, qint64 size, Layout* out) {
    const QByteArray riff = io.read(0, 12);
    if (riff.size() != 12 || fourcc(riff, 0) != "RIFF" || fourcc(riff, 8) != "AVI ")
        return false;
    qint64 pos = 12;
    while (pos + 12 <= size && out->movi < 0) {
        const QByteArray h = io.read(pos, 12);
        const std::uint32_t len = qFromLittleEndian<std::uint32_t>(h.constData() + 4);
        if (fourcc(h, 0) == "LIST" && fourcc(h, 8) == "movi") {
            out->movi = pos;
            break;
        }
        if (fourcc(h, 0) == "LIST" && fourcc(h, 8) == "hdrl") {
            if (len > (1u << 24) || pos + 8 + len > size)
                return false;
            const QByteArray hdrl = io.read(pos + 8, len);
            // Chunks of hdrl, descending into its strl and odml lists.
            qint64 p = 4;
            Stream* current = nullptr;
            while (p + 8 <= hdrl.size()) {
                const QByteArray id = fourcc(hdrl, int(p));
                const std::uint32_t n = qFromLittleEndian<std::uint32_t>(hdrl.constData() + p + 4);
                const qint64 data = pos + 8 + p + 8; // file offset of this chunk's data
                if (id == "LIST") {
                    if (fourcc(hdrl, int(p + 8)) == "strl") {
                        out->streams.emplace_back();
                        current = &out->streams.back();
                    }
                    p += 12;
                    continue;
                }
                if (id == "avih")
                    out->avihData = data;
                else if (id == "dmlh")
                    out->dmlhData = data;
                else if (id == "strh" && current && n >= 36) {
                    current->type = fourcc(hdrl, int(p + 8));
                    current->strhData = data;
                } else if (id == "strf" && current && current->type == "auds" && n >= 14) {
                    const std::uint16_t align =
                        qFromLittleEndian<std::uint16_t>(hdrl.constData() + p + 8 + 12);
                    current->blockAlign = align ? align : 1;
                }
                p += 8 + n + (n & 1);
            }
        }
        pos += 8 + len + (len & 1);
    }
    return out->movi >= 0 && out->avihData >= 0;
}

bool isChunkId(const QByteArray& id) {
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' ||
              c == '_'))
            return false;
    return id.size() == 4;
}

struct Entry {
    QByteArray id;
    std::uint32_t flags;
    qint64 offset; // of the chunk header
    std::uint32_t size;
};

} // namespace

bool writeMicroSecPerFrame(const QString& path, std::uint32_t usPerFrame, QString* error) {
    QFile f(path);
    Io io(f);
    if (!f.open(QIODevice::ReadWrite) || !io.putU32(32, usPerFrame) || !f.flush()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool finish(const QString& path, std::uint32_t usPerFrame, const std::vector<bool>& keyframes,
            Contents* contents, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return fail(f.errorString());
    Io io(f);
    const qint64 size = f.size();
    Layout layout;
    if (!parseHeaders(io, size, &layout))
        return fail(QStringLiteral("not an AVI file"));

    const std::uint32_t riffSize = io.u32(4).value_or(0);
    const std::uint32_t moviSize = io.u32(layout.movi + 4).value_or(0);
    const bool closed =
        moviSize > 4 && qint64(riffSize) + 8 <= size && layout.movi + 8 + qint64(moviSize) <= size;
    Contents result;
    if (closed) {
        // The muxer wrote its index and totals; only the time per frame is ours.
        if (layout.avihData >= 0)
            result.videoFrames = io.u32(layout.avihData + 16).value_or(0);
        if (!io.putU32(layout.avihData, usPerFrame) || !f.flush())
            return fail(f.errorString());
        if (contents)
            *contents = result;
        return true;
    }

    // Every complete chunk of the movie list, in file order.
    const qint64 moviData = layout.movi + 8; // where the list type "movi" sits; index offsets count from it
    std::vector<Entry> entries;
    std::vector<std::uint32_t> perStream(layout.streams.size(), 0);
    qint64 pos = layout.movi + 12;
    while (pos + 8 <= size) {
        const QByteArray h = io.read(pos, 12);
        if (h.size() < 8 || !isChunkId(fourcc(h, 0)))
            break;
        const QByteArray id = fourcc(h, 0);
        const std::uint32_t n = qFromLittleEndian<std::uint32_t>(h.constData() + 4);
        if (id == "LIST" && h.size() == 12 && fourcc(h, 8) == "rec ") {
            pos += 12;
            continue;
        }
        if (id == "idx1" || id == "RIFF" || pos + 8 + qint64(n) > size)
            break;
        const bool digits = id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9';
        if (digits) {
            const int stream = (id[0] - '0') * 10 + (id[1] - '0');
            std::uint32_t flags = 0;
            if (stream < int(layout.streams.size()) && layout.streams[stream].type == "vids") {
                const std::uint32_t frame = perStream[stream];
                flags = (frame >= keyframes.size() || keyframes[frame]) ? kKeyFrame : 0;
            } else {
                flags = kKeyFrame;
            }
            if (stream < int(perStream.size()))
                perStream[stream] += (layout.streams[stream].type == "vids") ? 1 : n;
            entries.push_back({id, flags, pos, n});
        }
        pos += 8 + n + (n & 1);
    }

    // Keep as many chunks as leave room for their index inside the present file size.
    auto indexAt = [&](size_t count) {
        const Entry& last = entries[count - 1];
        const qint64 end = last.offset + 8 + last.size;
        return end + (end & 1);
    };
    size_t keep = entries.size();
    while (keep > 0 && indexAt(keep) + 8 + 16 * qint64(keep) > size)
        --keep;
    std::fill(perStream.begin(), perStream.end(), 0);
    for (size_t i = 0; i < keep; ++i) {
        const Entry& e = entries[i];
        const int stream = (e.id[0] - '0') * 10 + (e.id[1] - '0');
        if (stream < int(perStream.size()))
            perStream[stream] += (layout.streams[stream].type == "vids") ? 1 : e.size;
    }
    const qint64 indexPos = keep ? indexAt(keep) : layout.movi + 12;

    QByteArray index;
    index.reserve(8 + 16 * int(keep) + 1);
    if (keep && (entries[keep - 1].offset + 8 + entries[keep - 1].size) % 2)
        index.append('\0'); // the pad byte of an odd-sized last chunk
    const qint64 indexStart = index.isEmpty() ? indexPos : indexPos - 1;
    char word[4];
    index.append("idx1", 4);
    qToLittleEndian(std::uint32_t(16 * keep), word);
    index.append(word, 4);
    for (size_t i = 0; i < keep; ++i) {
        const Entry& e = entries[i];
        index.append(e.id);
        for (std::uint32_t v : {e.flags, std::uint32_t(e.offset - moviData), e.size}) {
            qToLittleEndian(v, word);
            index.append(word, 4);
        }
    }
    // Written over bytes the file already has, then cut: no new space is needed.
    const qint64 newSize = indexStart + index.size();
    if (!io.write(indexStart, index) || !f.flush() || !f.resize(newSize))
        return fail(f.errorString());

    for (size_t s = 0; s < layout.streams.size(); ++s) {
        const Stream& st = layout.streams[s];
        if (st.strhData < 0)
            continue;
        if (st.type == "vids") {
            result.videoFrames += perStream[s];
            io.putU32(st.strhData + 32, perStream[s]);
        } else if (st.type == "auds") {
            result.audioBytes += perStream[s];
            io.putU32(st.strhData + 32, perStream[s] / st.blockAlign);
        }
    }
    const std::uint32_t avihFlags = io.u32(layout.avihData + 12).value_or(0);
    bool ok = io.putU32(4, std::uint32_t(newSize - 8)) &&
              io.putU32(layout.movi + 4, std::uint32_t(indexPos - moviData)) &&
              io.putU32(layout.avihData, usPerFrame) &&
              io.putU32(layout.avihData + 12, avihFlags | kHasIndex | kIsInterleaved) &&
              io.putU32(layout.avihData + 16, result.videoFrames);
    if (ok && layout.dmlhData >= 0)
        ok = io.putU32(layout.dmlhData, result.videoFrames);
    if (!ok || !f.flush())
        return fail(f.errorString());
    result.rebuilt = true;
    if (contents)
        *contents = result;
    return true;
}

} // namespace kelumo::avi

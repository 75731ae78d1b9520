#include "settings/inifile.h"
#include "settings/logging.h"

#include "settings/atomicfile.h"
#include "settings/error.h"
#include "settings/strtoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>

// How the file is read:
//  - Lines end at LF; a CR before the LF belongs to the line ending, so LF-only files read too.
//  - A section line is a line whose first non-blank character is "[" and that holds a "]";
//    the name is what lies between them, without blanks. Anything after the "]" is ignored.
//  - A key line is any other line that holds "=": the key is the text before the first "=",
//    the value the text after it, both without blanks.
//  - Lines before the first section, and lines that are neither section nor key lines, are
//    never read and are kept as they are on every write.
//  - Names are compared without regard to ASCII case; other bytes must match exactly.
//  - Repeated sections and keys: the first one wins, for reading as for writing. Only the first
//    section of a name is ever looked at, so a key that lives only in a later repetition of the
//    section is not found (and a write adds it to the first one).
namespace kelumo {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// One line of the file as offsets into its bytes: [begin, end) is the text without the line
// ending, next is where the following line starts.
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    bool terminated = false; // false only for a last line without a line ending
};

class LineReader {
public:
    explicit LineReader(QByteArrayView data) : m_data(data) {}

    bool next(Line& line) {
        if (m_pos >= m_data.size())
            return false;
        line.begin = m_pos;
        const void* lf = std::memchr(m_data.data() + m_pos, '\n', size_t(m_data.size() - m_pos));
        if (lf) {
            line.end = static_cast<const char*>(lf) - m_data.data();
            line.next = line.end + 1;
            line.terminated = true;
        } else {
            line.end = m_data.size();
            line.next = m_data.size();
            line.terminated = false;
        }
        if (line.end > line.begin && m_data[line.end - 1] == '\r')
            --line.end;
        m_pos = line.next;
        return true;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

std::optional<QByteArrayView> sectionName(QByteArrayView text) {
    const QByteArrayView t = trimmed(text);
    if (t.isEmpty() || t.front() != '[')
        return std::nullopt;
    const void* close = std::memchr(t.data() + 1, ']', size_t(t.size() - 1));
    if (!close)
        return std::nullopt;
    return trimmed(t.sliced(1, static_cast<const char*>(close) - t.data() - 1));
}

// Where a key stands in the file, or where a new one would go.
struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;         // the key's line, when found
    qsizetype keyEnd = 0; // end of the key name within the file, when found
    QByteArrayView value; // the value without blanks, quotes still on, when found
    Line lastContent;     // the section's last non-blank line (its header when it has none)
};

Location locate(QByteArrayView data, QByteArrayView section, QByteArrayView key) {
    Location loc;
    LineReader reader(data);
    Line line;
    bool inSection = false;
    while (reader.next(line)) {
        const QByteArrayView text = data.sliced(line.begin, line.end - line.begin);
        if (const auto name = sectionName(text)) {
            if (inSection)
                break; // the section ends here; later sections of the same name are ignored
            if (equalsIgnoringCase(*name, section)) {
                inSection = true;
                loc.sectionFound = true;
                loc.lastContent = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trimmed(text).isEmpty())
            loc.lastContent = line;
        const void* eq = std::memchr(text.data(), '=', size_t(text.size()));
        if (!eq)
            continue;
        const qsizetype eqPos = static_cast<const char*>(eq) - text.data();
        const QByteArrayView name = trimmed(text.first(eqPos));
        if (equalsIgnoringCase(name, key)) {
            loc.keyFound = true;
            loc.keyLine = line;
            loc.keyEnd = name.data() + name.size() - data.data();
            loc.value = trimmed(text.sliced(eqPos + 1));
            break;
        }
    }
    return loc;
}

// Only a regular file (or a link to one) is read: a directory, a pipe or a device under the
// settings file's name must neither block nor feed endless bytes.
enum class LoadResult { Missing, Loaded, Unreadable };

LoadResult loadFile(const QString& path, QByteArray& data) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return LoadResult::Missing;
    if (!info.isFile())
        return LoadResult::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::Unreadable;
    try {
        data = file.readAll();
    } catch (const std::bad_alloc&) {
        return LoadResult::Unreadable;
    }
    return file.error() == QFileDevice::NoError ? LoadResult::Loaded : LoadResult::Unreadable;
}

QByteArrayView unquoted(QByteArrayView value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path) {}

// Read with readdir: it is asked on every read and write, and QDir would build a QFileInfo for
// each entry of what may be a large folder.
QString IniFile::existingSpelling(const QString& path) {
    const QFileInfo info(path);
    const QByteArray wanted = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.path());
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return {};
    QByteArray best;
    bool bestIsFile = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!equalsIgnoringCase(name, wanted))
            continue;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            const QByteArray full = folder + '/' + name.toByteArray();
            isFile = ::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (best.isNull() || (isFile && !bestIsFile) || (isFile == bestIsFile && name < best)) {
            best = name.toByteArray();
            bestIsFile = isFile;
        }
    }
    ::closedir(dir);
    return best.isNull() ? QString() : QDir(info.path()).filePath(QFile::decodeName(best));
}

QString IniFile::resolvedPath() const {
    const QString existing = existingSpelling(m_path);
    return existing.isEmpty() ? m_path : existing;
}

QByteArray IniFile::readStringUncut(const QByteArray& section, const QByteArray& key) const {
    try {
        QByteArray data;
        if (loadFile(resolvedPath(), data) != LoadResult::Loaded)
            return {};
        const Location loc = locate(data, section, key);
        return loc.keyFound ? unquoted(loc.value).toByteArray() : QByteArray();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& fallback) const {
    try {
        QByteArray data;
        if (loadFile(resolvedPath(), data) != LoadResult::Loaded)
            return fallback;
        const Location loc = locate(data, section, key);
        if (!loc.keyFound)
            return fallback;
        const QByteArrayView value = unquoted(loc.value);
        return value.first(std::min(value.size(), kMaxValueLength)).toByteArray();
    } catch (const std::bad_alloc&) {
        return fallback;
    }
}

std::int32_t IniFile::readInteger(const QByteArray& section, const QByteArray& key,
                                  std::int32_t fallback) const {
    const QByteArray value = readString(section, key, QByteArray());
    return strToIntDef(std::string_view(value.constData(), size_t(value.size())), fallback);
}

bool IniFile::readBool(const QByteArray& section, const QByteArray& key, bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

// The new file is built in memory from the old one and replaces it in one rename. A file that
// exists but cannot be read is not replaced: writing it anew would lose what it holds.
void IniFile::writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    const QString path = resolvedPath();
    const Error failure(QString("Unable to write to %1").arg(path));
    try {
        QByteArray data;
        if (loadFile(path, data) == LoadResult::Unreadable)
            throw failure;

        const Location loc = locate(data, section, key);
        QByteArray out;
        if (loc.keyFound) {
            // The line keeps its indentation and the key's spelling; only the value is new.
            out.reserve(data.size() + value.size() + 2);
            out.append(QByteArrayView(data).first(loc.keyEnd));
            out.append('=').append(value).append("\r\n");
            out.append(QByteArrayView(data).sliced(loc.keyLine.next));
        } else if (loc.sectionFound) {
            // After the section's last non-blank line, so blank lines that separate it from the
            // next section stay below the new key.
            const qsizetype at = loc.lastContent.next;
            out.reserve(data.size() + key.size() + value.size() + 5);
            out.append(QByteArrayView(data).first(at));
            if (!loc.lastContent.terminated)
                out.append("\r\n");
            out.append(key).append('=').append(value).append("\r\n");
            out.append(QByteArrayView(data).sliced(at));
        } else {
            out = data;
            if (!out.isEmpty() && !out.endsWith('\n'))
                out.append("\r\n");
            out.append('[').append(section).append("]\r\n");
            out.append(key).append('=').append(value).append("\r\n");
        }

        // The per-user settings folder may not exist yet; the program's own folder always does.
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
        const AtomicWriteResult written = replaceFile(path, out);
        if (!written.ok()) {
            qCWarning(lcSettings, "%s: %s", qUtf8Printable(path), qUtf8Printable(written.reason));
            throw failure;
        }
    } catch (const std::bad_alloc&) {
        throw failure;
    }
}

void IniFile::writeInteger(const QByteArray& section, const QByteArray& key, std::int32_t value) {
    writeString(section, key, QByteArray::number(value));
}

void IniFile::writeBool(const QByteArray& section, const QByteArray& key, bool value) {
    writeString(section, key, value ? QByteArray("1") : QByteArray("0"));
}

} // namespace kelumo

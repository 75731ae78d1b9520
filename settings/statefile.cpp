/*
 * Keeps the per-user state file: load() reads it without blocking and within a size limit, and
 * parse() turns its bytes into a map of sections, each a map of keys to values. setValue() edits
 * that map in memory, and serialize() and save() write it back whole. updateState() ties these
 * together as load, change, then save only when the state differs. Every function in remembered
 * loads the file afresh, so nothing is cached between calls. The only state shared across calls is
 * logOnce's set of problems already reported.
 */
#include "settings/statefile.h"
#include "settings/logging.h"

#include "settings/atomicfile.h"
#include "settings/strtoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelumo {

namespace {

// A few kilobytes in practice; anything this large is not a state file of ours.
constexpr qint64 kMaxBytes = 1024 * 1024;

// Each problem with the file is logged once per run, however often the state is read.
void logOnce(const QString& path, const QString& what) {
    // Lives for the whole run and is keyed on path plus message, so a different problem with the
    // same file is still logged once.
    static QSet<QString> told;
    const QString line = path + QStringLiteral(": ") + what;
    if (told.contains(line))
        return;
    told.insert(line);
    qCWarning(lcSettings, "state file %s, using the defaults", qUtf8Printable(line));
}

// Works on the UTF-8 bytes, so non-ASCII bytes pass through raw while control bytes become two hex
// digits: a tab is "\x09", and the key "#a=b" becomes "\x23a\x3db". The newline is the one control
// byte written as "\n" instead.
QByteArray escape(const QString& text, bool key) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\\')
            out.append("\\\\");
        else if (c == '\n')
            out.append("\\n");
        else if (c < 0x20 || c == 0x7f || (key && (c == '=' || (i == 0 && (c == '[' || c == '#')))))
            out.append("\\x").append(QByteArray::number(c, 16).rightJustified(2, '0'));
        else
            out.append(char(c));
    }
    return out;
}

// Reverses escape(). It refuses raw control bytes, a trailing lone backslash, an unknown escape,
// and "\x" without two hex digits. The rebuilt bytes must also be valid UTF-8.
bool unescape(QByteArrayView text, QString* out) {
    QByteArray raw;
    raw.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false; // written escaped, so never found raw in a file of ours
        if (c != '\\') {
            raw.append(c);
            continue;
        }
        if (++i >= text.size())
            return false;
        if (text[i] == '\\') {
            raw.append('\\');
        } else if (text[i] == 'n') {
            raw.append('\n');
        } else if (text[i] == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            // For example, "\x3d" gives 3 * 16 + 13 = 61, which is "=".
            raw.append(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            return false;
        }
    }
    // Stateless: all the bytes go in one call, so a sequence cut off at the end is not held back
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = decoder.decode(raw);
    return !decoder.hasError();
}

// Makes the folder, and $XDG_STATE_HOME above it, with mode 0700 where they are missing.
// Existing folders are never changed: the recording journal shares this one.
bool makeFolder(const QString& folder, QString* why) {
    // Walks from the root one component at a time. mkdir on a component that exists fails with
    // EEXIST and is passed over, so existing modes stay as they are.
    const QString absolute = QDir::cleanPath(folder);
    QString sofar;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        sofar += u'/' + part;
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        *why = systemErrorText(errno);
        return false;
    }
    // EEXIST is also returned for a plain file of that name, hence this final check.
    if (!QFileInfo(absolute).isDir()) {
        *why = systemErrorText(ENOTDIR);
        return false;
    }
    return true;
}

} // namespace

QString StateFile::folder() {
    // A relative XDG_STATE_HOME is ignored, and ~/.local/state is used as if it were unset.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kelumo");
}

QString StateFile::path() {
    return folder() + QStringLiteral("/state.ini");
}

StateFile StateFile::load() {
    const QString file = path();
    // O_NONBLOCK: a pipe under this name must not hold up the start; its type is then refused.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            qCDebug(lcSettings, "no state file %s yet", qUtf8Printable(file));
        else
            logOnce(file, systemErrorText(errno));
        return {};
    }
    // fstat on the descriptor checks the very file that was opened. If fstat fails, st stays
    // zeroed and the message is "not a regular file".
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        logOnce(file, S_ISDIR(st.st_mode) ? systemErrorText(EISDIR) : QStringLiteral("not a regular file"));
        return {};
    }
    QByteArray bytes;
    // The size from fstat stops a large file before any read. The loop checks again because the
    // file can grow while it is being read; it reads 16384 bytes at a time and stops as soon as
    // the total passes 1 MiB.
    bool tooLarge = st.st_size > kMaxBytes;
    bool failed = false;
    char buffer[16384];
    while (!tooLarge) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        bytes.append(buffer, n);
        tooLarge = bytes.size() > kMaxBytes;
    }
    // Saved before close(), which may change errno.
    const int error = errno;
    ::close(fd);
    if (tooLarge) {
        logOnce(file, QStringLiteral("larger than %1 bytes").arg(kMaxBytes));
        return {};
    }
    if (failed) {
        logOnce(file, systemErrorText(error));
        return {};
    }
    StateFile state;
    // Any single malformed line rejects the whole file, and the defaults are used.
    if (!parse(bytes, &state)) {
        logOnce(file, QStringLiteral("not in the state file's form"));
        return {};
    }
    return state;
}

QString StateFile::value(const QString& section, const QString& key) const {
    const auto s = m_sections.find(section);
    if (s == m_sections.end())
        return {};
    const auto k = s->second.find(key);
    return k == s->second.end() ? QString() : k->second;
}

// Empty values are never stored. Together with parse() dropping empty values, this keeps the
// load-then-compare in updateState exact.
void StateFile::setValue(const QString& section, const QString& key, const QString& value) {
    if (section.isEmpty() || key.isEmpty())
        return; // neither could be read back
    if (!value.isEmpty()) {
        m_sections[section][key] = value;
        return;
    }
    const auto s = m_sections.find(section);
    if (s == m_sections.end())
        return;
    s->second.erase(key);
    if (s->second.empty())
        m_sections.erase(s);
}

// std::map keeps keys sorted, so the order is QString's comparison order and not the order of
// insertion.
QStringList StateFile::keys(const QString& section) const {
    QStringList out;
    if (const auto s = m_sections.find(section); s != m_sections.end())
        for (const auto& [key, value] : s->second)
            out.append(key);
    return out;
}

// Sections and keys come out in sorted order, each section after a blank line. Section names are
// escaped like keys, which keeps "[" and "#" at their start from starting a new header or a
// comment line.
QByteArray StateFile::serialize() const {
    QByteArray out =
        "# What Kelumo remembers between runs (folders, devices, formats). Written whole by Kelumo.\n";
    for (const auto& [section, entries] : m_sections) {
        out.append('\n').append('[').append(escape(section, true)).append("]\n");
        for (const auto& [key, value] : entries)
            out.append(escape(key, true)).append('=').append(escape(value, false)).append('\n');
    }
    return out;
}

// Builds into a local object, so *state is left untouched when false is returned. Lines are split
// at LF, and a CR before it is dropped.
bool StateFile::parse(const QByteArray& bytes, StateFile* state) {
    StateFile parsed;
    QString section;
    bool inSection = false;
    const QByteArrayView all(bytes);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // "[]" gives an empty section name and is refused. A "]" inside the brackets is fine,
            // because only the first and last characters are stripped.
            if (!line.endsWith(']') || !unescape(line.sliced(1, line.size() - 2), &section) ||
                section.isEmpty())
                return false;
            inSection = true;
            continue;
        }
        // The first "=" splits key from value. Keys always have "=" escaped, but values may hold
        // it raw, so "a=b=c" is key "a" and value "b=c". A line before any header, or one starting
        // with "=", is refused.
        const qsizetype eq = line.indexOf('=');
        QString key, value;
        if (!inSection || eq <= 0 || !unescape(line.first(eq), &key) ||
            !unescape(line.sliced(eq + 1), &value))
            return false;
        if (!value.isEmpty())
            parsed.m_sections[section][key] = value;
    }
    *state = std::move(parsed);
    return true;
}

bool StateFile::save() const {
    const QString file = path();
    QString why;
    if (!makeFolder(folder(), &why)) {
        qCWarning(lcSettings, "cannot keep the state in %s: %s", qUtf8Printable(file), qUtf8Printable(why));
        return false;
    }
    const AtomicWriteResult written = replaceFile(file, serialize(), 0600);
    if (!written.ok()) {
        qCWarning(lcSettings, "cannot keep the state in %s: %s", qUtf8Printable(file),
                  qUtf8Printable(written.reason));
        return false;
    }
    return true;
}

// A broken file loads as empty, so the first change writes a fresh file over it. When change()
// leaves the state equal, no write happens and true is returned.
bool updateState(const std::function<void(StateFile&)>& change) {
    const StateFile before = StateFile::load();
    StateFile after = before;
    change(after);
    return after == before || after.save();
}

namespace remembered {

namespace {
QString read(const char* section, const char* key) {
    return StateFile::load().value(QLatin1String(section), QLatin1String(key));
}
} // namespace

// A kept folder that was deleted or replaced by a file reads as empty, so callers fall back to
// their defaults.
QString lastFolder(const char* key) {
    const QString folder = read(kFoldersSection, key);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const char* key, const QString& folder) {
    updateState(
        [&](StateFile& s) { s.setValue(QLatin1String(kFoldersSection), QLatin1String(key), folder); });
}

// Name and node come from a single load, so they always belong to the same reading of the file.
Device chosenCamera() {
    const StateFile s = StateFile::load();
    return {s.value(QLatin1String(kDevicesSection), QLatin1String(kCameraName)),
            s.value(QLatin1String(kDevicesSection), QLatin1String(kCameraNode))};
}

Device chosenMicrophone() {
    const StateFile s = StateFile::load();
    return {s.value(QLatin1String(kDevicesSection), QLatin1String(kMicrophoneName)),
            s.value(QLatin1String(kDevicesSection), QLatin1String(kMicrophoneNode))};
}

// A missing key reads as an empty text, which is not "0", so sound is recorded by default.
bool recordSound() {
    return read(kDevicesSection, kRecordSound) != QLatin1String("0");
}

void rememberCamera(const Device& camera) {
    updateState([&](StateFile& s) {
        s.setValue(QLatin1String(kDevicesSection), QLatin1String(kCameraName), camera.name);
        s.setValue(QLatin1String(kDevicesSection), QLatin1String(kCameraNode), camera.node);
    });
}

void rememberMicrophone(const Device& microphone, bool sound) {
    updateState([&](StateFile& s) {
        s.setValue(QLatin1String(kDevicesSection), QLatin1String(kMicrophoneName), microphone.name);
        s.setValue(QLatin1String(kDevicesSection), QLatin1String(kMicrophoneNode), microphone.node);
        s.setValue(QLatin1String(kDevicesSection), QLatin1String(kRecordSound),
                   sound ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

QString rememberedFormat(const QString& cameraName) {
    return cameraName.isEmpty() ? QString()
                                : StateFile::load().value(QLatin1String(kFormatsSection), cameraName);
}

void rememberFormat(const QString& cameraName, const QString& format) {
    if (cameraName.isEmpty())
        return;
    // An empty format removes the camera's entry, since setValue treats an empty value as a
    // removal.
    updateState([&](StateFile& s) { s.setValue(QLatin1String(kFormatsSection), cameraName, format); });
}

namespace {
QString controlsSection(const Device& camera) {
    // For example, name "Cam" and node "n1" give the section "Controls Cam n1".
    return QStringLiteral("Controls %1 %2").arg(camera.name, camera.node);
}
} // namespace

ControlValues rememberedControls(const Device& camera) {
    ControlValues out;
    if (camera.name.isEmpty())
        return out;
    const StateFile state = StateFile::load();
    const QString section = controlsSection(camera);
    for (const QString& name : state.keys(section)) {
        bool ok = false;
        // A value such as "12" gives 12. Text such as "x" fails and is skipped with a warning,
        // without stopping the rest.
        const int value = state.value(section, name).toInt(&ok);
        if (ok)
            out.emplace_back(name, value);
        else
            qCWarning(lcSettings) << "a kept camera control that is no number, skipped:" << name;
    }
    return out;
}

void rememberControls(const Device& camera, const ControlValues& values) {
    if (camera.name.isEmpty())
        return;
    // Every existing key is cleared first, so a control left out of values is forgotten. When
    // values is empty, the whole section goes, and writing the same values again changes nothing,
    // so nothing is written.
    updateState([&](StateFile& s) {
        const QString section = controlsSection(camera);
        for (const QString& name : s.keys(section))
            s.setValue(section, name, QString()); // the section goes when nothing is kept
        for (const auto& [name, value] : values)
            s.setValue(section, name, QString::number(value));
    });
}

} // namespace remembered

} // namespace kelumo

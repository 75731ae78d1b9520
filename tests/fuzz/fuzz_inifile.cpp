// The settings file reader and writer on random file bytes.
//
// Input: one selector byte, the value to write up to the first LF, then the file's bytes.
// The selector picks the section and key written (bits 0-1, 2-4), their spelling (bit 5: upper
// case), the file name spelling the file is opened by (bit 6) and writeInteger instead of
// writeString (bit 7).
//
// Checked: every key of the candidate sections reads the same before and after the write except
// the one written, which reads back as written after the trimming, unquoting and 2,047-byte
// rules; the new file differs from the old one only by the written key's line (replaced in
// place, or inserted, or appended with its section at the end) and every other line is kept
// byte for byte; no temporary file is left beside it.
#include "settings/error.h"
#include "settings/inifile.h"
#include "settings/strtoint.h"
#include "tests/fuzz/reference.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const std::array<QByteArray, 4> kSections = {"Options", "Other", "a", "New"};
const std::array<QByteArray, 8> kKeys = {"run_camera", "zhengshu", "Pic_size", "k",
                                         "key two",    "x1",       "Z",        "long"};
const QByteArray kMissing = "\x01(missing)";

// Every run writes, syncs and replaces a file: run.sh points TMPDIR at tmpfs when it can.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kelumo-fuzz-XXXXXX"));
    if (!dir.isValid())
        fuzzref::fail("no temporary folder");
    return dir;
}

bool equalsIgnoringAsciiCase(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Lines with their line ending ("\n" and whatever precedes it); the last may have none.
QList<QByteArrayView> linesOf(QByteArrayView data) {
    QList<QByteArrayView> lines;
    while (!data.isEmpty()) {
        const qsizetype lf = data.indexOf('\n');
        const qsizetype end = lf < 0 ? data.size() : lf + 1;
        lines.append(data.first(end));
        data = data.sliced(end);
    }
    return lines;
}

using Reads = std::array<std::array<QByteArray, kKeys.size()>, kSections.size()>;

Reads readAll(const kelumo::IniFile& ini) {
    Reads reads;
    for (std::size_t s = 0; s < kSections.size(); ++s) {
        for (std::size_t k = 0; k < kKeys.size(); ++k)
            reads[s][k] = ini.readString(kSections[s], kKeys[k], kMissing);
    }
    return reads;
}

void checkLines(QByteArrayView before, QByteArrayView after, const QByteArray& section, const QByteArray& key,
                const QByteArray& written) {
    const QList<QByteArrayView> o = linesOf(before), n = linesOf(after);
    const bool lastOpen = !before.isEmpty() && !before.endsWith('\n');
    // A kept line is the same bytes; only a last line without an ending may gain "\r\n".
    const auto kept = [&](qsizetype oi, qsizetype ni) {
        return o[oi] == n[ni] || (lastOpen && oi == o.size() - 1 && n[ni].size() == o[oi].size() + 2 &&
                                  n[ni].startsWith(o[oi]) && n[ni].endsWith("\r\n"));
    };
    qsizetype p = 0;
    while (p < o.size() && p < n.size() && kept(p, p))
        ++p;
    qsizetype s = 0;
    while (s < o.size() - p && s < n.size() - p && kept(o.size() - 1 - s, n.size() - 1 - s))
        ++s;
    const qsizetype oldCount = o.size() - p - s, newCount = n.size() - p - s;
    const QByteArray keyLine = key + '=' + written + "\r\n";
    if (oldCount == 0 && newCount == 0)
        return; // the key's line already read so
    if (oldCount == 1 && newCount == 1) {
        // Replaced in place: the old line up to its key, then the new value.
        QByteArrayView old = o[p];
        const qsizetype eq = old.indexOf('=');
        fuzzref::check(eq > 0, "a line without a key was replaced");
        QByteArrayView name = old.first(eq);
        while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' ||
                                   name.back() == '\v' || name.back() == '\f'))
            name.chop(1);
        fuzzref::check(equalsIgnoringAsciiCase(name.trimmed().toByteArray(), key),
                       "another key's line was replaced");
        fuzzref::check(n[p] == name.toByteArray() + '=' + written + "\r\n",
                       "the replaced line is not key=value");
        return;
    }
    fuzzref::check(oldCount == 0, "more than one old line changed");
    if (newCount == 1) {
        fuzzref::check(n[p] == keyLine, "the inserted line is not key=value");
        // At the end of its section: after a line that is not blank (the section's last key or
        // its header), and only blank lines follow before the next section or the end.
        fuzzref::check(p > 0 && !n[p - 1].trimmed().isEmpty(), "the key was added after a blank line");
        for (qsizetype i = p + 1; i < n.size(); ++i) {
            const QByteArrayView text = n[i].trimmed();
            if (text.startsWith('[') && text.contains(']'))
                break;
            fuzzref::check(text.isEmpty(), "the key was not added at the end of its section");
        }
        return;
    }
    fuzzref::check(newCount == 2 && s == 0, "lines were added other than the key and its section");
    fuzzref::check(n[p] == '[' + section + "]\r\n" && n[p + 1] == keyLine,
                   "the appended section is not [section] key=value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    const std::uint8_t selector = data[0];
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype lf = rest.indexOf('\n');
    const QByteArray value = (lf < 0 ? rest : rest.first(lf)).toByteArray();
    const QByteArray before = lf < 0 ? QByteArray() : rest.sliced(lf + 1).toByteArray();

    const std::size_t sectionIndex = selector & 3, keyIndex = (selector >> 2) & 7;
    const bool upper = selector & 0x20, otherName = selector & 0x40, asInteger = selector & 0x80;
    const QByteArray section = upper ? kSections[sectionIndex].toUpper() : kSections[sectionIndex];
    const QByteArray key = upper ? kKeys[keyIndex].toUpper() : kKeys[keyIndex];

    const QString dir = workDir().path();
    const QString path = dir + QStringLiteral("/Zorvint.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(before) != before.size())
            fuzzref::fail("cannot write the input file");
    }
    kelumo::IniFile ini(otherName ? dir + QStringLiteral("/zORVINT.ini") : path);
    fuzzref::check(ini.resolvedPath() == path, "the file was not found under another spelling of its name");

    const Reads readBefore = readAll(ini);
    for (std::size_t s = 0; s < kSections.size(); ++s) {
        const QByteArray text = ini.readString(kSections[s], "zhengshu", QByteArray());
        const std::int32_t number = ini.readInteger(kSections[s], "zhengshu", 15);
        fuzzref::check(number == fuzzref::strToInt(text).value_or(15),
                       "readInteger differs from strToInt of the text");
        fuzzref::check(
            ini.readBool(kSections[s], "run_camera", true) ==
                (fuzzref::strToInt(ini.readString(kSections[s], "run_camera", QByteArray())).value_or(1) !=
                 0),
            "readBool differs from the integer read");
    }

    QByteArray written = value;
    try {
        if (asInteger) {
            const std::int32_t number = fuzzref::strToInt(value).value_or(-1);
            written = QByteArray::number(number);
            ini.writeInteger(section, key, number);
        } else {
            ini.writeString(section, key, value);
        }
    } catch (const kelumo::Error& e) {
        fuzzref::fail(qPrintable(QStringLiteral("a write to a plain file failed: ") + e.message()));
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzzref::fail("the settings file is gone after a write");
    const QByteArray after = file.readAll();
    fuzzref::check(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1,
                   "a write left a file beside the settings file");
    checkLines(before, after, section, key, written);

    const Reads readAfter = readAll(ini);
    const QByteArray expected = fuzzref::iniValueAsRead(written);
    // The whole stored value begins with what a read returns; only a cut read is shorter.
    const QByteArray whole = ini.readStringUncut(section, key);
    fuzzref::check(whole.startsWith(expected) && (whole.size() == expected.size() ||
                                                  expected.size() == kelumo::IniFile::kMaxValueLength),
                   "the uncut read does not extend the read");
    for (std::size_t s = 0; s < kSections.size(); ++s) {
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (s == sectionIndex && k == keyIndex)
                fuzzref::check(readAfter[s][k] == expected, "the written key does not read back as written");
            else
                fuzzref::check(readAfter[s][k] == readBefore[s][k],
                               "a key that was not written reads differently");
        }
    }
    return 0;
}

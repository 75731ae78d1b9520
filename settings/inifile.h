#pragma once
// Reader and writer of the settings file, by these rules:
// case-insensitive file, section and key names, values trimmed and unquoted and cut at 2,047
// bytes, CR LF lines, a written key replaced in place or appended at the end of its section,
// every other line kept byte for byte. A write replaces the whole file through replaceFile
// (settings/atomicfile.h), so a crash or a full disk never leaves half a file.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kelumo {

class IniFile {
public:
    // Longest value a read returns; a longer stored value is cut to it.
    static constexpr qsizetype kMaxValueLength = 2047;

    // path: the full path as the caller spells it ("<dir>/Zorvint.ini"). An existing entry in
    // that folder whose name matches when ASCII case is ignored is the same file.
    explicit IniFile(const QString& path);

    // The path actually used: existingSpelling() of the path, or the path itself when nothing
    // in the folder matches.
    QString resolvedPath() const;

    // The entry of the folder that stands for path when case is ignored, or an empty text.
    // Every spelling of a name gets the same answer, so two spellings never part ways: a
    // regular file (or a link to one) comes before anything else, and among equals the first
    // in byte order. Entries of another kind (a folder, a pipe) count too, so that a write to
    // them fails instead of creating a second file beside them.
    static QString existingSpelling(const QString& path);

    QByteArray readString(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const;
    // The value as stored, not cut at kMaxValueLength (still without blanks and quotes); empty
    // when the key is missing.
    QByteArray readStringUncut(const QByteArray& section, const QByteArray& key) const;
    std::int32_t readInteger(const QByteArray& section, const QByteArray& key, std::int32_t fallback) const;
    bool readBool(const QByteArray& section, const QByteArray& key, bool fallback) const;

    // Each write goes to disk at once. Throws Error("Unable to write to <path>") on failure.
    void writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    void writeInteger(const QByteArray& section, const QByteArray& key, std::int32_t value);
    void writeBool(const QByteArray& section, const QByteArray& key, bool value);

private:
    QString m_path;
};

} // namespace kelumo

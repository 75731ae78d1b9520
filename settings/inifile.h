#pragma once
// Reader and writer of the settings file with the rules of the classic profile functions:
// case-insensitive file, section and key names, values trimmed and unquoted and cut at 2,047
// bytes, CR LF lines, a written key replaced in place or appended at the end of its section,
// every other line kept byte for byte. A write replaces the file atomically (temporary file
// beside it, then rename), so a crash or a full disk never leaves half a file.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kelumo {

class IniFile {
public:
    // path: the full path as the caller spells it ("<dir>/Zorvint.ini"). An existing file in
    // that folder whose name matches when case is ignored is the same file.
    explicit IniFile(const QString& path);

    // The path actually used: the existing file's own spelling, or the given path.
    QString resolvedPath() const;

    QByteArray readString(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const;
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

// Repairing AVI files on random file bytes.
//
// Input: the file's bytes, written to a scratch file and repaired in place.
//
// Checked: a file the repair refuses, or finds complete, keeps every byte; a repaired file grows
// by no more than an index of its chunks can take (never more than the chunks themselves), and
// is complete for a second repair, which changes nothing and counts the same frames and parts.
// AddressSanitizer watches the reads.
#include "engine/avifile.h"
#include "tests/fuzz/reference.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace {

// run.sh points TMPDIR at tmpfs when it can.
const QString& scratchFile() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kelumo-fuzz-avi-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("file.avi"));
    if (!dir.isValid())
        fuzzref::fail("no temporary folder");
    return path;
}

// The file repaired through a descriptor, as the program does.
bool repair(const QString& path, kelumo::avi::Contents* contents, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fuzzref::fail("the scratch file cannot be opened");
    const bool ok = kelumo::avi::repair(fd, contents, error);
    ::close(fd);
    return ok;
}

QByteArray readBack(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fuzzref::fail("the file cannot be read back");
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = scratchFile();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            fuzzref::fail("the scratch file cannot be written");
    }
    kelumo::avi::Contents first;
    QString error;
    const bool repaired = repair(path, &first, &error);
    const QByteArray after = readBack(path);
    if (!repaired || !first.rebuilt) {
        fuzzref::check(after == input, "a refused or complete file was changed");
        fuzzref::check(repaired || !error.isEmpty(), "a refusal without a reason");
        return 0;
    }
    // An index no larger than the chunks it lists (a few KiB aside), and a standard index header
    // for each of at most 100 streams.
    fuzzref::check(after.size() <= 2 * input.size() + 4096 + 100 * 32, "the file grew past any index");
    fuzzref::check(first.parts >= 1, "a repaired file without a RIFF part");

    kelumo::avi::Contents second;
    fuzzref::check(repair(path, &second, &error), "a repaired file is refused");
    fuzzref::check(!second.rebuilt, "a repaired file is repaired again");
    fuzzref::check(readBack(path) == after, "a repaired file changed at the second repair");
    fuzzref::check(second.videoFrames == first.videoFrames, "the frames counted differ");
    fuzzref::check(second.parts == first.parts, "the RIFF parts counted differ");
    return 0;
}

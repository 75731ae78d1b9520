/*
 * Runs the --repair command without a window. It checks the argument count, opens the file through
 * avi::openForRepair(), repairs it in place with avi::repair(), closes it, and prints one line: a
 * summary on standard output, or the reason on standard error. The exit status is 0 when repaired
 * or already complete, 2 when another process holds the file, and 1 for a usage error or any other
 * failure.
 */
#include "app/repaircommand.h"

#include "engine/avifile.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace kelumo {

namespace {

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Seconds have two decimals and "part" takes an s unless there is exactly one: 2 parts and 3.456 s
// give "…, 3.46 s, 2 RIFF parts".
QString summary(const avi::Contents& c) {
    return QStringLiteral("%1 frames, %2 s, %3 RIFF part%4")
        .arg(c.videoFrames)
        .arg(c.seconds, 0, 'f', 2)
        .arg(c.parts)
        .arg(c.parts == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

bool isRepairCommand(int argc, char** argv) {
    // Only the first argument is looked at here; the count is checked by runRepairCommand().
    return argc >= 2 && std::strcmp(argv[1], "--repair") == 0;
}

int runRepairCommand(int argc, char** argv) {
    // Exactly three: the program, --repair and one file.
    if (argc != 3) {
        print(stderr, QStringLiteral("usage: kelumo --repair FILE.avi"));
        return 1;
    }
    const QString path = QFile::decodeName(argv[2]);
    avi::Contents contents;
    QString error;
    bool held = false;
    const int fd = avi::openForRepair(path, true, &error, &held);
    // A negative descriptor means the file was not opened; held tells a busy file apart from other
    // errors.
    if (fd < 0) {
        print(stderr, held ? QStringLiteral("%1: left as it is: another process is writing it (a recording "
                                            "still running?); try again once it has ended")
                                 .arg(path)
                           : QStringLiteral("%1: not repaired: %2").arg(path, error));
        return held ? 2 : 1;
    }
    const bool repaired = avi::repair(fd, &contents, &error);
    ::close(fd);
    if (!repaired) {
        print(stderr, QStringLiteral("%1: not repaired: %2").arg(path, error));
        return 1;
    }
    // rebuilt false means the file was complete already and nothing was written.
    if (contents.rebuilt && contents.audioTrimmed > 0)
        print(stdout, QStringLiteral("%1: repaired: %2; %3 bytes of sound after the last frame left out")
                          .arg(path, summary(contents))
                          .arg(contents.audioTrimmed));
    else if (contents.rebuilt)
        print(stdout, QStringLiteral("%1: repaired: %2").arg(path, summary(contents)));
    else
        print(stdout,
              QStringLiteral("%1: complete already, left as it was: %2").arg(path, summary(contents)));
    return 0;
}

} // namespace kelumo

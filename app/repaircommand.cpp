#include "app/repaircommand.h"

#include "engine/avifile.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace kelumo {

namespace {

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

QString summary(const avi::Contents& c) {
    return QStringLiteral("%1 frames, %2 s, %3 RIFF part%4")
        .arg(c.videoFrames)
        .arg(c.seconds, 0, 'f', 2)
        .arg(c.parts)
        .arg(c.parts == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

bool isRepairCommand(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "--repair") == 0;
}

int runRepairCommand(int argc, char** argv) {
    if (argc != 3) {
        print(stderr, QStringLiteral("usage: kelumo --repair FILE.avi"));
        return 1;
    }
    const QString path = QFile::decodeName(argv[2]);
    avi::Contents contents;
    QString error;
    if (!avi::repair(path, &contents, &error)) {
        print(stderr, QStringLiteral("%1: not repaired: %2").arg(path, error));
        return 1;
    }
    if (contents.rebuilt)
        print(stdout, QStringLiteral("%1: repaired: %2").arg(path, summary(contents)));
    else
        print(stdout,
              QStringLiteral("%1: complete already, left as it was: %2").arg(path, summary(contents)));
    return 0;
}

} // namespace kelumo

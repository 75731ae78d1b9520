/*
 * Rounds 1,000,000 / fps to the nearest microsecond, ties to even, and overwrites the
 * little-endian word at byte 32 of an existing AVI file in place.
 */
#include "capture/avifile.h"

#include <QFile>
#include <QtEndian>

namespace kelumo::avi {

std::uint32_t microSecPerFrame(int fps) {
    const std::uint32_t n = static_cast<std::uint32_t>(fps);
    const std::uint32_t q = 1000000u / n;
    const std::uint32_t r = 1000000u % n;
    // fps 15: q 66666, r 10, and 20 > 15 rounds up to 66667.
    if (2 * r > n || (2 * r == n && (q & 1u)))
        return q + 1;
    return q;
}

bool writeMicroSecPerFrame(const QString& path, std::uint32_t usPerFrame, QString* error) {
    QFile f(path);
    char word[4];
    qToLittleEndian(usPerFrame, word);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(32) || f.write(word, 4) != 4 || !f.flush()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace kelumo::avi

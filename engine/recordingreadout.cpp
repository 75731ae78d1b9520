#include "engine/recordingreadout.h"

#include <QCoreApplication>
#include <cmath>

namespace kelumo {

namespace {
constexpr double kStray = 0.05;
constexpr qint64 kWarnMinutes = 5;
constexpr double kSoundBytesPerSecond = 44100.0 * 2 * 2; // S16LE stereo

QString tr(const char* text) {
    return QCoreApplication::translate("RecordingReadout", text);
}

QString size(qint64 bytes) {
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
}

} // namespace

bool cameraRateStrays(double cameraFps, int fileFps) {
    return cameraFps > 0 && fileFps > 0 && std::abs(cameraFps - fileFps) > kStray * fileFps;
}

std::optional<qint64> minutesOfSpaceLeft(qint64 freeBytes, double bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return std::nullopt;
    const double minutes = double(std::max<qint64>(freeBytes, 0)) / bytesPerSecond / 60.0;
    if (minutes >= kWarnMinutes)
        return std::nullopt;
    return std::max<qint64>(1, qint64(minutes)); // "about 0 minutes" would read as a mistake
}

double estimatedBytesPerSecond(int width, int height, int fps, bool uncompressed, bool sound) {
    const double pixels = double(std::max(width, 0)) * std::max(height, 0);
    const double frame = uncompressed ? pixels * 2 : pixels / 8;
    return frame * std::max(fps, 0) + (sound ? kSoundBytesPerSecond : 0);
}

QString recordingReadout(const RecordingFigures& f) {
    const qint64 s = std::max<qint64>(f.seconds, 0);
    QString text = QStringLiteral("%1:%2:%3 · %4")
                       .arg(s / 3600, 2, 10, QLatin1Char('0'))
                       .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(s % 60, 2, 10, QLatin1Char('0'))
                       .arg(size(std::max<qint64>(f.bytes, 0)));
    if (cameraRateStrays(f.cameraFps, f.fileFps))
        text +=
            QStringLiteral(" · ") + tr("摄像头 %1 fps → %2 fps").arg(f.cameraFps, 0, 'f', 1).arg(f.fileFps);
    if (f.minutesLeft)
        text += QStringLiteral(" · ") + tr("磁盘空间仅够约 %1 分钟").arg(*f.minutesLeft);
    return text;
}

} // namespace kelumo

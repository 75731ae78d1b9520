/*
 * Builds the recording pane's text from a set of figures and keeps it current through
 * RecordingMeter. start() resets the meter and measures at once. A one-second timer then calls
 * measure(), which reads the file size and frame count through the Source callbacks and works out
 * the camera's rate over a sliding window. Every ten seconds it also works out the minutes of free
 * disk space left. recordingReadout() turns the figures into text and keeps no state; setText()
 * emits textChanged only on a real change, and stop() halts the timer and empties the text.
 */
#include "engine/recordingreadout.h"

#include <QCoreApplication>
#include <QStorageInfo>
#include <cmath>

namespace kelumo {

namespace {
// Fraction of the file's rate the camera may differ by before it counts as straying: at 15 fps the
// limit is 0.75 fps, so 14.2 fps strays and 14.3 does not.
constexpr double kStray = 0.05;
constexpr qint64 kWarnMinutes = 5;
// 44 100 samples a second, two bytes a sample, two channels: 176 400 bytes a second.
constexpr double kSoundBytesPerSecond = 44100.0 * 2 * 2; // S16LE stereo
constexpr int kTickMs = 1000;
constexpr qint64 kSpaceCheckMs = 10'000;
constexpr qint64 kRateWindowMs = 3000;     // the camera's rate over the last three seconds
constexpr qint64 kOwnRateAfterSeconds = 5; // before that the file's own rate is mostly headers

// The texts are marked with their context where they stand, so that lupdate files them under it.
QString readoutText(const char* text) {
    return QCoreApplication::translate("kelumo::RecordingReadout", text);
}

QString size(qint64 bytes) {
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
}

} // namespace

// Both rates must be positive, so a camera rate of 0, not measured yet, never shows the note.
bool cameraRateStrays(double cameraFps, int fileFps) {
    return cameraFps > 0 && fileFps > 0 && std::abs(cameraFps - fileFps) > kStray * fileFps;
}

std::optional<qint64> minutesOfSpaceLeft(qint64 freeBytes, double bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return std::nullopt;
    // Negative free space counts as none. Example: 30 000 000 bytes at 176 400 bytes a second is
    // about 2.83 minutes, truncated to 2.
    const double minutes = double(std::max<qint64>(freeBytes, 0)) / bytesPerSecond / 60.0;
    if (minutes >= kWarnMinutes)
        return std::nullopt;
    return std::max<qint64>(1, qint64(minutes)); // "about 0 minutes" would read as a mistake
}

double estimatedBytesPerSecond(int width, int height, int fps, bool uncompressed, bool sound) {
    const double pixels = double(std::max(width, 0)) * std::max(height, 0);
    // Example: 640×480 compressed is 307 200 / 8 = 38 400 bytes a frame; at 15 fps that is 576 000
    // bytes a second, 752 400 with sound.
    const double frame = uncompressed ? pixels * 2 : pixels / 8;
    return frame * std::max(fps, 0) + (sound ? kSoundBytesPerSecond : 0);
}

QString recordingReadout(const RecordingFigures& f) {
    // Negative seconds and bytes show as zero. The hours field is padded to two digits but not
    // cut, so 83 seconds reads 00:01:23 and 100 hours still shows all three digits.
    const qint64 s = std::max<qint64>(f.seconds, 0);
    QString text = QStringLiteral("%1:%2:%3 · %4")
                       .arg(s / 3600, 2, 10, QLatin1Char('0'))
                       .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(s % 60, 2, 10, QLatin1Char('0'))
                       .arg(size(std::max<qint64>(f.bytes, 0)));
    if (cameraRateStrays(f.cameraFps, f.fileFps))
        text += QStringLiteral(" · ") +
                readoutText(QT_TRANSLATE_NOOP("kelumo::RecordingReadout", "摄像头 %1 fps → %2 fps"))
                    .arg(f.cameraFps, 0, 'f', 1)
                    .arg(f.fileFps);
    if (f.minutesLeft)
        text += QStringLiteral(" · ") +
                readoutText(QT_TRANSLATE_NOOP("kelumo::RecordingReadout", "磁盘空间仅够约 %1 分钟"))
                    .arg(*f.minutesLeft);
    return text;
}

RecordingMeter::RecordingMeter(QObject* parent) : QObject(parent) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &RecordingMeter::measure);
}

void RecordingMeter::start(Source source) {
    m_source = std::move(source);
    m_frames.clear();
    m_minutesLeft.reset();
    // Zero makes the first measure() check the disk at once.
    m_nextSpaceCheckMs = 0;
    m_clock.start();
    m_tick.start();
    measure();
}

void RecordingMeter::stop() {
    m_tick.stop();
    setText(QString());
}

void RecordingMeter::measure() {
    const qint64 now = m_clock.elapsed();
    RecordingFigures f;
    f.seconds = now / 1000;
    // A missing callback counts as nothing written, and as no camera rate below.
    f.bytes = m_source.bytesWritten ? m_source.bytesWritten() : 0;
    f.fileFps = m_source.fileFps;

    if (m_source.framesDelivered) {
        m_frames.emplace_back(now, m_source.framesDelivered());
        // Drops the oldest sample while the second-oldest is at least three seconds back, keeping
        // at least two. Example: with samples at 0, 1000 … 5000 ms, at now = 5000 the ones at 0
        // and 1000 go, and the window starts at 2000.
        while (m_frames.size() > 2 && now - m_frames[1].first >= kRateWindowMs)
            m_frames.pop_front();
        const auto& [firstMs, firstFrames] = m_frames.front();
        // The sample taken in start() has no span yet, so no rate is given until the window covers
        // at least 500 ms. Example: 45 frames over 3000 ms gives 15.0 fps.
        if (now - firstMs >= kTickMs / 2)
            f.cameraFps = double(m_frames.back().second - firstFrames) * 1000.0 / double(now - firstMs);
    }

    if (now >= m_nextSpaceCheckMs) {
        m_nextSpaceCheckMs = now + kSpaceCheckMs;
        // Example: 6 000 000 bytes after 10 s gives 600 000 bytes a second.
        const double rate = f.seconds >= kOwnRateAfterSeconds ? double(f.bytes) / double(f.seconds)
                                                              : m_source.estimatedBytesPerSecond;
        const QStorageInfo disk(m_source.folder);
        // A storage that is not valid gives no warning. Between checks, the last answer is reused.
        m_minutesLeft = disk.isValid() ? minutesOfSpaceLeft(disk.bytesAvailable(), rate) : std::nullopt;
    }
    f.minutesLeft = m_minutesLeft;
    setText(recordingReadout(f));
}

void RecordingMeter::setText(const QString& text) {
    // Unchanged text emits nothing, so listeners get one signal for each actual change.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(text);
}

} // namespace kelumo

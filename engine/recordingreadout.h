#pragma once
// What the status bar's right-hand pane says while a recording runs: the time recorded and the
// file's size ("00:01:23 · 45.2 MB"), the camera's own rate when it strays from the file's
// ("摄像头 9.8 fps → 15 fps": frames are being repeated or dropped), and a warning when the disk
// is about to fill ("磁盘空间仅够约 3 分钟"). Pure text; the window measures the figures.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <optional>

namespace kelumo {

struct RecordingFigures {
    qint64 seconds = 0;                // recorded so far
    qint64 bytes = 0;                  // the file's size now
    double cameraFps = 0;              // frames per second the camera delivers; 0 when not known yet
    int fileFps = 15;                  // the file's rate
    std::optional<qint64> minutesLeft; // how long the free space lasts at the current rate, when it is short
};

// The camera's rate counts as straying when it is more than 5 % off the file's.
bool cameraRateStrays(double cameraFps, int fileFps);

// How many whole minutes `freeBytes` last at `bytesPerSecond`; nothing when they last at least
// five minutes (or nothing is written).
std::optional<qint64> minutesOfSpaceLeft(qint64 freeBytes, double bytesPerSecond);

// A first guess of a recording's data rate before anything is written: the camera's frames as
// a Motion JPEG camera sends them (about one byte per eight pixels), raw frames at two bytes per
// pixel when they are kept as they are, and the sound.
double estimatedBytesPerSecond(int width, int height, int fps, bool uncompressed, bool sound);

QString recordingReadout(const RecordingFigures& figures);

// Measures a running recording once a second and says what the readout shows.
class RecordingMeter : public QObject {
    Q_OBJECT
public:
    struct Source {
        std::function<qint64()> bytesWritten;     // the file's size now
        std::function<quint64()> framesDelivered; // frames the camera has sent, ever growing
        QString folder;                           // where the file is (its disk's free space)
        int fileFps = 15;
        double estimatedBytesPerSecond = 0; // the rate assumed until the file tells its own
    };

    explicit RecordingMeter(QObject* parent = nullptr);

    // Starts measuring (the first text at once, free space included) until stop().
    void start(Source source);
    void stop();
    bool isRunning() const { return m_tick.isActive(); }
    QString text() const { return m_text; }

signals:
    // The readout's text changed; empty once stopped.
    void textChanged(const QString& text);

private:
    void measure();
    void setText(const QString& text);

    Source m_source;
    QTimer m_tick;
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, quint64>> m_frames; // (ms since start, frames) of the last seconds
    std::optional<qint64> m_minutesLeft;
    qint64 m_nextSpaceCheckMs = 0;
    QString m_text;
};

} // namespace kelumo

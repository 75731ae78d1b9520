#pragma once
// What the status bar's right-hand pane says while a recording runs: the time recorded and the
// file's size ("00:01:23 · 45.2 MB"), the camera's own rate when it strays from the file's
// ("摄像头 9.8 fps → 15 fps": frames are being repeated or dropped), and a warning when the disk
// is about to fill ("磁盘空间仅够约 3 分钟"). Pure text; the window measures the figures.
#include <QString>
#include <QtGlobal>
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

} // namespace kelumo

#pragma once
// Everything one recording is made with, handed over whole when it starts.
#include "engine/compressors.h"
#include "engine/devices.h"

#include <QString>

namespace kelumo {

struct RecordingRequest {
    QString path;
    // Frames per second of the file. Clamped into 1..99 when the recording starts: a hand-edited
    // setting may hold anything, and the time per frame divides by it.
    int framesPerSecond = 15;
    // false: the picture alone, as the user asked (nothing is said then).
    bool sound = true;
    // The chosen microphone while it is present, else the system's default.
    DeviceChoice microphone;
    // The pass-through choice records a camera that does not send Motion JPEG with the Motion
    // JPEG encoder instead.
    Compressor compressor = passThroughCompressor();
};

} // namespace kelumo

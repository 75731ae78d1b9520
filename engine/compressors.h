#pragma once
// The video compressors a recording can use: those installed whose output avimux takes, and,
// for a camera that sends Motion JPEG, its own frames written as they come (no compressor at all).
#include "gstreamer/handles.h"

#include <QString>
#include <vector>

namespace kelumo {

struct Compressor {
    QString key;              // stable name: "mjpeg-camera", "mjpeg", "raw", "h264", "mpeg4", "huffyuv"
    QString name;             // as the compression dialog lists it
    bool hasQuality = false;  // quality 1..100 applies (Motion JPEG)
    int quality = 90;         // for "mjpeg-camera": the quality when it falls back to re-encoding
    bool intraOnly = true;    // every frame is a key frame
    bool passThrough = false; // the camera's Motion JPEG frames go into the file untouched

    bool operator==(const Compressor& o) const { return key == o.key && quality == o.quality; }
};

// Motion JPEG at quality 90: what recordings of a raw camera use until the user chooses another.
Compressor defaultCompressor();

// The camera's own Motion JPEG frames, not re-encoded: what recordings use until the user chooses
// another. For a camera that sends anything else it stands for defaultCompressor() (see
// compressorFor), so it is the right choice whichever camera or format comes next.
Compressor passThroughCompressor();

// The compressors present on this machine: the camera's own frames first when the camera sends
// Motion JPEG, then Motion JPEG and uncompressed.
std::vector<Compressor> availableCompressors(bool cameraSendsJpeg = false);

// What a recording with this choice uses for this camera: the pass-through choice becomes the
// Motion JPEG encoder (with its quality) when the camera does not send Motion JPEG.
Compressor compressorFor(const Compressor& chosen, bool cameraSendsJpeg);

// The encoding chain for one recording: raw video in ("sink"), what avimux takes out ("src").
// Null with *error set when the compressor is not installed or is the pass-through one.
gst::Element makeEncoder(const Compressor& compressor, QString* error);

} // namespace kelumo

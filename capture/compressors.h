#pragma once
// The video compressors a recording can use: those installed whose output avimux takes.
#include "gstreamer/handles.h"

#include <QString>
#include <vector>

namespace kelumo {

struct Compressor {
    QString key;             // stable name: "mjpeg", "raw", "h264", "mpeg4", "huffyuv"
    QString name;            // as the compression dialog lists it
    bool hasQuality = false; // quality 1..100 applies (Motion JPEG)
    int quality = 90;
    bool intraOnly = true; // every frame is a key frame

    bool operator==(const Compressor& o) const { return key == o.key && quality == o.quality; }
};

// Motion JPEG at quality 90: what recordings use until the user chooses another.
Compressor defaultCompressor();

// The compressors present on this machine, Motion JPEG and uncompressed first.
std::vector<Compressor> availableCompressors();

// The encoding chain for one recording: raw video in ("sink"), what avimux takes out ("src").
// Null with *error set when the compressor is not installed.
gst::Element makeEncoder(const Compressor& compressor, QString* error);

} // namespace kelumo

#pragma once
// Video formats a camera offers, read from its caps, and the choice of the format it starts in.
#include "capture/gst.h"

#include <QString>
#include <optional>
#include <vector>

namespace kelumo {

struct VideoFormat {
    enum class Encoding { Raw, Jpeg };
    Encoding encoding = Encoding::Raw;
    QString rawFormat; // GStreamer's name of the raw layout ("YUY2"); empty for JPEG
    int width = 0;
    int height = 0;
    int fpsNum = 0; // 0: the camera gives no rate
    int fpsDen = 1;

    bool isValid() const { return width > 0 && height > 0; }
    bool isJpeg() const { return encoding == Encoding::Jpeg; }
    double fps() const { return fpsNum > 0 && fpsDen > 0 ? double(fpsNum) / fpsDen : 0.0; }
    QString pixelFormatText() const; // "YUY2", "Motion JPEG"
    QString fpsText() const;         // "30", "7.5"
    bool operator==(const VideoFormat&) const = default;
};

// Every raw or JPEG format in the caps, each size and rate spelled out (lists and ranges
// expanded to common values), duplicates removed, ordered by size, raw before JPEG, faster first.
std::vector<VideoFormat> formatsFromCaps(const GstCaps* caps);

// The format a camera opens in: 640x480 if offered, else the size closest to it; raw when it
// runs at 15 fps or more at that size, else Motion JPEG; the highest rate up to 30.
std::optional<VideoFormat> chooseDefaultFormat(const std::vector<VideoFormat>& formats);

// Fixed caps for a capsfilter that asks the camera for exactly this format.
gst::Caps capsFor(const VideoFormat& format);

} // namespace kelumo

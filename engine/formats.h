#pragma once
// Video formats a camera offers, read from its caps, and the choice of the format it starts in.
#include "gstreamer/handles.h"

#include <QString>
#include <optional>
#include <vector>

namespace kelumo {

struct VideoFormat {
    enum class Encoding { Raw, Jpeg, H264 }; // the order the format dialog lists them in
    Encoding encoding = Encoding::Raw;
    QString rawFormat; // GStreamer's name of the raw layout ("YUY2"); empty for JPEG and H.264
    int width = 0;
    int height = 0;
    int fpsNum = 0; // 0: the camera gives no rate; kept as the camera's fraction (15/2, 30000/1001)
    int fpsDen = 1;

    bool isValid() const { return width > 0 && height > 0; }
    bool isJpeg() const { return encoding == Encoding::Jpeg; }
    bool isH264() const { return encoding == Encoding::H264; }
    double fps() const { return fpsNum > 0 && fpsDen > 0 ? double(fpsNum) / fpsDen : 0.0; }
    QString pixelFormatText() const; // "YUY2", "Motion JPEG", "H.264"
    QString fpsText() const;         // "30", "7.5", "29.97"
    bool operator==(const VideoFormat&) const = default;
};

// Every raw or JPEG format in the caps, and H.264 ones where a decoder for them is installed;
// each size and rate spelled out (lists and ranges expanded to common values), duplicates removed,
// ordered by size, then raw, Motion JPEG, H.264, then faster first.
std::vector<VideoFormat> formatsFromCaps(const GstCaps* caps);

// The format a camera opens in: 640x480 if offered, else the size closest to it; raw when it
// runs at 15 fps or more at that size, else Motion JPEG; the highest rate up to 30. Never H.264.
std::optional<VideoFormat> chooseDefaultFormat(const std::vector<VideoFormat>& formats);

// The element that turns the format's frames into raw ones: "jpegdec", an installed H.264
// decoder (avdec_h264 first), or empty for raw frames and for H.264 without a decoder.
QByteArray decoderFor(const VideoFormat& format);

// A format as one line of text for the settings file ("YUY2 640x480 30/1", "MJPG 1280x720 15/2",
// "H264 1920x1080 30/1"), and the offered format such a text stands for (none when the camera no
// longer offers it).
QString formatText(const VideoFormat& format);
std::optional<VideoFormat> findFormat(const std::vector<VideoFormat>& formats, const QString& text);

// Fixed caps for a capsfilter that asks the camera for exactly this format.
gst::Caps capsFor(const VideoFormat& format);

} // namespace kelumo

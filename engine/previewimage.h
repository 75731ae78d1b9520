#pragma once
// The preview's picture made from one decoded camera frame: scaled (bilinear) to the view's size
// and converted to QImage::Format_RGB32 with libyuv's SIMD code. It costs a fraction of
// `videoscale ! videoconvert` at a webcam's sizes: packed YUV is scaled down vertically first, so
// only the rows the view needs are converted, and planar YUV is scaled before it is converted.
// Takes BGRx, YUY2, UYVY, I420 and YV12, in the colour matrix and range their caps give, on
// little-endian machines (libyuv's ARGB is QImage's RGB32 there only).
#include <QImage>
#include <QSize>
#include <gst/video/video.h>

#include <cstdint>
#include <vector>

namespace kelumo {

// Working memory kept from one frame to the next (one thread at a time).
struct PreviewScratch {
    std::vector<uint8_t> rows, y, u, v, argb;
};

// Whether previewImage() takes frames of this format.
bool previewImageTakes(GstVideoFormat format);

// The frame scaled to `view`, as QImage::Format_RGB32; a null image when the format is not
// taken or a size is not positive.
QImage previewImage(const GstVideoFrame& frame, QSize view, PreviewScratch& scratch);

} // namespace kelumo

#pragma once
// The crop frame on a picture and the cut-out, on images without widgets. Coordinates are the
// picture's pixel coordinates; rectangles follow crop::Rect (Right and Bottom one past the edge).
#include "photo/cropframe.h"

#include <QImage>
#include <QPoint>
#include <QSize>

namespace kelumo::crop {

// The largest cut-out, in pixels (4096 x 4096; 64 MiB at 32 bits a pixel), and the largest
// side (the JPEG format's limit), so that a size typed into the settings file by hand gets a
// clear error instead of an allocation of gigabytes. Real frames are at most 320 x 240.
inline constexpr std::int64_t kMaxCutOutPixels = 4096 * 4096;
inline constexpr std::int32_t kMaxCutOutSide = 65500;

// A copy of the snapshot with the frame's one-pixel white outline on columns Left and
// Right - 1 and rows Top and Bottom - 1, clipped to the picture. An empty or inverted rectangle
// draws nothing. Palette and monochrome pictures come back as RGB32; others keep their format.
QImage drawCropFrame(const QImage& snapshot, const Rect& r);

// A picture of exactly r's size (RGB32) holding the pixels of `displayed` under r, black where
// r reaches beyond the picture. A null image when r is empty or inverted. Throws Error when r
// exceeds kMaxCutOutPixels or kMaxCutOutSide.
QImage cutOut(const QImage& displayed, const Rect& r);

// The top-left position that centres an image in a panel: (panel - image) / 2 in each
// direction, halved toward zero, so negative when the image is larger.
QPoint centredIn(QSize panel, QSize image);

} // namespace kelumo::crop

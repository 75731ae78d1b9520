/*
 * Draws the crop outline on a copy of the snapshot and copies the framed pixels into a new RGB32
 * picture. Both use clipped to meet a crop::Rect that may lie anywhere against the picture.
 * Arithmetic is widened to 64 bits, so nothing overflows before values are narrowed into a QRect.
 */
#include "photo/cropoutput.h"

#include "settings/error.h"

#include <QPainter>
#include <algorithm>

namespace kelumo::crop {

namespace {

// r intersected with the picture, as a QRect; empty when they do not meet. Works in 64 bits
// because r may lie anywhere in the 32-bit range.
QRect clipped(const Rect& r, const QImage& image) {
    const std::int64_t left = std::max<std::int64_t>(r.left, 0);
    const std::int64_t top = std::max<std::int64_t>(r.top, 0);
    const std::int64_t right = std::min<std::int64_t>(r.right, image.width());
    const std::int64_t bottom = std::min<std::int64_t>(r.bottom, image.height());
    // Example: r = {-10, 5, 20, 50} on a 16 x 40 picture gives left 0, right 16, top 5, bottom 40,
    // so QRect(0, 5, 16, 35); an r wholly left of 0 gives right <= left and an empty QRect.
    if (right <= left || bottom <= top)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

} // namespace

QImage drawCropFrame(const QImage& snapshot, const Rect& r) {
    QImage out = snapshot;
    // The conversion comes before the empty-rectangle check, so such a picture comes back as RGB32
    // even when no frame is drawn.
    if (out.format() == QImage::Format_Indexed8 || out.format() == QImage::Format_Mono ||
        out.format() == QImage::Format_MonoLSB)
        out = out.convertToFormat(QImage::Format_RGB32);
    if (out.isNull() || r.right <= r.left || r.bottom <= r.top)
        return out;

    // The four one-pixel lines, each as a rectangle; those that miss the picture clip to nothing.
    const Rect lines[] = {
        {r.left, r.top, r.right, r.top + 1},
        {r.left, r.bottom - 1, r.right, r.bottom},
        {r.left, r.top, r.left + 1, r.bottom},
        {r.right - 1, r.top, r.right, r.bottom},
    };
    QPainter painter(&out);
    // Source mode writes opaque white as it is, replacing the pixel and its alpha instead of
    // blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Rect& line : lines) {
        // Example: r = {0, 0, 10, 10} paints rows 0 and 9 and columns 0 and 9; a one-pixel-wide r
        // paints the same column twice.
        const QRect area = clipped(line, out);
        if (!area.isEmpty())
            painter.fillRect(area, Qt::white);
    }
    return out;
}

QImage cutOut(const QImage& displayed, const Rect& r) {
    const std::int64_t width = std::int64_t(r.right) - r.left;
    const std::int64_t height = std::int64_t(r.bottom) - r.top;
    if (width <= 0 || height <= 0)
        return {};
    // The sides are checked first, so width * height is at most 65500 squared and cannot overflow
    // 64 bits.
    if (width > kMaxCutOutSide || height > kMaxCutOutSide || width * height > kMaxCutOutPixels)
        throw Error(QString("The crop size %1 x %2 is too large (at most %3 pixels, %4 on a side)")
                        .arg(width)
                        .arg(height)
                        .arg(kMaxCutOutPixels)
                        .arg(kMaxCutOutSide));

    // A null image here means the allocation failed.
    QImage out(int(width), int(height), QImage::Format_RGB32);
    if (out.isNull())
        throw Error(QString("Not enough memory for a crop of %1 x %2").arg(width).arg(height));
    // Only the clipped source is drawn, so the part of r outside the picture stays black.
    out.fill(Qt::black);
    const QRect source = clipped(r, displayed);
    if (!source.isEmpty()) {
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(
            QPoint(int(source.left() - std::int64_t(r.left)), int(source.top() - std::int64_t(r.top))),
            displayed, source);
    }
    return out;
}

QPoint centredIn(QSize panel, QSize image) {
    // Example: a 320 x 240 panel and a 400 x 200 image give (-40, 20).
    return QPoint((panel.width() - image.width()) / 2, (panel.height() - image.height()) / 2);
}

} // namespace kelumo::crop

/*
 * Makes a view-sized QImage::Format_RGB32 from one mapped GStreamer frame with libyuv.
 * previewImage() checks the format and sizes, allocates the output, then picks a path: packed422()
 * scales rows as bytes, splits them to I422, converts and then scales across; planar420() scales
 * the three planes and then converts; BGRx is scaled directly. matrixOf() picks the YUV table from
 * the frame's colorimetry. PreviewScratch buffers only grow and are reused from frame to frame, so
 * one scratch must serve one thread at a time.
 */
#include "engine/previewimage.h"

#include <libyuv.h>

namespace kelumo {

namespace {

// libyuv's "ARGB" is B, G, R, A in memory: QImage::Format_RGB32 on little-endian machines only.
constexpr bool kLittleEndian = G_BYTE_ORDER == G_LITTLE_ENDIAN;

// BT.709 and BT.2020 get their own tables, and any other matrix falls back to BT.601. Full range
// (0–255) picks the full-range variant, which for BT.601 is libyuv's JPEG table.
const libyuv::YuvConstants* matrixOf(const GstVideoInfo& info) {
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (info.colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

// Grows only and never clears, so a smaller frame after a larger one reuses the memory; callers
// write every byte they later read.
uint8_t* sized(std::vector<uint8_t>& v, size_t size) {
    if (v.size() < size)
        v.resize(size);
    return v.data();
}

// A component's plane (planar formats; component order, so YV12 reads as I420).
const uint8_t* comp(const GstVideoFrame& frame, int c) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
}

// The pixels of a packed format from their first byte (not from a component inside them).
const uint8_t* packed(const GstVideoFrame& frame) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
}

int stride(const GstVideoFrame& frame, int c) {
    return GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
}

// Packed 4:2:2 (YUY2, UYVY): the rows scaled vertically as bytes first (every byte column is one
// channel), so only the view's rows are split and converted, then scaled across.
void packed422(const GstVideoFrame& frame, bool uyvy, QImage& out, PreviewScratch& s) {
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int w = out.width(), h = out.height();
    // Chroma width rounds up: a 641-pixel row has 321 macropixels of 4 bytes (Y0 U Y1 V), so 1284
    // bytes.
    const int chromaWidth = (width + 1) / 2, rowBytes = chromaWidth * 4;
    const uint8_t* rows = packed(frame);
    int rowStride = stride(frame, 0);
    // Only the height changes, so byte columns never mix and each keeps its channel; for example,
    // 480 rows for a 240-row view halves the rows that are split and converted.
    if (height != h) {
        uint8_t* scaled = sized(s.rows, size_t(rowBytes) * h);
        libyuv::ScalePlane(rows, rowStride, rowBytes, height, scaled, rowBytes, rowBytes, h,
                           libyuv::kFilterBilinear);
        rows = scaled;
        rowStride = rowBytes;
    }
    uint8_t* y = sized(s.y, size_t(width) * h);
    uint8_t* u = sized(s.u, size_t(chromaWidth) * h);
    uint8_t* v = sized(s.v, size_t(chromaWidth) * h);
    (uyvy ? libyuv::UYVYToI422 : libyuv::YUY2ToI422)(rows, rowStride, y, width, u, chromaWidth, v,
                                                     chromaWidth, width, h);
    // Horizontal scaling needs a full-width ARGB buffer first; when the widths already match, the
    // conversion writes straight into the image.
    const bool across = width != w;
    uint8_t* argb = across ? sized(s.argb, size_t(width) * 4 * h) : out.bits();
    const int argbStride = across ? width * 4 : int(out.bytesPerLine());
    libyuv::I422ToARGBMatrix(y, width, u, chromaWidth, v, chromaWidth, argb, argbStride, matrixOf(frame.info),
                             width, h);
    if (across)
        libyuv::ARGBScale(argb, argbStride, width, h, out.bits(), int(out.bytesPerLine()), w, h,
                          libyuv::kFilterBilinear);
}

// Planar 4:2:0 (I420, YV12): scaled as planes, then converted at the view's size.
void planar420(const GstVideoFrame& frame, QImage& out, PreviewScratch& s) {
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int w = out.width(), h = out.height();
    const uint8_t *y = comp(frame, 0), *u = comp(frame, 1), *v = comp(frame, 2);
    int yStride = stride(frame, 0), uStride = stride(frame, 1), vStride = stride(frame, 2);
    if (width != w || height != h) {
        // Half sizes round up as I420 chroma does: a 321×241 view gives 161×121 chroma planes.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        uint8_t* sy = sized(s.y, size_t(w) * h);
        uint8_t* su = sized(s.u, size_t(cw) * ch);
        uint8_t* sv = sized(s.v, size_t(cw) * ch);
        libyuv::I420Scale(y, yStride, u, uStride, v, vStride, width, height, sy, w, su, cw, sv, cw, w, h,
                          libyuv::kFilterBilinear);
        y = sy, u = su, v = sv;
        // The scratch planes are tightly packed, so each stride is the plane's width.
        yStride = w, uStride = vStride = cw;
    }
    libyuv::I420ToARGBMatrix(y, yStride, u, uStride, v, vStride, out.bits(), int(out.bytesPerLine()),
                             matrixOf(frame.info), w, h);
}

} // namespace

bool previewImageTakes(GstVideoFormat format) {
    switch (format) {
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY:
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        // On big-endian machines every format is refused, so the caller has to convert the frame
        // some other way.
        return kLittleEndian;
    default:
        return false;
    }
}

QImage previewImage(const GstVideoFrame& frame, QSize view, PreviewScratch& scratch) {
    const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // Formats not taken, empty frames and empty views all give a null image and touch no scratch.
    if (!previewImageTakes(format) || width < 1 || height < 1 || view.width() < 1 || view.height() < 1)
        return {};
    QImage out(view, QImage::Format_RGB32);
    // The allocation can fail for a very large view; a null image is returned then instead of
    // writing through null bits.
    if (out.isNull())
        return {};
    switch (format) {
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY:
        packed422(frame, format == GST_VIDEO_FORMAT_UYVY, out, scratch);
        break;
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        planar420(frame, out, scratch);
        break;
    default: // BGRx: libyuv's ARGB
        // libyuv's ARGB matches BGRx byte for byte on little-endian machines; the x byte is
        // carried as alpha, which RGB32 ignores.
        libyuv::ARGBScale(packed(frame), stride(frame, 0), width, height, out.bits(), int(out.bytesPerLine()),
                          view.width(), view.height(), libyuv::kFilterBilinear);
        break;
    }
    return out;
}

} // namespace kelumo

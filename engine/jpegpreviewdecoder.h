#pragma once
// The preview's Motion JPEG decoder: a GStreamer element over libjpeg that decodes each frame at
// the smallest of libjpeg's DCT scales (M/8) whose picture still covers the view, straight into
// the view's pixel layout (BGRx as QImage::Format_RGB32), so a 4K camera shown in a 320x241 view
// costs an eighth-size decode instead of a full one. It lives inside the program: registered
// with GStreamer on first use, no plugin file to install.
//
//   element "kelumojpegpreviewdec", image/jpeg -> video/x-raw (BGRx on little-endian machines)
//   properties: view-width, view-height (the picture must cover them; changeable while playing),
//               frames-skipped (read only: frames that could not be decoded)
//
// A frame that fails to decode is skipped and counted, the first one per element is logged, and
// the preview goes on with the next frame.

namespace kelumo {

// The DCT scale, in eighths (1..8), at which a picture is decoded for a view: the smallest whose
// decoded size (rounded up, as libjpeg does) is at least the view's in both directions; 8 (full
// size) when even that is smaller than the view, or when a size is not positive.
int previewScaleEighths(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);

// Registers the element with GStreamer (once; GStreamer must be initialised). False when it
// cannot be registered.
bool registerJpegPreviewDecoder();

inline constexpr const char* kJpegPreviewDecoder = "kelumojpegpreviewdec";

} // namespace kelumo

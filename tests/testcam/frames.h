/* The test camera's pictures: a moving scene with sensor-like noise, rendered and (for Motion JPEG
 * and H.264) encoded once when a format starts, so that sending a frame costs a buffer reference. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

/* How many distinct frames a format of this size gets: a cycle of 30 up to 1280x720, fewer for
 * larger pictures (at least 8), so preparing them stays well under a second and their memory
 * bounded. */
guint kelumo_frames_count(gint width, gint height);

/* Renders `count` frames of one cycle in the format of `caps` (fixed: video/x-raw in any layout
 * videoconvert makes, image/jpeg as 4:2:2 at quality 85, or byte-stream H.264 whose first frame is
 * a key frame) and returns them as buffers without timestamps (free with g_ptr_array_unref()).
 * `camera` (1, 2, ...) picks the scene; `balance`, a videobalance whose brightness, contrast, hue
 * and saturation are applied to the picture (or NULL). NULL with *error set (free with g_free())
 * when an element is missing or the encoding fails. */
GPtrArray* kelumo_frames_prepare(const GstCaps* caps, guint count, guint camera, GstElement* balance,
                                 gchar** error);

G_END_DECLS

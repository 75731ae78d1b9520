/* Reading a camera's format listing, as `v4l2-ctl --list-formats-ext` prints it, into caps. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

/* The formats of a listing in both of v4l2-ctl's layouts: the newer "[0]: 'YUYV' (YUYV 4:2:2)" and
 * the older "Index : 0" / "Pixel Format: 'MJPG' (compressed)" / "Name : ..." block, each followed
 * by "Size: Discrete WxH" or "Size: Stepwise|Continuous WxH - WxH [with step X/Y]" and, under a
 * size, "Interval: Discrete 0.133s (7.500 fps)" or "Interval: Stepwise|Continuous 0.033s - 1.000s
 * [with step 0.000s] [(1.000-30.000 fps)]".
 *
 * One caps structure per format, size and interval line, in the listing's order: YUYV as
 * video/x-raw YUY2, MJPG/JPEG as image/jpeg, H264 as byte-stream video/x-h264, any other fourcc as
 * the raw format GStreamer names for it; fourccs with no such name are left out. A rate is the
 * fraction the figure in parentheses stands for (7.500 -> 15/2, 29.970 -> 30000/1001); a stepwise
 * size or rate becomes a range; a size with no interval has no framerate field.
 *
 * Returns NULL for a text it cannot read, with *error (if error is not NULL) set to a message that
 * names the line ("line 7: ..."), to be freed with g_free(). */
GstCaps* kelumo_listing_parse(const gchar* text, gchar** error);

/* The same for a file; the message then also names the file. */
GstCaps* kelumo_listing_load(const gchar* path, gchar** error);

/* The rate a "%.3f fps" figure stands for, as a reduced fraction. FALSE when the text is no such
 * figure or is zero. */
gboolean kelumo_listing_rate(const gchar* figure, gint* num, gint* den);

G_END_DECLS

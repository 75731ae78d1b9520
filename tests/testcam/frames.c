/* The test camera's pictures. See frames.h.
 *
 * The scene is what a webcam on a desk sees: a wall that brightens downwards, a bookshelf of
 * narrow spines, a person swaying from side to side and a ball bouncing across, all under sensor
 * noise that differs in every frame. The noise is what gives the frames a real camera's weight:
 * a 1920x1080 frame is about 200 KB as Motion JPEG at quality 85 in 4:2:2. One cycle of frames
 * moves the scene through a whole period, so the cycle loops without a jump. */
#include "frames.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <math.h>

/* Luma noise spread (a triangle distribution of about this width) and chroma noise spread. */
enum { LUMA_NOISE = 10, CHROMA_NOISE = 4 };

guint kelumo_frames_count(gint width, gint height) {
    const double pixels = (double)MAX(width, 1) * (double)MAX(height, 1);
    return (guint)CLAMP(30.0 * 1280.0 * 720.0 / pixels, 8.0, 30.0);
}

static inline guint32 next_random(guint32* state) {
    guint32 x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

/* A sum of two uniform bytes, centred on zero and scaled to `spread`. */
static inline gint noise(guint32* state, gint spread) {
    const guint32 r = next_random(state);
    return ((gint)(r & 0xff) + (gint)((r >> 8) & 0xff) - 255) * spread / 512;
}

static inline guint8 clamp_byte(gint v) {
    return v < 0 ? 0 : v > 255 ? 255 : (guint8)v;
}

/* The columns [x0, x1) of row y (centre y + 0.5) inside an ellipse; FALSE when the row misses it. */
static gboolean ellipse_span(double cx, double cy, double rx, double ry, gint y, gint width, gint* x0,
                             gint* x1) {
    const double dy = (y + 0.5 - cy) / ry;
    if (dy <= -1.0 || dy >= 1.0)
        return FALSE;
    const double half = rx * sqrt(1.0 - dy * dy);
    *x0 = MAX(0, (gint)(cx - half));
    *x1 = MIN(width, (gint)(cx + half));
    return *x0 < *x1;
}

typedef struct {
    double cx, cy, rx, ry;
    gint luma, u, v;
} Blob;

/* The shelf's spines: a tone and a colour each, fixed for the camera. */
static void spine_colour(guint spine, gint* luma, gint* u, gint* v) {
    guint32 h = spine * 2654435761u + 12345u;
    h ^= h >> 15;
    *luma = (gint)(h % 90) - 45;
    *u = 128 + (gint)((h >> 8) % 60) - 30;
    *v = 128 + (gint)((h >> 16) % 60) - 30;
}

/* Draws one plane of frame `index` of `count`: luma, or chroma U / V (`plane` 1 or 2) at
 * `xscale` of the luma's width. */
static void render_plane(guint8* data, gint stride, gint width, gint height, gint plane, guint index,
                         guint count, guint camera) {
    const gint full_width = plane == 0 ? width : width * 2;
    const double phase = (double)index / (double)count;
    const double angle = 2.0 * G_PI * phase;
    const double fw = full_width, fh = height;
    /* The ball runs right and back once per cycle, bouncing twice. */
    const double run = phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
    const Blob blobs[] = {
        /* body, head, ball: drawn in this order */
        {fw * (0.58 + 0.12 * sin(angle)), fh * 0.80, fw * 0.14, fh * 0.40, 60, 120, 118},
        {fw * (0.58 + 0.13 * sin(angle)), fh * 0.36, fw * 0.065, fh * 0.13, 175, 112, 150},
        {fw * (0.12 + 0.76 * run), fh * (0.70 - 0.45 * fabs(sin(2.0 * angle))), fh * 0.06, fh * 0.06, 150, 90,
         200},
    };
    const gint wall_top = camera <= 1 ? 100 : 35, wall_rise = camera <= 1 ? 70 : 30;
    const gint spines = 48;
    const gint shelf_end = width / 3;
    const double xs = plane == 0 ? 1.0 : 0.5; /* plane columns per picture column */
    guint32 state = 0x9e3779b9u ^ (index * 7919u + 1u) ^ ((guint32)plane << 24) ^ (camera << 28);
    gint spread = plane == 0 ? LUMA_NOISE : CHROMA_NOISE;
    gint16* row = g_new(gint16, width);

    for (gint y = 0; y < height; ++y) {
        const gint wall = plane == 0 ? wall_top + wall_rise * y / height : plane == 1 ? 122 : 134;
        for (gint x = 0; x < width; ++x)
            row[x] = (gint16)wall;
        /* Two shelf boards of spines in the left third. */
        const gboolean board = (y > height * 15 / 100 && y < height * 45 / 100) ||
                               (y > height * 55 / 100 && y < height * 88 / 100);
        if (board) {
            for (gint x = 0; x < shelf_end; ++x) {
                gint l, u, v;
                spine_colour((guint)(x * spines / MAX(shelf_end, 1)), &l, &u, &v);
                row[x] = (gint16)(plane == 0 ? wall + l : plane == 1 ? u : v);
            }
        }
        for (guint b = 0; b < G_N_ELEMENTS(blobs); ++b) {
            gint x0, x1;
            const Blob* o = &blobs[b];
            if (!ellipse_span(o->cx * xs, o->cy, o->rx * xs, o->ry, y, width, &x0, &x1))
                continue;
            const gint value = plane == 0 ? (camera <= 1 ? o->luma : o->luma / 2) : plane == 1 ? o->u : o->v;
            for (gint x = x0; x < x1; ++x)
                row[x] = (gint16)value;
        }
        guint8* out = data + (gsize)y * (gsize)stride;
        for (gint x = 0; x < width; ++x)
            out[x] = clamp_byte(row[x] + noise(&state, spread));
    }
    g_free(row);
}

static void render(GstVideoFrame* frame, guint index, guint count, guint camera) {
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); ++p)
        render_plane(GST_VIDEO_FRAME_PLANE_DATA(frame, p), GST_VIDEO_FRAME_PLANE_STRIDE(frame, p),
                     GST_VIDEO_FRAME_COMP_WIDTH(frame, p), GST_VIDEO_FRAME_COMP_HEIGHT(frame, p), (gint)p,
                     index, count, camera);
}

static GstFlowReturn take_sample(GstAppSink* sink, gpointer frames) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    g_ptr_array_add(frames, gst_buffer_ref(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GPtrArray* kelumo_frames_prepare(const GstCaps* caps, guint count, guint camera, GstElement* balance,
                                 gchar** error) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint width = 0, height = 0, num = 0, den = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0)
        num = 30, den = 1;
    if (width <= 0 || height <= 0) {
        *error = g_strdup("the test camera was given no picture size");
        return NULL;
    }
    const gboolean jpeg = gst_structure_has_name(s, "image/jpeg");
    const gboolean h264 = gst_structure_has_name(s, "video/x-h264");
    if (h264 && !gst_registry_check_feature_version(gst_registry_get(), "x264enc", 1, 0, 0)) {
        *error = g_strdup("H.264 needs the x264enc element, which is not installed.");
        return NULL;
    }

    /* Rendered in planar 4:2:2, which is what a webcam's JPEG holds; raw formats are converted. */
    GstCaps* raw;
    if (jpeg || h264) {
        raw = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, jpeg ? "Y42B" : "I420", "width",
                                  G_TYPE_INT, width, "height", G_TYPE_INT, height, NULL);
    } else {
        raw = gst_caps_copy(caps);
        gst_structure_remove_field(gst_caps_get_structure(raw, 0), "framerate");
    }
    const gchar* encoder = jpeg   ? " ! jpegenc quality=85"
                           : h264 ? " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
                                    "video/x-h264,stream-format=byte-stream,alignment=au"
                                  : "";
    gchar* line =
        g_strdup_printf("appsrc name=in format=time block=true max-buffers=2 ! videobalance name=balance ! "
                        "videoconvert ! capsfilter name=raw%s ! appsink name=out sync=false",
                        encoder);
    GError* err = NULL;
    GstElement* pipeline = gst_parse_launch(line, &err);
    g_free(line);
    if (!pipeline || err) {
        *error = g_strdup_printf("the test camera cannot make its pictures: %s", err ? err->message : "?");
        g_clear_error(&err);
        if (pipeline)
            gst_object_unref(pipeline);
        gst_caps_unref(raw);
        return NULL;
    }
    GstElement* filter = gst_bin_get_by_name(GST_BIN(pipeline), "raw");
    g_object_set(filter, "caps", raw, NULL);
    gst_object_unref(filter);
    gst_caps_unref(raw);

    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement* inner_balance = gst_bin_get_by_name(GST_BIN(pipeline), "balance");
    if (balance) {
        gdouble b, c, h, sat;
        g_object_get(balance, "brightness", &b, "contrast", &c, "hue", &h, "saturation", &sat, NULL);
        g_object_set(inner_balance, "brightness", b, "contrast", c, "hue", h, "saturation", sat, NULL);
    }
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_Y42B, width, height);
    info.fps_n = num;
    info.fps_d = den;
    GstCaps* render_caps = gst_video_info_to_caps(&info);
    g_object_set(in, "caps", render_caps, NULL);
    gst_caps_unref(render_caps);

    GPtrArray* frames = g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref);
    GstAppSinkCallbacks callbacks = {0};
    callbacks.new_sample = take_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, frames, NULL);

    gboolean ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    const GstClockTime duration = gst_util_uint64_scale(GST_SECOND, (guint64)den, (guint64)num);
    for (guint i = 0; i < count && ok; ++i) {
        GstBuffer* buffer = gst_buffer_new_allocate(NULL, info.size, NULL);
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            ok = FALSE;
            break;
        }
        render(&frame, i, count, camera);
        gst_video_frame_unmap(&frame);
        GST_BUFFER_PTS(buffer) = i * duration;
        GST_BUFFER_DURATION(buffer) = duration;
        ok = gst_app_src_push_buffer(GST_APP_SRC(in), buffer) == GST_FLOW_OK;
    }
    if (ok)
        gst_app_src_end_of_stream(GST_APP_SRC(in));

    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    if (!end || GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        GError* why = NULL;
        if (end)
            gst_message_parse_error(end, &why, NULL);
        *error = g_strdup_printf("the test camera cannot make its pictures: %s",
                                 why ? why->message : "no end of its pictures");
        g_clear_error(&why);
        ok = FALSE;
    }
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(inner_balance);
    gst_object_unref(pipeline);

    if (ok && frames->len != count) {
        *error = g_strdup_printf("the test camera made %u of its %u pictures", frames->len, count);
        ok = FALSE;
    }
    if (!ok) {
        if (!*error)
            *error = g_strdup("the test camera cannot make its pictures");
        g_ptr_array_unref(frames);
        return NULL;
    }
    return frames;
}

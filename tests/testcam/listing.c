/* Reading v4l2-ctl's format listing. See listing.h for what is understood. */
#include "listing.h"

#include <gst/video/video.h>

#include <stdlib.h>
#include <string.h>

typedef enum {
    LINE_IGNORED,
    LINE_INDEX,      /* older layout: a format's block starts */
    LINE_PIXEL,      /* older layout: its fourcc */
    LINE_FORMAT,     /* newer layout: index and fourcc on one line */
    LINE_SIZE,       /* Discrete WxH */
    LINE_SIZE_RANGE, /* Stepwise or Continuous WxH - WxH [with step X/Y] */
    LINE_RATE,       /* Discrete 0.033s [(30.000 fps)] */
    LINE_RATE_RANGE, /* Stepwise or Continuous 0.033s - 1.000s [with step Ns] [(1.000-30.000 fps)] */
} LineKind;

static const struct {
    LineKind kind;
    const gchar* pattern;
} kLines[] = {
    {LINE_IGNORED, "^$"},
    {LINE_IGNORED, "^ioctl: "},
    {LINE_IGNORED, "^Type\\s*: "},
    {LINE_IGNORED, "^Name\\s*: "},
    {LINE_INDEX, "^Index\\s*: \\d+$"},
    {LINE_PIXEL, "^Pixel Format\\s*: '(.{4})(?:-BE)?'(?: \\(.*\\))?$"},
    {LINE_FORMAT, "^\\[\\d+\\]: '(.{4})(?:-BE)?'(?: \\(.*\\))?$"},
    {LINE_SIZE, "^Size: Discrete (\\d+)x(\\d+)$"},
    {LINE_SIZE_RANGE,
     "^Size: (?:Stepwise|Continuous) (\\d+)x(\\d+) - (\\d+)x(\\d+)(?: with step (\\d+)/(\\d+))?$"},
    {LINE_RATE, "^Interval: Discrete (\\d+\\.\\d+)s(?: \\((\\d+\\.\\d+) fps\\))?$"},
    {LINE_RATE_RANGE, "^Interval: (?:Stepwise|Continuous) (\\d+\\.\\d+)s - (\\d+\\.\\d+)s"
                      "(?: with step \\d+\\.\\d+s)?(?: \\((\\d+\\.\\d+)-(\\d+\\.\\d+) fps\\))?$"},
};

/* A decimal figure "7.500" as value / scale, scale a power of ten. */
static gboolean parse_decimal(const gchar* text, gint64* value, gint64* scale) {
    *value = 0;
    *scale = 1;
    gboolean digits = FALSE, point = FALSE;
    for (const gchar* c = text; *c; ++c) {
        if (*c == '.' && !point) {
            point = TRUE;
        } else if (g_ascii_isdigit(*c) && *value < G_GINT64_CONSTANT(100000000000)) {
            digits = TRUE;
            *value = *value * 10 + (*c - '0');
            if (point)
                *scale *= 10;
        } else {
            return FALSE;
        }
    }
    return digits && *value > 0;
}

static gint64 gcd64(gint64 a, gint64 b) {
    while (b) {
        gint64 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static gboolean reduce(gint64 num, gint64 den, gint* out_num, gint* out_den) {
    gint64 g = gcd64(num, den);
    num /= g;
    den /= g;
    if (num <= 0 || den <= 0 || num > G_MAXINT || den > G_MAXINT)
        return FALSE;
    *out_num = (gint)num;
    *out_den = (gint)den;
    return TRUE;
}

gboolean kelumo_listing_rate(const gchar* figure, gint* num, gint* den) {
    gint64 value, scale;
    if (!figure || !parse_decimal(figure, &value, &scale))
        return FALSE;
    /* The NTSC family (29.970, 59.940, 23.976) is k*1000/1001 rounded to the printed digits. */
    if (value % scale != 0) {
        gint64 k = (value * 1001 + 500 * scale) / (1000 * scale);
        gint64 diff = value * 1001 - k * 1000 * scale;
        if (k > 0 && 2 * llabs(diff) <= 1001)
            return reduce(k * 1000, 1001, num, den);
    }
    return reduce(value, scale, num, den);
}

/* The rate of an interval printed in seconds ("0.033"): a whole number of frames per second when
 * its interval prints the same, else the exact inverse. */
static gboolean rate_of_interval(const gchar* seconds, gint* num, gint* den) {
    gint64 value, scale;
    if (!parse_decimal(seconds, &value, &scale))
        return FALSE;
    gint64 r = (scale + value / 2) / value;
    if (r > 0 && 2 * llabs(value * r - scale) <= r)
        return reduce(r, 1, num, den);
    return reduce(scale, value, num, den);
}

/* The structure a fourcc's formats start from; NULL when GStreamer has no name for it. */
static GstStructure* format_structure(const gchar* fourcc) {
    if (!strcmp(fourcc, "MJPG") || !strcmp(fourcc, "JPEG"))
        return gst_structure_new_empty("image/jpeg");
    if (!strcmp(fourcc, "H264"))
        return gst_structure_new("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                 G_TYPE_STRING, "au", NULL);
    /* V4L2 spellings that differ from GStreamer's own fourccs. */
    static const struct {
        const gchar *v4l2, *name;
    } kNames[] = {{"YUYV", "YUY2"}, {"YU12", "I420"},  {"RGB3", "RGB"},
                  {"BGR3", "BGR"},  {"GREY", "GRAY8"}, {"Y16 ", "GRAY16_LE"}};
    const gchar* name = NULL;
    for (guint i = 0; i < G_N_ELEMENTS(kNames) && !name; ++i)
        if (!strcmp(fourcc, kNames[i].v4l2))
            name = kNames[i].name;
    if (!name) {
        GstVideoFormat f =
            gst_video_format_from_fourcc(GST_MAKE_FOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]));
        if (f == GST_VIDEO_FORMAT_UNKNOWN)
            return NULL;
        name = gst_video_format_to_string(f);
    }
    return gst_structure_new("video/x-raw", "format", G_TYPE_STRING, name, NULL);
}

typedef struct {
    GstCaps* caps;
    gboolean in_format;   /* a format's block has started */
    GstStructure* format; /* its structure; NULL for a block without a usable fourcc yet */
    GstStructure* size;   /* the current size under it, NULL before one */
    gboolean size_has_rate;
} State;

/* A size listed without any interval is still a format, just one without a known rate. */
static void end_size(State* st) {
    if (st->size && st->format && !st->size_has_rate)
        gst_caps_append_structure(st->caps, gst_structure_copy(st->size));
    g_clear_pointer(&st->size, gst_structure_free);
    st->size_has_rate = FALSE;
}

static void end_format(State* st) {
    end_size(st);
    g_clear_pointer(&st->format, gst_structure_free);
    st->in_format = FALSE;
}

static void set_dimension(GstStructure* s, const gchar* field, gint min, gint max, gint step) {
    if (min == max) {
        gst_structure_set(s, field, G_TYPE_INT, min, NULL);
        return;
    }
    GValue range = G_VALUE_INIT;
    g_value_init(&range, GST_TYPE_INT_RANGE);
    /* GStreamer wants both ends on the step; a camera whose ends are not is taken as any size. */
    if (step < 1 || min % step || max % step)
        step = 1;
    gst_value_set_int_range_step(&range, min, max, step);
    gst_structure_take_value(s, field, &range);
}

static gint fetch_int(GMatchInfo* m, gint group) {
    gchar* text = g_match_info_fetch(m, group);
    gint64 v = text && *text ? g_ascii_strtoll(text, NULL, 10) : 0;
    g_free(text);
    return (gint)CLAMP(v, 0, G_MAXINT);
}

/* Handles one recognised line; returns an error text (owned by the caller) or NULL. */
static gchar* take_line(State* st, LineKind kind, GMatchInfo* m) {
    switch (kind) {
    case LINE_IGNORED:
        return NULL;
    case LINE_INDEX:
        end_format(st);
        st->in_format = TRUE;
        return NULL;
    case LINE_PIXEL:
    case LINE_FORMAT: {
        if (kind == LINE_FORMAT || st->format || st->size)
            end_format(st);
        st->in_format = TRUE;
        gchar* fourcc = g_match_info_fetch(m, 1);
        st->format = format_structure(fourcc);
        g_free(fourcc);
        return NULL;
    }
    case LINE_SIZE:
    case LINE_SIZE_RANGE: {
        if (!st->in_format)
            return g_strdup("a size before any pixel format");
        end_size(st);
        gint w = fetch_int(m, 1), h = fetch_int(m, 2);
        gint w2 = w, h2 = h, sw = 1, sh = 1;
        if (kind == LINE_SIZE_RANGE) {
            w2 = fetch_int(m, 3);
            h2 = fetch_int(m, 4);
            gchar* step = g_match_info_fetch(m, 5);
            if (step && *step) {
                sw = fetch_int(m, 5);
                sh = fetch_int(m, 6);
            }
            g_free(step);
        }
        if (w <= 0 || h <= 0 || w2 < w || h2 < h)
            return g_strdup("not a size a camera can send");
        /* Sizes of a fourcc that is left out are still read, so a mistake in them is found. */
        st->size = st->format ? gst_structure_copy(st->format) : gst_structure_new_empty("unused");
        set_dimension(st->size, "width", w, w2, sw);
        set_dimension(st->size, "height", h, h2, sh);
        return NULL;
    }
    case LINE_RATE:
    case LINE_RATE_RANGE: {
        if (!st->size)
            return g_strdup("an interval before any size");
        gint n1, d1, n2, d2;
        gchar *a = g_match_info_fetch(m, 1), *b = g_match_info_fetch(m, 2);
        gboolean ok;
        if (kind == LINE_RATE) {
            ok = *b ? kelumo_listing_rate(b, &n1, &d1) : rate_of_interval(a, &n1, &d1);
            n2 = n1, d2 = d1;
        } else {
            gchar *lo = g_match_info_fetch(m, 3), *hi = g_match_info_fetch(m, 4);
            /* The slowest rate belongs to the longest interval. */
            ok = lo && *lo ? kelumo_listing_rate(lo, &n1, &d1) && kelumo_listing_rate(hi, &n2, &d2)
                           : rate_of_interval(b, &n1, &d1) && rate_of_interval(a, &n2, &d2);
            g_free(lo);
            g_free(hi);
        }
        g_free(a);
        g_free(b);
        if (!ok)
            return g_strdup("not an interval a camera can use");
        if (gst_util_fraction_compare(n1, d1, n2, d2) > 0)
            return g_strdup("the interval's range runs backwards");
        st->size_has_rate = TRUE;
        if (!st->format)
            return NULL;
        GstStructure* s = gst_structure_copy(st->size);
        if (gst_util_fraction_compare(n1, d1, n2, d2) == 0)
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION, n1, d1, NULL);
        else
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION_RANGE, n1, d1, n2, d2, NULL);
        gst_caps_append_structure(st->caps, s);
        return NULL;
    }
    }
    return NULL;
}

GstCaps* kelumo_listing_parse(const gchar* text, gchar** error) {
    GRegex* patterns[G_N_ELEMENTS(kLines)];
    for (guint i = 0; i < G_N_ELEMENTS(kLines); ++i)
        patterns[i] = g_regex_new(kLines[i].pattern, 0, 0, NULL);

    State st = {gst_caps_new_empty(), FALSE, NULL, NULL, FALSE};
    gchar* problem = NULL;
    gchar** lines = g_strsplit(text ? text : "", "\n", -1);
    guint number = 0;
    for (gchar** line = lines; *line && !problem; ++line) {
        ++number;
        gchar* stripped = g_strstrip(*line); /* also drops a CR of CR LF */
        gboolean known = FALSE;
        for (guint i = 0; i < G_N_ELEMENTS(kLines) && !known && !problem; ++i) {
            GMatchInfo* m = NULL;
            if (g_regex_match(patterns[i], stripped, 0, &m)) {
                known = TRUE;
                gchar* why = take_line(&st, kLines[i].kind, m);
                if (why)
                    problem = g_strdup_printf("line %u: %s: \"%s\"", number, why, stripped);
                g_free(why);
            }
            g_match_info_free(m);
        }
        if (!known && !problem)
            problem = g_strdup_printf("line %u: not a line of a format listing: \"%s\"", number, stripped);
    }
    end_format(&st);
    g_strfreev(lines);
    for (guint i = 0; i < G_N_ELEMENTS(kLines); ++i)
        g_regex_unref(patterns[i]);

    if (problem) {
        gst_caps_unref(st.caps);
        if (error)
            *error = problem;
        else
            g_free(problem);
        return NULL;
    }
    return st.caps;
}

GstCaps* kelumo_listing_load(const gchar* path, gchar** error) {
    gchar* text = NULL;
    GError* err = NULL;
    if (!g_file_get_contents(path, &text, NULL, &err)) {
        if (error)
            *error = g_strdup_printf("%s: %s", path, err->message);
        g_error_free(err);
        return NULL;
    }
    gchar* why = NULL;
    GstCaps* caps = kelumo_listing_parse(text, &why);
    g_free(text);
    if (!caps) {
        if (error)
            *error = g_strdup_printf("%s, %s", path, why);
        g_free(why);
    }
    return caps;
}

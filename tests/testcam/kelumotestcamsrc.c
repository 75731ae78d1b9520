/* The test camera's elements.
 *
 * kelumotestcamsrc: a live source that sends what a USB camera sends. When a format starts it
 * renders a cycle of distinct frames of a moving scene with sensor noise (frames.h) in that format,
 * encoding them once for Motion JPEG or H.264, and then sends them round and round with fresh
 * timestamps at the format's rate: a frame costs a buffer reference, not a render or an encode.
 * Caps queries are answered with every format the camera offers; of those downstream takes, raw
 * is preferred, then JPEG, then H.264. A size, rate or kind change renegotiates, also live.
 * Its picture controls are a videobalance's (brightness, contrast, hue, saturation), applied when
 * the frames are made: a change makes them again before the next frame.
 *
 * KELUMO_TESTCAM_FORMATS=<file>: the formats come from a `v4l2-ctl --list-formats-ext` listing
 * (listing.h) instead of the built-in grid, and are exactly those at exactly those rates. H.264 is
 * produced with x264enc; where it is missing, choosing H.264 fails with an error. A listing that
 * cannot be read makes opening the camera fail with an error naming the file and line.
 * KELUMO_TESTCAM_FORMATS_<n> (n >= 2) does the same for camera n alone (see gstkelumotestcam.c).
 *
 * KELUMO_TESTCAM_FAIL_AFTER=N (N > 0), read when the element is created, or the fail-after property:
 * after N frames the element posts a RESOURCE/READ error and its stream stops with GST_FLOW_ERROR,
 * like an unplugged V4L2 camera; from then on it refuses to open again. The same happens when the
 * plug knob (plug.c) says the camera was unplugged, and opening fails while it stays unplugged.
 *
 * KELUMO_TESTCAM_STOP_STALL_MS=N, read as the element stops: stopping takes N ms, as with a driver
 * that hangs while it stops streaming.
 *
 * KELUMO_TESTCAM_CORRUPT_FRAME=N (N > 0), read when the element is created: the Nth frame it sends
 * (counted over its life), when it is Motion JPEG, is damaged so that no decoder takes it, as a
 * glitch on the USB line would leave it.
 *
 * kelumotestmicsrc: a quiet live sine from audiotestsrc; KELUMO_TESTMIC_FAIL=1 makes it refuse to start. */
#include "frames.h"
#include "kelumotestcam.h"
#include "listing.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/colorbalance.h>

#include <string.h>

static const struct { gint width, height; } kSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
static const gint kRates[] = {30, 15};

static GstStructure* format_structure(gboolean jpeg, gint width, gint height, gint fps) {
    GstStructure* s = jpeg ? gst_structure_new_empty("image/jpeg")
                           : gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "YUY2", NULL);
    gst_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                      GST_TYPE_FRACTION, fps, 1, NULL);
    return s;
}

static GstCaps* grid(gboolean raw, gboolean jpeg) {
    GstCaps* caps = gst_caps_new_empty();
    for (int kind = 0; kind < 2; ++kind) {
        if ((kind == 0 && !raw) || (kind == 1 && !jpeg))
            continue;
        for (guint i = 0; i < G_N_ELEMENTS(kSizes); ++i)
            for (guint j = 0; j < G_N_ELEMENTS(kRates); ++j)
                gst_caps_append_structure(
                    caps, format_structure(kind, kSizes[i].width, kSizes[i].height, kRates[j]));
    }
    return caps;
}

GstCaps* kelumo_testcam_caps(void) {
    return grid(TRUE, TRUE);
}

gchar* kelumo_testcam_name(guint number) {
    return number <= 1 ? g_strdup(KELUMO_TESTCAM_DISPLAY_NAME)
                       : g_strdup_printf("%s %u", KELUMO_TESTCAM_DISPLAY_NAME, number);
}

/* The listing camera `number` replays, or NULL for the built-in grid. */
static const gchar* listing_path(guint number) {
    gchar* own = g_strdup_printf("KELUMO_TESTCAM_FORMATS_%u", number);
    const gchar* path = number >= 2 && g_getenv(own) ? g_getenv(own) : g_getenv("KELUMO_TESTCAM_FORMATS");
    g_free(own);
    return path && *path ? path : NULL;
}

GstCaps* kelumo_testcam_formats(guint number, gchar** error) {
    const gchar* path = listing_path(number);
    return path ? kelumo_listing_load(path, error) : kelumo_testcam_caps();
}

GstCaps* kelumo_testmic_caps(void) {
    return gst_caps_from_string("audio/x-raw, format=S16LE, layout=interleaved, rate={ 44100, 48000 }, "
                                "channels=[ 1, 2 ]");
}

/* ---- the camera ---- */

typedef struct {
    GstPushSrc parent;
    GstElement* balance; /* keeps the picture controls' values; in no pipeline of its own */
    guint number;        /* 1 for the first camera */
    GstCaps* caps;       /* every format offered; under the object lock */
    GstCaps* preferred;  /* the same, in the order an unconstrained downstream gets them */
    gchar* problem;      /* why the formats could not be read, or NULL */
    gint fail_after;     /* 0: never; read by the streaming thread */
    gint corrupt_frame;  /* 0: none; read by the streaming thread */
    guint64 frames;      /* streaming thread only; counts over the element's whole life */
    gint failed;         /* set once the camera has been "unplugged" */
    gint stale;          /* the picture controls changed: the frames are prepared again */
    /* Streaming thread only: the format being sent, its frames and where the cycle stands. */
    GstCaps* current;
    GPtrArray* cycle;
    guint next;
    GstClockTime duration, timestamp;
} KelumoTestcamSrc;

typedef struct {
    GstPushSrcClass parent_class;
} KelumoTestcamSrcClass;

enum { PROP_0, PROP_FAIL_AFTER, PROP_CAMERA_NUMBER };

static void color_balance_init(GstColorBalanceInterface* iface);
G_DEFINE_TYPE_WITH_CODE(KelumoTestcamSrc, kelumo_testcam_src, GST_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_COLOR_BALANCE, color_balance_init))
#define TESTCAM(obj) ((KelumoTestcamSrc*)(obj))

static GstStaticPadTemplate camera_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; image/jpeg; video/x-h264"));

/* The channels are videobalance's own objects, so they pass through unchanged both ways. */
static const GList* balance_list_channels(GstColorBalance* cb) {
    GstElement* balance = TESTCAM(cb)->balance;
    return balance ? gst_color_balance_list_channels(GST_COLOR_BALANCE(balance)) : NULL;
}

static void balance_set_value(GstColorBalance* cb, GstColorBalanceChannel* channel, gint value) {
    if (TESTCAM(cb)->balance)
        gst_color_balance_set_value(GST_COLOR_BALANCE(TESTCAM(cb)->balance), channel, value);
}

static gint balance_get_value(GstColorBalance* cb, GstColorBalanceChannel* channel) {
    GstElement* balance = TESTCAM(cb)->balance;
    return balance ? gst_color_balance_get_value(GST_COLOR_BALANCE(balance), channel) : 0;
}

/* It stands in for a camera's own picture controls. */
static GstColorBalanceType balance_get_type(GstColorBalance* cb) {
    (void)cb;
    return GST_COLOR_BALANCE_HARDWARE;
}

static void color_balance_init(GstColorBalanceInterface* iface) {
    iface->list_channels = balance_list_channels;
    iface->set_value = balance_set_value;
    iface->get_value = balance_get_value;
    iface->get_balance_type = balance_get_type;
}

static void inner_value_changed(GstColorBalance* inner, GstColorBalanceChannel* channel, gint value,
                                gpointer self) {
    (void)inner;
    g_atomic_int_set(&TESTCAM(self)->stale, TRUE); /* the next frame shows the change */
    gst_color_balance_value_changed(GST_COLOR_BALANCE(self), channel, value);
}

static GstCaps* offered(KelumoTestcamSrc* self, gboolean preferred) {
    GST_OBJECT_LOCK(self);
    GstCaps* caps = gst_caps_ref(preferred ? self->preferred : self->caps);
    GST_OBJECT_UNLOCK(self);
    return caps;
}

/* Loads the formats of camera `number`; only while the element is not streaming. */
static void load_formats(KelumoTestcamSrc* self, guint number) {
    gchar* problem = NULL;
    GstCaps* caps = kelumo_testcam_formats(number, &problem);
    if (!caps) {
        g_warning("kelumotestcamsrc: %s", problem);
        caps = gst_caps_new_empty();
    }
    GstCaps* preferred;
    if (listing_path(number)) {
        preferred = gst_caps_ref(caps);
    } else {
        /* The built-in grid, but 640x480 at 30 first: what an unconstrained downstream gets. */
        preferred = gst_caps_new_empty();
        gst_caps_append_structure(preferred, format_structure(FALSE, 640, 480, 30));
        preferred = gst_caps_merge(preferred, gst_caps_ref(caps));
    }
    GST_OBJECT_LOCK(self);
    gst_caps_replace(&self->caps, caps);
    gst_caps_replace(&self->preferred, preferred);
    g_free(self->problem);
    self->problem = problem;
    self->number = number;
    GST_OBJECT_UNLOCK(self);
    gst_caps_unref(caps);
    gst_caps_unref(preferred);
}

static GstCaps* camera_get_caps(GstBaseSrc* src, GstCaps* filter) {
    GstCaps* caps = offered(TESTCAM(src), FALSE);
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

/* Raw is preferred, then JPEG, then H.264, as with a webcam that offers them all; within a kind
 * the first format downstream takes, in the camera's order. */
static gboolean camera_negotiate(GstBaseSrc* src) {
    KelumoTestcamSrc* self = TESTCAM(src);
    GstCaps* all = offered(self, TRUE);
    GstCaps* wanted = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(src), all);
    gst_caps_unref(all);
    static const gchar* const kinds[] = {"video/x-raw", "image/jpeg", "video/x-h264"};
    GstCaps* chosen = NULL;
    for (guint k = 0; k < G_N_ELEMENTS(kinds) && !chosen; ++k)
        for (guint i = 0; i < gst_caps_get_size(wanted) && !chosen; ++i)
            if (gst_structure_has_name(gst_caps_get_structure(wanted, i), kinds[k]))
                chosen = gst_caps_copy_nth(wanted, i);
    gst_caps_unref(wanted);
    if (!chosen)
        return FALSE;
    chosen = gst_caps_fixate(chosen);
    const gboolean ok = gst_base_src_set_caps(src, chosen);
    gst_caps_unref(chosen);
    return ok;
}

/* Renders (and encodes) the frames of the format being sent. */
static gboolean prepare(KelumoTestcamSrc* self) {
    const GstStructure* s = gst_caps_get_structure(self->current, 0);
    gint width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    g_atomic_int_set(&self->stale, FALSE);
    gchar* problem = NULL;
    GPtrArray* cycle = kelumo_frames_prepare(self->current, kelumo_frames_count(width, height), self->number,
                                             self->balance, &problem);
    if (!cycle) {
        const gboolean missing =
            gst_structure_has_name(s, "video/x-h264") && problem && g_str_has_prefix(problem, "H.264 needs");
        if (missing)
            GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("%s", problem), (NULL));
        else
            GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", problem), (NULL));
        g_free(problem);
        return FALSE;
    }
    if (self->cycle)
        g_ptr_array_unref(self->cycle);
    self->cycle = cycle;
    self->next = 0;
    return TRUE;
}

static gboolean camera_set_caps(GstBaseSrc* src, GstCaps* caps) {
    KelumoTestcamSrc* self = TESTCAM(src);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint num = 0, den = 1;
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0)
        num = 30, den = 1; /* a listed size without a rate */
    gst_caps_replace(&self->current, caps);
    self->duration = gst_util_uint64_scale(GST_SECOND, (guint64)den, (guint64)num);
    return prepare(self);
}

static gboolean camera_start(GstBaseSrc* src) {
    KelumoTestcamSrc* self = TESTCAM(src);
    self->timestamp = GST_CLOCK_TIME_NONE;
    return TRUE;
}

static gint env_count(const gchar* name);

static gboolean camera_stop(GstBaseSrc* src) {
    KelumoTestcamSrc* self = TESTCAM(src);
    const gint stall = env_count("KELUMO_TESTCAM_STOP_STALL_MS");
    if (stall > 0)
        g_usleep((gulong)stall * 1000);
    if (self->cycle)
        g_ptr_array_unref(self->cycle);
    self->cycle = NULL;
    gst_caps_replace(&self->current, NULL);
    return TRUE;
}

/* Live: each frame goes out when the clock reaches its timestamp. */
static void camera_get_times(GstBaseSrc* src, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
    (void)src;
    *start = GST_BUFFER_PTS(buffer);
    *end = GST_CLOCK_TIME_IS_VALID(*start) && GST_BUFFER_DURATION_IS_VALID(buffer)
               ? *start + GST_BUFFER_DURATION(buffer)
               : GST_CLOCK_TIME_NONE;
}

static gboolean camera_query(GstBaseSrc* src, GstQuery* query) {
    KelumoTestcamSrc* self = TESTCAM(src);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && GST_CLOCK_TIME_IS_VALID(self->duration) &&
        self->duration > 0) {
        gst_query_set_latency(query, TRUE, self->duration, self->duration); /* one frame, as a camera */
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(kelumo_testcam_src_parent_class)->query(src, query);
}

/* The running time now, or NONE without a clock. */
static GstClockTime running_time(KelumoTestcamSrc* self) {
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock), base = gst_element_get_base_time(GST_ELEMENT(self));
    gst_object_unref(clock);
    return now > base ? now - base : 0;
}

/* A copy of a JPEG frame that no decoder takes: its start-of-image marker is gone. */
static GstBuffer* damaged(GstBuffer* frame) {
    GstBuffer* copy = gst_buffer_copy_deep(frame);
    GstMapInfo map;
    if (gst_buffer_map(copy, &map, GST_MAP_WRITE)) {
        memset(map.data, 0, MIN(map.size, (gsize)16));
        gst_buffer_unmap(copy, &map);
    }
    return copy;
}

static GstFlowReturn camera_create(GstPushSrc* src, GstBuffer** out) {
    KelumoTestcamSrc* self = TESTCAM(src);
    const gint limit = g_atomic_int_get(&self->fail_after);
    const guint64 number = ++self->frames;
    const gboolean pulled = !kelumo_testcam_plugged(self->number);
    if (pulled || (limit > 0 && number > (guint64)limit)) {
        if (g_atomic_int_compare_and_exchange(&self->failed, FALSE, TRUE))
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Kelumo Test Camera was unplugged."),
                              ("failing on request after %d frames", limit));
        return GST_FLOW_ERROR;
    }
    if (!self->cycle || g_atomic_int_get(&self->stale))
        if (!self->current || !prepare(self))
            return GST_FLOW_NOT_NEGOTIATED;

    /* A camera stamps a frame when it is taken: after a pause (preparing the frames, a format
     * change) the stamps go on from now rather than catching up in a burst. */
    const GstClockTime now = running_time(self);
    if (!GST_CLOCK_TIME_IS_VALID(self->timestamp))
        self->timestamp = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
    else if (GST_CLOCK_TIME_IS_VALID(now) && self->timestamp + self->duration < now)
        self->timestamp += (now - self->timestamp) / self->duration * self->duration; /* frames missed */

    GstBuffer* frame = g_ptr_array_index(self->cycle, self->next);
    const gint corrupt = g_atomic_int_get(&self->corrupt_frame);
    const gboolean jpeg = gst_structure_has_name(gst_caps_get_structure(self->current, 0), "image/jpeg");
    GstBuffer* buffer =
        corrupt > 0 && number == (guint64)corrupt && jpeg ? damaged(frame) : gst_buffer_copy(frame);
    GST_BUFFER_PTS(buffer) = self->timestamp;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = self->duration;
    GST_BUFFER_OFFSET(buffer) = number - 1;
    GST_BUFFER_OFFSET_END(buffer) = number;
    self->timestamp += self->duration;
    self->next = (self->next + 1) % self->cycle->len;
    *out = buffer;
    return GST_FLOW_OK;
}

static GstStateChangeReturn camera_change_state(GstElement* element, GstStateChange transition) {
    KelumoTestcamSrc* self = TESTCAM(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        GST_OBJECT_LOCK(self);
        gchar* problem = g_strdup(self->problem);
        GST_OBJECT_UNLOCK(self);
        if (problem) {
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", problem), (NULL));
            g_free(problem);
            return GST_STATE_CHANGE_FAILURE;
        }
        if (g_atomic_int_get(&self->failed) || !kelumo_testcam_plugged(self->number)) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Kelumo Test Camera is not connected."), (NULL));
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    return GST_ELEMENT_CLASS(kelumo_testcam_src_parent_class)->change_state(element, transition);
}

static void camera_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    if (id == PROP_FAIL_AFTER)
        g_atomic_int_set(&TESTCAM(object)->fail_after, (gint)g_value_get_uint(value));
    else if (id == PROP_CAMERA_NUMBER)
        load_formats(TESTCAM(object), g_value_get_uint(value));
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void camera_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    if (id == PROP_FAIL_AFTER)
        g_value_set_uint(value, (guint)g_atomic_int_get(&TESTCAM(object)->fail_after));
    else if (id == PROP_CAMERA_NUMBER)
        g_value_set_uint(value, TESTCAM(object)->number);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void camera_finalize(GObject* object) {
    KelumoTestcamSrc* self = TESTCAM(object);
    gst_caps_replace(&self->caps, NULL);
    gst_caps_replace(&self->preferred, NULL);
    gst_caps_replace(&self->current, NULL);
    if (self->cycle)
        g_ptr_array_unref(self->cycle);
    if (self->balance) {
        g_signal_handlers_disconnect_by_data(self->balance, self);
        gst_object_unref(self->balance);
    }
    g_free(self->problem);
    G_OBJECT_CLASS(kelumo_testcam_src_parent_class)->finalize(object);
}

static void kelumo_testcam_src_class_init(KelumoTestcamSrcClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
    object_class->set_property = camera_set_property;
    object_class->get_property = camera_get_property;
    g_object_class_install_property(
        object_class, PROP_FAIL_AFTER,
        g_param_spec_uint("fail-after", "Fail after",
                          "Number of frames after which the camera acts unplugged (0: never); "
                          "defaults to KELUMO_TESTCAM_FAIL_AFTER",
                          0, G_MAXINT, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_CAMERA_NUMBER,
        g_param_spec_uint("camera-number", "Camera number",
                          "Which of the test cameras this is (1, 2, ...): its picture and formats", 1,
                          G_MAXINT, 1, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    object_class->finalize = camera_finalize;
    element_class->change_state = camera_change_state;
    base_class->get_caps = camera_get_caps;
    base_class->negotiate = camera_negotiate;
    base_class->set_caps = camera_set_caps;
    base_class->start = camera_start;
    base_class->stop = camera_stop;
    base_class->get_times = camera_get_times;
    base_class->query = camera_query;
    GST_PUSH_SRC_CLASS(klass)->create = camera_create;
    gst_element_class_add_static_pad_template(element_class, &camera_src_template);
    gst_element_class_set_static_metadata(element_class, KELUMO_TESTCAM_DISPLAY_NAME, "Source/Video",
                                          "Live moving picture with sensor noise, raw, JPEG or H.264, "
                                          "with picture controls",
                                          "Kelumo");
}

static gint env_count(const gchar* name) {
    const gchar* value = g_getenv(name);
    return value ? (gint)CLAMP(g_ascii_strtoll(value, NULL, 10), 0, G_MAXINT) : 0;
}

static void kelumo_testcam_src_init(KelumoTestcamSrc* self) {
    GstBaseSrc* base = GST_BASE_SRC(self);
    gst_base_src_set_live(base, TRUE);
    gst_base_src_set_format(base, GST_FORMAT_TIME);
    self->duration = GST_CLOCK_TIME_NONE;
    self->timestamp = GST_CLOCK_TIME_NONE;
    self->balance = gst_element_factory_make("videobalance", "balance");
    if (self->balance) {
        gst_object_ref_sink(self->balance);
        g_signal_connect(self->balance, "value-changed", G_CALLBACK(inner_value_changed), self);
    }
    load_formats(self, 1);
    self->fail_after = env_count("KELUMO_TESTCAM_FAIL_AFTER");
    self->corrupt_frame = env_count("KELUMO_TESTCAM_CORRUPT_FRAME");
}

/* ---- the microphone ---- */

typedef struct {
    GstBin parent;
} KelumoTestmicSrc;

typedef struct {
    GstBinClass parent_class;
} KelumoTestmicSrcClass;

G_DEFINE_TYPE(KelumoTestmicSrc, kelumo_testmic_src, GST_TYPE_BIN)

static GstStaticPadTemplate mic_src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format=S16LE, layout=interleaved, "
                                            "rate={ 44100, 48000 }, channels=[ 1, 2 ]"));

/* KELUMO_TESTMIC_FAIL=1, read at each start: the microphone is listed but refuses to open, like
 * one that another program holds. KELUMO_TESTMIC_STOP_STALL_MS=N, read as it stops: stopping takes
 * N ms, as with a driver that hangs. */
static GstStateChangeReturn mic_change_state(GstElement* element, GstStateChange transition) {
    const gint stall = env_count("KELUMO_TESTMIC_STOP_STALL_MS");
    if (transition == GST_STATE_CHANGE_READY_TO_NULL && stall > 0)
        g_usleep((gulong)stall * 1000);
    const gchar* fail = g_getenv("KELUMO_TESTMIC_FAIL");
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && fail && *fail && g_strcmp0(fail, "0") != 0) {
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("Kelumo Test Microphone is busy."), (NULL));
        return GST_STATE_CHANGE_FAILURE;
    }
    return GST_ELEMENT_CLASS(kelumo_testmic_src_parent_class)->change_state(element, transition);
}

static void kelumo_testmic_src_class_init(KelumoTestmicSrcClass* klass) {
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    element_class->change_state = mic_change_state;
    gst_element_class_add_static_pad_template(element_class, &mic_src_template);
    gst_element_class_set_static_metadata(element_class, KELUMO_TESTMIC_DISPLAY_NAME, "Source/Audio",
                                          "Live quiet sine tone", "Kelumo");
}

static void kelumo_testmic_src_init(KelumoTestmicSrc* self) {
    GstElement* tone = gst_element_factory_make("audiotestsrc", "tone");
    GstElement* filter = gst_element_factory_make("capsfilter", "formats");
    if (!tone || !filter) {
        g_critical("kelumotestmicsrc: audiotestsrc or capsfilter is missing");
        if (tone)
            gst_object_unref(gst_object_ref_sink(tone));
        if (filter)
            gst_object_unref(gst_object_ref_sink(filter));
        return;
    }
    g_object_set(tone, "is-live", TRUE, "wave", 0 /* sine */, "freq", 440.0, "volume", 0.05, NULL);
    GstCaps* caps = kelumo_testmic_caps();
    g_object_set(filter, "caps", caps, NULL);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(self), tone, filter, NULL);
    gst_element_link(tone, filter);
    GstPad* target = gst_element_get_static_pad(filter, "src");
    gst_element_add_pad(
        GST_ELEMENT(self),
        gst_ghost_pad_new_from_template(
            "src", target, gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src")));
    gst_object_unref(target);
}

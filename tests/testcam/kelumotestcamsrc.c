/* The test camera's elements.
 *
 * kelumotestcamsrc: videotestsrc (live, moving) ! videobalance ! videoconvert ! capsfilter (the raw
 * formats) [! jpegenc | x264enc] behind one ghost src pad. The ghost pad answers caps queries with
 * every format the camera offers, whatever it produces right now, so a downstream capsfilter links
 * and negotiates with any of them. Whether an encoder sits at the end is decided on READY->PAUSED
 * from what downstream accepts (raw is preferred, then JPEG, then H.264); so switching between raw
 * and a compressed kind takes a stop to READY or NULL, as with a real camera, while a size or rate
 * change within one kind also renegotiates live. videoconvert passes frames through untouched
 * unless a listed raw layout is one videobalance cannot work in.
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
 * kelumotestmicsrc: a quiet live sine from audiotestsrc; KELUMO_TESTMIC_FAIL=1 makes it refuse to start. */
#include "kelumotestcam.h"
#include "listing.h"

#include <gst/video/colorbalance.h>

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

typedef enum { OUTPUT_RAW, OUTPUT_JPEG, OUTPUT_H264 } Output;

typedef struct {
    GstBin parent;
    GstElement *source, *balance, *filter, *jpegenc, *h264enc;
    GstPad* srcpad;
    Output output;
    guint number;    /* 1 for the first camera */
    GstCaps* caps;   /* every format offered; under the object lock */
    gchar* problem;  /* why the formats could not be read, or NULL */
    gint fail_after; /* 0: never; read by the streaming thread */
    guint64 frames;  /* streaming thread only; counts over the element's whole life */
    gint failed;     /* set once the camera has been "unplugged" */
} KelumoTestcamSrc;

typedef struct {
    GstBinClass parent_class;
} KelumoTestcamSrcClass;

enum { PROP_0, PROP_FAIL_AFTER, PROP_CAMERA_NUMBER };

static void color_balance_init(GstColorBalanceInterface* iface);
G_DEFINE_TYPE_WITH_CODE(KelumoTestcamSrc, kelumo_testcam_src, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_COLOR_BALANCE, color_balance_init))
#define TESTCAM(obj) ((KelumoTestcamSrc*)(obj))

static GstStaticPadTemplate camera_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; image/jpeg; video/x-h264"));

/* The channels are videobalance's own objects, so they pass through unchanged both ways. */
static const GList* balance_list_channels(GstColorBalance* cb) {
    return gst_color_balance_list_channels(GST_COLOR_BALANCE(TESTCAM(cb)->balance));
}

static void balance_set_value(GstColorBalance* cb, GstColorBalanceChannel* channel, gint value) {
    gst_color_balance_set_value(GST_COLOR_BALANCE(TESTCAM(cb)->balance), channel, value);
}

static gint balance_get_value(GstColorBalance* cb, GstColorBalanceChannel* channel) {
    return gst_color_balance_get_value(GST_COLOR_BALANCE(TESTCAM(cb)->balance), channel);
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
    gst_color_balance_value_changed(GST_COLOR_BALANCE(self), channel, value);
}

static GstCaps* offered(KelumoTestcamSrc* self) {
    GST_OBJECT_LOCK(self);
    GstCaps* caps = gst_caps_ref(self->caps);
    GST_OBJECT_UNLOCK(self);
    return caps;
}

/* The raw frames the end of the chain is given: the formats themselves, compressed ones as raw of
 * the same size and rate in whatever layout their encoder takes. */
static GstCaps* raw_formats(const GstCaps* caps) {
    GstCaps* raw = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        if (!gst_structure_has_name(s, "video/x-raw")) {
            /* 4:2:2 as webcams' own JPEG; x264enc takes no packed layout. */
            const gchar* layout = gst_structure_has_name(s, "image/jpeg") ? "YUY2" : "I420";
            gst_structure_set_name(s, "video/x-raw");
            gst_structure_remove_fields(s, "stream-format", "alignment", NULL);
            gst_structure_set(s, "format", G_TYPE_STRING, layout, NULL);
        }
        raw = gst_caps_merge_structure(raw, s);
    }
    return raw;
}

/* Loads the formats of camera `number`; only while the element is not streaming. */
static void load_formats(KelumoTestcamSrc* self, guint number) {
    gchar* problem = NULL;
    GstCaps* caps = kelumo_testcam_formats(number, &problem);
    if (!caps) {
        g_warning("kelumotestcamsrc: %s", problem);
        caps = gst_caps_new_empty();
    }
    GstCaps* raw;
    if (listing_path(number)) {
        raw = raw_formats(caps);
    } else {
        /* The built-in grid, but 640x480 at 30 first: what an unconstrained downstream gets. */
        raw = gst_caps_new_empty();
        gst_caps_append_structure(raw, format_structure(FALSE, 640, 480, 30));
        raw = gst_caps_merge(raw, grid(TRUE, FALSE));
    }
    if (self->filter)
        g_object_set(self->filter, "caps", raw, NULL);
    gst_caps_unref(raw);
    GST_OBJECT_LOCK(self);
    gst_caps_replace(&self->caps, caps);
    g_free(self->problem);
    self->problem = problem;
    self->number = number;
    GST_OBJECT_UNLOCK(self);
    gst_caps_unref(caps);
    if (self->source) /* the second camera shows a different picture */
        g_object_set(self->source, "pattern", number <= 1 ? 0 /* smpte */ : 18 /* ball */, NULL);
}

static gboolean ghost_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps *filter, *caps = offered(TESTCAM(parent));
        gst_query_parse_caps(query, &filter);
        if (filter) {
            GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(caps);
            caps = both;
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        GstCaps *caps, *all = offered(TESTCAM(parent));
        gst_query_parse_accept_caps(query, &caps);
        gst_query_set_accept_caps_result(query, gst_caps_is_subset(caps, all));
        gst_caps_unref(all);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

static GstElement* encoder_of(KelumoTestcamSrc* self, Output output) {
    return output == OUTPUT_JPEG ? self->jpegenc : output == OUTPUT_H264 ? self->h264enc : NULL;
}

/* Puts the output's encoder at the end of the chain, or none for raw. Only while the bin is not
 * streaming. */
static void set_output(KelumoTestcamSrc* self, Output output) {
    if (self->output == output)
        return;
    GstElement *old = encoder_of(self, self->output), *now = encoder_of(self, output);
    if (old)
        gst_element_unlink(self->filter, old);
    GstPad* target = gst_element_get_static_pad(now ? now : self->filter, "src");
    gst_ghost_pad_set_target(GST_GHOST_PAD(self->srcpad), target);
    gst_object_unref(target);
    if (now)
        gst_element_link(self->filter, now);
    self->output = output;
}

static gboolean choose_output(KelumoTestcamSrc* self) {
    GstCaps* all = offered(self);
    GstCaps* wanted = gst_pad_peer_query_caps(self->srcpad, all);
    gboolean raw = FALSE, jpeg = FALSE;
    for (guint i = 0; i < gst_caps_get_size(wanted); ++i) {
        const GstStructure* s = gst_caps_get_structure(wanted, i);
        raw |= gst_structure_has_name(s, "video/x-raw");
        jpeg |= gst_structure_has_name(s, "image/jpeg");
    }
    gboolean h264 = !raw && !jpeg && !gst_caps_is_empty(wanted);
    gst_caps_unref(wanted);
    gst_caps_unref(all);
    if (h264 && !self->h264enc) {
        /* As a webcam sends it: a byte stream of whole frames, each out at once, a key frame
         * often so decoding starts soon. */
        self->h264enc = gst_parse_bin_from_description(
            "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
            "capsfilter caps=\"video/x-h264, stream-format=byte-stream, alignment=au\"",
            TRUE, NULL);
        if (!self->h264enc) {
            GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN,
                              ("H.264 needs the x264enc element, which is not installed."), (NULL));
            return FALSE;
        }
        gst_bin_add(GST_BIN(self), self->h264enc);
    }
    set_output(self, raw ? OUTPUT_RAW : jpeg ? OUTPUT_JPEG : h264 ? OUTPUT_H264 : OUTPUT_RAW);
    return TRUE;
}

static GstPadProbeReturn count_frame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    KelumoTestcamSrc* self = data;
    gint limit = g_atomic_int_get(&self->fail_after);
    const gboolean pulled = !kelumo_testcam_plugged(self->number);
    if (!pulled && (limit <= 0 || ++self->frames <= (guint64)limit))
        return GST_PAD_PROBE_OK;
    if (g_atomic_int_compare_and_exchange(&self->failed, FALSE, TRUE))
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Kelumo Test Camera was unplugged."),
                          ("failing on request after %d frames", limit));
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = NULL;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

static GstStateChangeReturn camera_change_state(GstElement* element, GstStateChange transition) {
    KelumoTestcamSrc* self = TESTCAM(element);
    switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
        if (!self->srcpad) {
            GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN,
                              ("videotestsrc, videobalance, videoconvert or jpegenc is not installed."),
                              (NULL));
            return GST_STATE_CHANGE_FAILURE;
        }
        if (self->problem) {
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", self->problem), (NULL));
            return GST_STATE_CHANGE_FAILURE;
        }
        if (g_atomic_int_get(&self->failed) || !kelumo_testcam_plugged(self->number)) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Kelumo Test Camera is not connected."), (NULL));
            return GST_STATE_CHANGE_FAILURE;
        }
        break;
    case GST_STATE_CHANGE_READY_TO_PAUSED:
        if (!choose_output(self))
            return GST_STATE_CHANGE_FAILURE;
        break;
    default:
        break;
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
    g_free(self->problem);
    G_OBJECT_CLASS(kelumo_testcam_src_parent_class)->finalize(object);
}

static void kelumo_testcam_src_class_init(KelumoTestcamSrcClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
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
    gst_element_class_add_static_pad_template(element_class, &camera_src_template);
    gst_element_class_set_static_metadata(element_class, KELUMO_TESTCAM_DISPLAY_NAME, "Source/Video",
                                          "Live moving test picture, raw YUY2 or JPEG, with picture controls",
                                          "Kelumo");
}

static void kelumo_testcam_src_init(KelumoTestcamSrc* self) {
    self->source = gst_element_factory_make("videotestsrc", "source");
    self->balance = gst_element_factory_make("videobalance", "balance");
    GstElement* convert = gst_element_factory_make("videoconvert", "convert");
    self->filter = gst_element_factory_make("capsfilter", "formats");
    self->jpegenc = gst_element_factory_make("jpegenc", "encoder");
    if (!self->source || !self->balance || !convert || !self->filter || !self->jpegenc) {
        GstElement* made[] = {self->source, self->balance, convert, self->filter, self->jpegenc};
        for (guint i = 0; i < G_N_ELEMENTS(made); ++i)
            if (made[i])
                gst_object_unref(gst_object_ref_sink(made[i]));
        self->source = self->balance = self->filter = self->jpegenc = NULL;
        load_formats(self, 1);
        return; /* opening fails with a message */
    }
    g_object_set(self->source, "is-live", TRUE, "horizontal-speed", 4, NULL);
    load_formats(self, 1);

    gst_bin_add_many(GST_BIN(self), self->source, self->balance, convert, self->filter, self->jpegenc, NULL);
    gst_element_link_many(self->source, self->balance, convert, self->filter, NULL);

    GstPad* target = gst_element_get_static_pad(self->filter, "src");
    self->srcpad = gst_ghost_pad_new_from_template(
        "src", target, gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src"));
    gst_object_unref(target);
    gst_pad_set_query_function(self->srcpad, ghost_query);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    g_signal_connect(self->balance, "value-changed", G_CALLBACK(inner_value_changed), self);

    GstPad* produced = gst_element_get_static_pad(self->source, "src");
    gst_pad_add_probe(produced, GST_PAD_PROBE_TYPE_BUFFER, count_frame, self, NULL);
    gst_object_unref(produced);

    const gchar* fail_after = g_getenv("KELUMO_TESTCAM_FAIL_AFTER");
    if (fail_after)
        self->fail_after = (gint)CLAMP(g_ascii_strtoll(fail_after, NULL, 10), 0, G_MAXINT);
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
 * one that another program holds. */
static GstStateChangeReturn mic_change_state(GstElement* element, GstStateChange transition) {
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

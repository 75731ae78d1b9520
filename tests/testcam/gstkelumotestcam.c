/* The test camera plugin: a device provider listing cameras and microphones that stand in for
 * real hardware on machines that have none. Environment variables read at probe() time:
 *   KELUMO_TESTCAM_ABSENT=1       list no device at all (a machine without a camera)
 *   KELUMO_TESTCAM_NO_MIC=1       list the cameras only
 *   KELUMO_TESTCAM_COUNT=<n>      n cameras and n microphones (1 to 9, default 1): "Kelumo Test
 *                                 Camera", "Kelumo Test Camera 2", ..., each with its own device
 *                                 node (device.path "/dev/kelumo-test0", "/dev/kelumo-test1", ...)
 *                                 and picture; likewise "Kelumo Test Microphone 2", ...
 *   KELUMO_TESTCAM_UNPLUGGED=<k>  camera k and microphone k (1-based; a comma list for several) are
 *                                 left out, as when a USB camera is unplugged
 *   KELUMO_TESTCAM_FORMATS=<file> the cameras offer the formats of that `v4l2-ctl --list-formats-ext`
 *                                 listing; KELUMO_TESTCAM_FORMATS_<n> for camera n alone (n >= 2).
 *                                 A listing that cannot be read is warned about; the camera is then
 *                                 listed with the built-in formats and fails to open with a message
 *                                 that names the file and line.
 *   KELUMO_TESTCAM_PLUGGED_FILE=<file>  the cameras plugged in now, one number per line, read again
 *                                 while a device monitor runs (plug.c): a number that disappears is
 *                                 unplugged (removed from the monitor, its element fails), one that
 *                                 appears is plugged in (added). The count above does not apply.
 *   KELUMO_TESTCAM_PIPEWIRE=<k,...>   a second provider, visited before the first, lists cameras k
 *                                 as PipeWire does: the same node under "api.v4l2.path" and
 *                                 "object.path" ("v4l2:/dev/kelumo-test0"). A number above the count
 *                                 is a camera that only this provider sees.
 *   KELUMO_TESTCAM_LIBCAMERA=<k,...>  a third provider lists cameras k as libcamera does: a name and
 *                                 no properties at all.
 * The camera element reads KELUMO_TESTCAM_FAIL_AFTER and KELUMO_TESTCAM_CORRUPT_FRAME itself (see
 * kelumotestcamsrc.c). */
#include "kelumotestcam.h"

#include <string.h>

#define PACKAGE "kelumo" /* GST_PLUGIN_DEFINE names the source package through it */

static gboolean env_flag(const gchar* name) {
    const gchar* value = g_getenv(name);
    return value && *value && strcmp(value, "0") != 0;
}

/* ---- the devices ---- */

typedef struct {
    GstDevice parent;
    gboolean camera;
    guint number; /* 1, 2, ... */
} KelumoTestcamDevice;

typedef struct {
    GstDeviceClass parent_class;
} KelumoTestcamDeviceClass;

static GType kelumo_testcam_device_get_type(void);
G_DEFINE_TYPE(KelumoTestcamDevice, kelumo_testcam_device, GST_TYPE_DEVICE)

static GstElement* device_create_element(GstDevice* device, const gchar* name) {
    KelumoTestcamDevice* self = (KelumoTestcamDevice*)device;
    GstElement* element =
        gst_element_factory_make(self->camera ? "kelumotestcamsrc" : "kelumotestmicsrc", name);
    if (element && self->camera && self->number > 1)
        g_object_set(element, "camera-number", self->number, NULL);
    return element;
}

static void kelumo_testcam_device_class_init(KelumoTestcamDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = device_create_element;
}

static void kelumo_testcam_device_init(KelumoTestcamDevice* self) {
    (void)self;
}

typedef enum { LISTED_V4L2, LISTED_PIPEWIRE, LISTED_LIBCAMERA } Listed;

static GstDevice* make_listed_device(gboolean camera, guint number, Listed listed) {
    GstCaps* caps;
    gchar *name, *path;
    if (camera) {
        gchar* problem = NULL;
        caps = kelumo_testcam_formats(number, &problem);
        if (!caps) { /* the element fails to open with the message */
            g_warning("kelumotestcamdeviceprovider: %s", problem);
            g_free(problem);
            caps = kelumo_testcam_caps();
        }
        name = kelumo_testcam_name(number);
        path = g_strdup_printf("/dev/kelumo-test%u", number - 1);
    } else {
        caps = kelumo_testmic_caps();
        name = number <= 1 ? g_strdup(KELUMO_TESTMIC_DISPLAY_NAME)
                           : g_strdup_printf("%s %u", KELUMO_TESTMIC_DISPLAY_NAME, number);
        path = g_strdup_printf("kelumo-test-mic%u", number - 1);
    }
    GstStructure* props = NULL;
    if (listed == LISTED_V4L2) {
        props =
            gst_structure_new("kelumotest-proplist", "device.api", G_TYPE_STRING, "kelumotest", "device.path",
                              G_TYPE_STRING, path, "device.product.name", G_TYPE_STRING, name, NULL);
    } else if (listed == LISTED_PIPEWIRE) {
        gchar* object = g_strdup_printf("v4l2:%s", path);
        props = gst_structure_new("pipewire-proplist", "device.api", G_TYPE_STRING, "v4l2", "api.v4l2.path",
                                  G_TYPE_STRING, path, "object.path", G_TYPE_STRING, object, NULL);
        g_free(object);
    }
    KelumoTestcamDevice* device = g_object_new(kelumo_testcam_device_get_type(), "display-name", name,
                                               "device-class", camera ? "Video/Source" : "Audio/Source",
                                               "caps", caps, props ? "properties" : NULL, props, NULL);
    device->camera = camera;
    device->number = number;
    gst_caps_unref(caps);
    if (props)
        gst_structure_free(props);
    g_free(name);
    g_free(path);
    return GST_DEVICE(device); /* floating, as probe() must return */
}

static GstDevice* make_device(gboolean camera, guint number) {
    return make_listed_device(camera, number, LISTED_V4L2);
}

static gboolean listed_in(const gchar* variable, guint number) {
    const gchar* value = g_getenv(variable);
    if (!value)
        return FALSE;
    gchar** numbers = g_strsplit(value, ",", -1);
    gboolean found = FALSE;
    for (gchar** n = numbers; *n && !found; ++n)
        found = g_ascii_strtoull(*n, NULL, 10) == number;
    g_strfreev(numbers);
    return found;
}

static gboolean unplugged(guint number) {
    return listed_in("KELUMO_TESTCAM_UNPLUGGED", number);
}

/* The cameras of the main provider now, as bits 1 to 9. */
static guint32 present_cameras(void) {
    if (env_flag("KELUMO_TESTCAM_ABSENT"))
        return 0;
    if (kelumo_testcam_plug_knob())
        return kelumo_testcam_plugged_mask();
    const gchar* count = g_getenv("KELUMO_TESTCAM_COUNT");
    guint cameras = count ? (guint)CLAMP(g_ascii_strtoll(count, NULL, 10), 1, 9) : 1;
    guint32 mask = 0;
    for (guint number = 1; number <= cameras; ++number)
        if (!unplugged(number))
            mask |= 1u << number;
    return mask;
}

/* ---- the provider ---- */

typedef struct {
    GstDeviceProvider parent;
    /* While started with the plug knob set: a thread that follows the knob. */
    GThread* watcher;
    GMutex lock;
    GCond wake;
    gboolean stopping;
    GstDevice* added[10][2]; /* [number][camera?], as added to the provider; watcher's own */
} KelumoTestcamProvider;

typedef struct {
    GstDeviceProviderClass parent_class;
} KelumoTestcamProviderClass;

G_DEFINE_TYPE(KelumoTestcamProvider, kelumo_testcam_provider, GST_TYPE_DEVICE_PROVIDER)

/* Only probe() is implemented, so a device monitor that is not started probes afresh on every
 * gst_device_monitor_get_devices(); a started one keeps the list it saw at start. */
static GList* provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    const guint32 present = present_cameras();
    GList* devices = NULL;
    for (guint number = 1; number <= 9; ++number) {
        if (!(present & (1u << number)))
            continue;
        devices = g_list_append(devices, make_device(TRUE, number));
        if (!env_flag("KELUMO_TESTCAM_NO_MIC"))
            devices = g_list_append(devices, make_device(FALSE, number));
    }
    return devices;
}

/* Brings the provider's devices in line with the cameras plugged in now. */
static void follow_plugs(KelumoTestcamProvider* self) {
    const guint32 present = present_cameras();
    for (guint number = 1; number <= 9; ++number) {
        const gboolean in = (present & (1u << number)) != 0;
        for (int camera = 1; camera >= 0; --camera) {
            GstDevice** slot = &self->added[number][camera];
            if (in && !*slot && (camera || !env_flag("KELUMO_TESTCAM_NO_MIC"))) {
                *slot = gst_object_ref(make_device(camera, number));
                gst_device_provider_device_add(GST_DEVICE_PROVIDER(self), *slot);
            } else if (!in && *slot) {
                gst_device_provider_device_remove(GST_DEVICE_PROVIDER(self), *slot);
                gst_object_unref(*slot);
                *slot = NULL;
            }
        }
    }
}

static gpointer watch_plugs(gpointer data) {
    KelumoTestcamProvider* self = data;
    g_mutex_lock(&self->lock);
    while (!self->stopping) {
        g_mutex_unlock(&self->lock);
        follow_plugs(self);
        g_mutex_lock(&self->lock);
        const gint64 until = g_get_monotonic_time() + 100 * G_TIME_SPAN_MILLISECOND;
        while (!self->stopping && g_cond_wait_until(&self->wake, &self->lock, until))
            ;
    }
    g_mutex_unlock(&self->lock);
    return NULL;
}

/* A started monitor: the devices of now, then (with the plug knob) every change as it comes. */
static gboolean provider_start(GstDeviceProvider* provider) {
    KelumoTestcamProvider* self = (KelumoTestcamProvider*)provider;
    follow_plugs(self);
    if (kelumo_testcam_plug_knob()) {
        self->stopping = FALSE;
        self->watcher = g_thread_new("kelumo-testcam-plugs", watch_plugs, self);
    }
    return TRUE;
}

static void provider_stop(GstDeviceProvider* provider) {
    KelumoTestcamProvider* self = (KelumoTestcamProvider*)provider;
    if (self->watcher) {
        g_mutex_lock(&self->lock);
        self->stopping = TRUE;
        g_cond_signal(&self->wake);
        g_mutex_unlock(&self->lock);
        g_thread_join(self->watcher);
        self->watcher = NULL;
    }
    for (guint number = 0; number < 10; ++number)
        for (int camera = 0; camera < 2; ++camera)
            if (self->added[number][camera]) {
                gst_object_unref(self->added[number][camera]);
                self->added[number][camera] = NULL;
            }
}

static void kelumo_testcam_provider_class_init(KelumoTestcamProviderClass* klass) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = provider_probe;
    provider_class->start = provider_start;
    provider_class->stop = provider_stop;
    gst_device_provider_class_set_static_metadata(provider_class, "Kelumo Test Camera Device Provider",
                                                  "Source/Video/Audio",
                                                  "Lists the Kelumo test camera and microphone", "Kelumo");
}

/* A device monitor visits providers by rank and skips those hidden by one it already visited; ours
 * is ranked above the real ones so that a test never opens real hardware. */
static void hide_real_providers(GstDeviceProvider* provider) {
    static const gchar* const real_providers[] = {"v4l2deviceprovider",     "libcameraprovider",
                                                  "pulsedeviceprovider",    "alsadeviceprovider",
                                                  "pipewiredeviceprovider", NULL};
    for (const gchar* const* name = real_providers; *name; ++name)
        gst_device_provider_hide_provider(provider, *name);
}

static void kelumo_testcam_provider_init(KelumoTestcamProvider* self) {
    g_mutex_init(&self->lock);
    g_cond_init(&self->wake);
    hide_real_providers(GST_DEVICE_PROVIDER(self));
}

/* ---- the same cameras as other camera stacks list them ---- */

typedef struct {
    GstDeviceProvider parent;
} KelumoTestcamOtherProvider;

typedef struct {
    GstDeviceProviderClass parent_class;
    Listed listed;
    const gchar* variable; /* the cameras it lists */
} KelumoTestcamOtherProviderClass;

static GList* other_probe(GstDeviceProvider* provider) {
    const KelumoTestcamOtherProviderClass* klass =
        (KelumoTestcamOtherProviderClass*)G_OBJECT_GET_CLASS(provider);
    GList* devices = NULL;
    for (guint number = 1; number <= 9; ++number)
        if (listed_in(klass->variable, number))
            devices = g_list_append(devices, make_listed_device(TRUE, number, klass->listed));
    return devices;
}

static void other_class_init(KelumoTestcamOtherProviderClass* klass, Listed listed, const gchar* variable,
                             const gchar* longname) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = other_probe;
    klass->listed = listed;
    klass->variable = variable;
    gst_device_provider_class_set_static_metadata(provider_class, longname, "Source/Video",
                                                  "Lists Kelumo test cameras as another camera stack does",
                                                  "Kelumo");
}

typedef KelumoTestcamOtherProvider KelumoTestcamPipewireProvider;
typedef KelumoTestcamOtherProviderClass KelumoTestcamPipewireProviderClass;
G_DEFINE_TYPE(KelumoTestcamPipewireProvider, kelumo_testcam_pipewire_provider, GST_TYPE_DEVICE_PROVIDER)
static void kelumo_testcam_pipewire_provider_class_init(KelumoTestcamPipewireProviderClass* klass) {
    other_class_init(klass, LISTED_PIPEWIRE, "KELUMO_TESTCAM_PIPEWIRE", "Kelumo Test PipeWire Provider");
}
static void kelumo_testcam_pipewire_provider_init(KelumoTestcamPipewireProvider* self) {
    hide_real_providers(GST_DEVICE_PROVIDER(self));
}

typedef KelumoTestcamOtherProvider KelumoTestcamLibcameraProvider;
typedef KelumoTestcamOtherProviderClass KelumoTestcamLibcameraProviderClass;
G_DEFINE_TYPE(KelumoTestcamLibcameraProvider, kelumo_testcam_libcamera_provider, GST_TYPE_DEVICE_PROVIDER)
static void kelumo_testcam_libcamera_provider_class_init(KelumoTestcamLibcameraProviderClass* klass) {
    other_class_init(klass, LISTED_LIBCAMERA, "KELUMO_TESTCAM_LIBCAMERA", "Kelumo Test libcamera Provider");
}
static void kelumo_testcam_libcamera_provider_init(KelumoTestcamLibcameraProvider* self) {
    hide_real_providers(GST_DEVICE_PROVIDER(self));
}

/* ---- the plugin ---- */

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "kelumotestcamsrc", GST_RANK_NONE, KELUMO_TYPE_TESTCAM_SRC) &&
           gst_element_register(plugin, "kelumotestmicsrc", GST_RANK_NONE, KELUMO_TYPE_TESTMIC_SRC) &&
           gst_device_provider_register(plugin, "kelumotestcamdeviceprovider", GST_RANK_PRIMARY + 1,
                                        KELUMO_TYPE_TESTCAM_PROVIDER) &&
           gst_device_provider_register(plugin, "kelumotestpipewireprovider", GST_RANK_PRIMARY + 2,
                                        kelumo_testcam_pipewire_provider_get_type()) &&
           gst_device_provider_register(plugin, "kelumotestlibcameraprovider", GST_RANK_PRIMARY,
                                        kelumo_testcam_libcamera_provider_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelumotestcam, "Kelumo test camera and microphone",
                  plugin_init, "1.0", "Proprietary", "Kelumo", "Kelumo")

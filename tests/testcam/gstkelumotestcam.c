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

static GstDevice* make_device(gboolean camera, guint number) {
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
    GstStructure* props =
        gst_structure_new("kelumotest-proplist", "device.api", G_TYPE_STRING, "kelumotest", "device.path",
                          G_TYPE_STRING, path, "device.product.name", G_TYPE_STRING, name, NULL);
    KelumoTestcamDevice* device =
        g_object_new(kelumo_testcam_device_get_type(), "display-name", name, "device-class",
                     camera ? "Video/Source" : "Audio/Source", "caps", caps, "properties", props, NULL);
    device->camera = camera;
    device->number = number;
    gst_caps_unref(caps);
    gst_structure_free(props);
    g_free(name);
    g_free(path);
    return GST_DEVICE(device); /* floating, as probe() must return */
}

static gboolean unplugged(guint number) {
    const gchar* value = g_getenv("KELUMO_TESTCAM_UNPLUGGED");
    if (!value)
        return FALSE;
    gchar** numbers = g_strsplit(value, ",", -1);
    gboolean found = FALSE;
    for (gchar** n = numbers; *n && !found; ++n)
        found = g_ascii_strtoull(*n, NULL, 10) == number;
    g_strfreev(numbers);
    return found;
}

/* ---- the provider ---- */

typedef struct {
    GstDeviceProvider parent;
} KelumoTestcamProvider;

typedef struct {
    GstDeviceProviderClass parent_class;
} KelumoTestcamProviderClass;

G_DEFINE_TYPE(KelumoTestcamProvider, kelumo_testcam_provider, GST_TYPE_DEVICE_PROVIDER)

/* Only probe() is implemented, so a device monitor that is not started probes afresh on every
 * gst_device_monitor_get_devices(); a started one keeps the list it saw at start. */
static GList* provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    if (env_flag("KELUMO_TESTCAM_ABSENT"))
        return NULL;
    const gchar* count = g_getenv("KELUMO_TESTCAM_COUNT");
    guint cameras = count ? (guint)CLAMP(g_ascii_strtoll(count, NULL, 10), 1, 9) : 1;
    GList* devices = NULL;
    for (guint number = 1; number <= cameras; ++number) {
        if (unplugged(number))
            continue;
        devices = g_list_append(devices, make_device(TRUE, number));
        if (!env_flag("KELUMO_TESTCAM_NO_MIC"))
            devices = g_list_append(devices, make_device(FALSE, number));
    }
    return devices;
}

static void kelumo_testcam_provider_class_init(KelumoTestcamProviderClass* klass) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = provider_probe;
    gst_device_provider_class_set_static_metadata(provider_class, "Kelumo Test Camera Device Provider",
                                                  "Source/Video/Audio",
                                                  "Lists the Kelumo test camera and microphone", "Kelumo");
}

/* A device monitor visits providers by rank and skips those hidden by one it already visited; ours
 * is ranked above the real ones so that a test never opens real hardware. */
static void kelumo_testcam_provider_init(KelumoTestcamProvider* self) {
    static const gchar* const real_providers[] = {"v4l2deviceprovider",     "libcameraprovider",
                                                  "pulsedeviceprovider",    "alsadeviceprovider",
                                                  "pipewiredeviceprovider", NULL};
    for (const gchar* const* name = real_providers; *name; ++name)
        gst_device_provider_hide_provider(GST_DEVICE_PROVIDER(self), *name);
}

/* ---- the plugin ---- */

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "kelumotestcamsrc", GST_RANK_NONE, KELUMO_TYPE_TESTCAM_SRC) &&
           gst_element_register(plugin, "kelumotestmicsrc", GST_RANK_NONE, KELUMO_TYPE_TESTMIC_SRC) &&
           gst_device_provider_register(plugin, "kelumotestcamdeviceprovider", GST_RANK_PRIMARY + 1,
                                        KELUMO_TYPE_TESTCAM_PROVIDER);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelumotestcam, "Kelumo test camera and microphone",
                  plugin_init, "1.0", "Proprietary", "Kelumo", "Kelumo")

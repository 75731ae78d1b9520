/* The test camera plugin: a device provider listing a camera and a microphone that stand in for
 * real hardware on machines that have none. Environment variables read at probe() time:
 *   KELUMO_TESTCAM_ABSENT=1   list no device at all (a machine without a camera)
 *   KELUMO_TESTCAM_NO_MIC=1   list the camera only
 * The camera element reads KELUMO_TESTCAM_FAIL_AFTER itself (see kelumotestcamsrc.c). */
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
} KelumoTestcamDevice;

typedef struct {
    GstDeviceClass parent_class;
} KelumoTestcamDeviceClass;

static GType kelumo_testcam_device_get_type(void);
G_DEFINE_TYPE(KelumoTestcamDevice, kelumo_testcam_device, GST_TYPE_DEVICE)

static GstElement* device_create_element(GstDevice* device, const gchar* name) {
    gboolean camera = ((KelumoTestcamDevice*)device)->camera;
    return gst_element_factory_make(camera ? "kelumotestcamsrc" : "kelumotestmicsrc", name);
}

static void kelumo_testcam_device_class_init(KelumoTestcamDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = device_create_element;
}

static void kelumo_testcam_device_init(KelumoTestcamDevice* self) {
    (void)self;
}

static GstDevice* make_device(gboolean camera) {
    GstCaps* caps = camera ? kelumo_testcam_caps() : kelumo_testmic_caps();
    GstStructure* props = gst_structure_new(
        "kelumotest-proplist", "device.api", G_TYPE_STRING, "kelumotest", "device.path", G_TYPE_STRING,
        camera ? "/dev/kelumo-test0" : "kelumo-test-mic0", "device.product.name", G_TYPE_STRING,
        camera ? KELUMO_TESTCAM_DISPLAY_NAME : KELUMO_TESTMIC_DISPLAY_NAME, NULL);
    KelumoTestcamDevice* device =
        g_object_new(kelumo_testcam_device_get_type(), "display-name",
                     camera ? KELUMO_TESTCAM_DISPLAY_NAME : KELUMO_TESTMIC_DISPLAY_NAME, "device-class",
                     camera ? "Video/Source" : "Audio/Source", "caps", caps, "properties", props, NULL);
    device->camera = camera;
    gst_caps_unref(caps);
    gst_structure_free(props);
    return GST_DEVICE(device); /* floating, as probe() must return */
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
    GList* devices = g_list_append(NULL, make_device(TRUE));
    if (!env_flag("KELUMO_TESTCAM_NO_MIC"))
        devices = g_list_append(devices, make_device(FALSE));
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

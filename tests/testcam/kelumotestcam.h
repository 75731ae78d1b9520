/* The test camera: shared declarations of the plugin's three types. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define KELUMO_TESTCAM_DISPLAY_NAME "Kelumo Test Camera"
#define KELUMO_TESTMIC_DISPLAY_NAME "Kelumo Test Microphone"

/* Every format the camera offers, one fixed structure each: raw YUY2 first, then JPEG;
 * sizes ascending, 30 before 15 frames per second. Caller owns the result. */
GstCaps* kelumo_testcam_caps(void);

/* The display name of test camera `number` (1, 2, ...): "Kelumo Test Camera", "Kelumo Test Camera 2".
 * Free with g_free(). */
gchar* kelumo_testcam_name(guint number);

/* The formats test camera `number` offers: its listing's (KELUMO_TESTCAM_FORMATS_<number> for a
 * camera after the first, else KELUMO_TESTCAM_FORMATS) or the built-in grid. NULL with *error set
 * (free with g_free()) when the listing cannot be read. Caller owns the result. */
GstCaps* kelumo_testcam_formats(guint number, gchar** error);

/* The microphone's formats. Caller owns the result. */
GstCaps* kelumo_testmic_caps(void);

/* The plug knob (plug.c): whether KELUMO_TESTCAM_PLUGGED_FILE is set; the cameras plugged in now
 * as bits 1 to 9 (every bit when the knob is not set); whether camera `number` is plugged in. */
gboolean kelumo_testcam_plug_knob(void);
guint32 kelumo_testcam_plugged_mask(void);
gboolean kelumo_testcam_plugged(guint number);

/* Camera element (a live GstPushSrc + GstColorBalance) and microphone element (GstBin). */
GType kelumo_testcam_src_get_type(void);
GType kelumo_testmic_src_get_type(void);
#define KELUMO_TYPE_TESTCAM_SRC (kelumo_testcam_src_get_type())
#define KELUMO_TYPE_TESTMIC_SRC (kelumo_testmic_src_get_type())

/* Device provider that lists the test devices and hides the real ones. */
GType kelumo_testcam_provider_get_type(void);
#define KELUMO_TYPE_TESTCAM_PROVIDER (kelumo_testcam_provider_get_type())

/* Two more providers that list test cameras the way other camera stacks do (see
 * gstkelumotestcam.c): through PipeWire (the same device node under other property names) and
 * through libcamera (no properties at all). */
GType kelumo_testcam_pipewire_provider_get_type(void);
GType kelumo_testcam_libcamera_provider_get_type(void);

G_END_DECLS

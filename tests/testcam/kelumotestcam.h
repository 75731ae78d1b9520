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

/* Camera element (a live GstPushSrc + GstColorBalance) and microphone element (GstBin). */
GType kelumo_testcam_src_get_type(void);
GType kelumo_testmic_src_get_type(void);
#define KELUMO_TYPE_TESTCAM_SRC (kelumo_testcam_src_get_type())
#define KELUMO_TYPE_TESTMIC_SRC (kelumo_testmic_src_get_type())

/* Device provider that lists the test devices and hides the real ones. */
GType kelumo_testcam_provider_get_type(void);
#define KELUMO_TYPE_TESTCAM_PROVIDER (kelumo_testcam_provider_get_type())

G_END_DECLS

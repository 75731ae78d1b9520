/* The test camera: shared declarations of the plugin's three types. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define KELUMO_TESTCAM_DISPLAY_NAME "Kelumo Test Camera"
#define KELUMO_TESTMIC_DISPLAY_NAME "Kelumo Test Microphone"

/* Every format the camera offers, one fixed structure each: raw YUY2 first, then JPEG;
 * sizes ascending, 30 before 15 frames per second. Caller owns the result. */
GstCaps* kelumo_testcam_caps(void);

/* The microphone's formats. Caller owns the result. */
GstCaps* kelumo_testmic_caps(void);

/* Camera element (GstBin + GstColorBalance) and microphone element (GstBin). */
GType kelumo_testcam_src_get_type(void);
GType kelumo_testmic_src_get_type(void);
#define KELUMO_TYPE_TESTCAM_SRC (kelumo_testcam_src_get_type())
#define KELUMO_TYPE_TESTMIC_SRC (kelumo_testmic_src_get_type())

/* Device provider that lists the two devices and hides the real ones. */
GType kelumo_testcam_provider_get_type(void);
#define KELUMO_TYPE_TESTCAM_PROVIDER (kelumo_testcam_provider_get_type())

G_END_DECLS

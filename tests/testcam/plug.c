/* KELUMO_TESTCAM_PLUGGED_FILE=<file>: which test cameras are plugged in right now. The file holds
 * one camera number (1 to 9) per line; a camera whose number is missing is unplugged: a started
 * device monitor sees it removed, and a running camera element fails as an unplugged USB camera
 * does. Its microphone follows it. A file that is missing or unreadable means nothing is plugged.
 * The knob is read again at most every 50 ms, so the elements' streaming threads can ask at every
 * frame. */
#include "kelumotestcam.h"

#include <stdlib.h>

static GMutex plug_lock;
static guint32 plug_mask;
static gint64 plug_read_at = -1;

gboolean kelumo_testcam_plug_knob(void) {
    const gchar* file = g_getenv("KELUMO_TESTCAM_PLUGGED_FILE");
    return file && *file;
}

guint32 kelumo_testcam_plugged_mask(void) {
    if (!kelumo_testcam_plug_knob())
        return 0x3fe; /* every number */
    g_mutex_lock(&plug_lock);
    const gint64 now = g_get_monotonic_time();
    if (plug_read_at < 0 || now - plug_read_at >= 50 * 1000) {
        gchar* text = NULL;
        guint32 mask = 0;
        if (g_file_get_contents(g_getenv("KELUMO_TESTCAM_PLUGGED_FILE"), &text, NULL, NULL)) {
            gchar** lines = g_strsplit(text, "\n", -1);
            for (gchar** line = lines; *line; ++line) {
                const gint64 n = g_ascii_strtoll(g_strstrip(*line), NULL, 10);
                if (n >= 1 && n <= 9)
                    mask |= 1u << n;
            }
            g_strfreev(lines);
            g_free(text);
        }
        plug_mask = mask;
        plug_read_at = now;
    }
    const guint32 mask = plug_mask;
    g_mutex_unlock(&plug_lock);
    return mask;
}

gboolean kelumo_testcam_plugged(guint number) {
    return number <= 9 && (kelumo_testcam_plugged_mask() & (1u << number)) != 0;
}

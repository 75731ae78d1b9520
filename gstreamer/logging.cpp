/*
 * Defines the kelumo.gst category, with info messages and above enabled by default.
 */
#include "gstreamer/logging.h"

Q_LOGGING_CATEGORY(lcGst, "kelumo.gst", QtInfoMsg)

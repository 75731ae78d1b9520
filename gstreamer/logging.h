#pragma once
// The GStreamer layer's logging category, "kelumo.gst": GStreamer's own messages (in English,
// with their details) as the program met them. Debug output only when asked for with
// QT_LOGGING_RULES (for example "kelumo.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGst)

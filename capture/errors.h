#pragma once
// What the user reads of a GStreamer error: a short reason in the program's language, chosen by
// the error's domain and code. GStreamer's own English message and its debug details go to the
// log, where a bug report can quote them.
#include <QString>
#include <gst/gst.h>

namespace kelumo {

QString errorSummary(const GError* error);
// For an ERROR or WARNING message: logs its source, English text and details, then summarises it.
QString errorSummary(GstMessage* message);

} // namespace kelumo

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
// GStreamer's own English text of an ERROR or WARNING message (its details go to the debug log);
// empty for other messages. For logs and for tests, not for the user.
QString errorText(GstMessage* message);

} // namespace kelumo

#pragma once
// One failure as every layer above sees it: its kind (read once from GStreamer's domain and
// code), what the user reads (a short reason in the program's language) and the detail for the
// log (GStreamer's own English text, its source and debug details, which a bug report can quote).
// Bus errors are parsed here and nowhere else: callers ask the failure what it is.
#include <QString>
#include <gst/gst.h>

namespace kelumo::gst {

struct Failure {
    enum class Kind {
        Other, // none of the below: the user reads "设备出错"
        DeviceGone,
        DeviceBusy,
        CannotOpenDevice,
        CannotReadDevice,
        DiskFull,
        CannotWrite,
        NotAuthorized,
        FormatUnsupported,
        CannotDecode,
        MissingPlugin,
    };

    Kind kind = Kind::Other;
    GQuark domain = 0; // GStreamer's error domain and code; 0 and 0 when there was no GError
    int code = 0;
    QString userText; // translated
    QString detail;   // GStreamer's English text: for the log and for tests, never for the user
    QString debug;    // GStreamer's debug details
    QString source;   // the name of the element that posted it

    bool isDiskFull() const { return kind == Kind::DiskFull; }

    // From a GError; null gives an Other failure.
    static Failure fromGError(const GError* error);
    // From an ERROR or WARNING message; any other message gives an Other failure without detail.
    static Failure fromMessage(GstMessage* message);
    static Kind kindOf(GQuark domain, int code);
    static QString textOf(Kind kind);

    // Writes the source, the detail and the debug details to the log as a warning.
    void log() const;
};

} // namespace kelumo::gst

#pragma once
// One failure as every layer above sees it: its kind (read once from GStreamer's domain and
// code, or one of Kelumo's own checks), what the user reads (a short reason in the program's
// language) and the detail for the log (GStreamer's own English text, its source and debug
// details, or Kelumo's own English, which a bug report can quote). Bus errors are parsed here and
// nowhere else: callers ask the failure what it is.
#include <QMetaType>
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
        // Found by Kelumo's own checks, not reported by GStreamer:
        NoCamera,         // no camera is listed
        NoPicture,        // the camera started but sent nothing, or stopped sending
        NotReady,         // asked at the wrong moment (already recording, no camera open)
        NotRegularFile,   // a recording's name is a folder, FIFO, socket or device
        FileInUse,        // another program holds the file
        CannotCreateFile, // the file cannot be made (no such folder, no permission)
        BrokenPipeline,   // Kelumo's own elements do not fit together (a bug, or a broken install)
    };

    Kind kind = Kind::Other;
    GQuark domain = 0; // GStreamer's error domain and code; 0 and 0 when there was no GError
    int code = 0;
    QString userText; // translated
    QString detail;   // GStreamer's English text: for the log and for tests, never for the user
    QString debug;    // GStreamer's debug details
    QString source;   // the name of the element that posted it

    bool isDiskFull() const { return kind == Kind::DiskFull; }
    // No failure at all (the state after a success).
    bool isNone() const { return kind == Kind::Other && userText.isEmpty() && detail.isEmpty(); }
    // The user's text and the detail in one line, for the log and for test messages.
    QString describe() const;

    // From a GError; null gives an Other failure.
    static Failure fromGError(const GError* error);
    // From an ERROR or WARNING message; any other message gives an Other failure without detail.
    static Failure fromMessage(GstMessage* message);
    // One of Kelumo's own: the user's text (the kind's own text when empty) and the detail.
    static Failure own(Kind kind, const QString& userText = {}, const QString& detail = {});
    static Kind kindOf(GQuark domain, int code);
    static QString textOf(Kind kind);

    // Writes the source, the detail and the debug details to the log as a warning.
    void log() const;
};

} // namespace kelumo::gst

Q_DECLARE_METATYPE(kelumo::gst::Failure)

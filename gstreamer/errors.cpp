/*
 * Turns GStreamer errors and Kelumo's own checks into Failure values. kindOf() maps a GStreamer
 * domain and code to a Kind, and textOf() gives each Kind its translated user text. The factories
 * fromGError(), fromMessage() and own() fill a Failure from those two and from the message's
 * details. describe() joins the user text and detail into one line, and log() writes the source,
 * detail and debug text as a warning.
 */
#include "gstreamer/errors.h"

#include "gstreamer/handles.h"
#include "gstreamer/logging.h"

#include <QCoreApplication>

namespace kelumo::gst {

// Only the listed resource and stream codes and the core missing-plugin code get their own kind;
// every other domain or code falls through to Other.
Failure::Kind Failure::kindOf(GQuark domain, int code) {
    if (domain == GST_RESOURCE_ERROR) {
        switch (code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return Kind::DeviceGone;
        case GST_RESOURCE_ERROR_BUSY:
            return Kind::DeviceBusy;
        // Failing to open for reading, or for reading and writing, both read as the device not
        // opening.
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return Kind::CannotOpenDevice;
        case GST_RESOURCE_ERROR_READ:
            return Kind::CannotReadDevice;
        case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
            return Kind::DiskFull;
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
            return Kind::CannotWrite;
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return Kind::NotAuthorized;
        default:
            break;
        }
    } else if (domain == GST_STREAM_ERROR) {
        switch (code) {
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return Kind::FormatUnsupported;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_DECODE:
            return Kind::CannotDecode;
        default:
            break;
        }
    } else if (domain == GST_CORE_ERROR && code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return Kind::MissingPlugin;
    }
    return Kind::Other;
}

// The kinds found by Kelumo's own checks never come from kindOf() but still have their text here.
// Other, and any value outside the enum, reach the generic text after the switch.
QString Failure::textOf(Kind kind) {
    switch (kind) {
    case Kind::DeviceGone:
        return QCoreApplication::translate("kelumo::Errors", "设备已不存在");
    case Kind::DeviceBusy:
        return QCoreApplication::translate("kelumo::Errors", "设备正被其他程序使用");
    case Kind::CannotOpenDevice:
        return QCoreApplication::translate("kelumo::Errors", "无法打开设备");
    case Kind::CannotReadDevice:
        return QCoreApplication::translate("kelumo::Errors", "无法从设备读取画面,设备可能已拔出");
    case Kind::DiskFull:
        return QCoreApplication::translate("kelumo::Errors", "磁盘已满");
    case Kind::CannotWrite:
        return QCoreApplication::translate("kelumo::Errors", "无法写入文件");
    case Kind::NotAuthorized:
        return QCoreApplication::translate("kelumo::Errors", "没有使用设备的权限");
    case Kind::FormatUnsupported:
        return QCoreApplication::translate("kelumo::Errors", "设备不支持所选的格式");
    case Kind::CannotDecode:
        return QCoreApplication::translate("kelumo::Errors", "无法解码摄像头的画面");
    case Kind::MissingPlugin:
        return QCoreApplication::translate("kelumo::Errors", "缺少 GStreamer 组件");
    case Kind::NoCamera:
        return QCoreApplication::translate("kelumo::Errors", "没有找到摄像头");
    case Kind::NoPicture:
        return QCoreApplication::translate("kelumo::Errors", "摄像头停止发送画面");
    case Kind::NotReady:
        return QCoreApplication::translate("kelumo::Errors", "现在无法进行此操作");
    case Kind::NotRegularFile:
        return QCoreApplication::translate("kelumo::Errors", "不是普通文件");
    case Kind::FileInUse:
        return QCoreApplication::translate("kelumo::Errors", "文件正被其他程序使用");
    case Kind::CannotCreateFile:
        return QCoreApplication::translate("kelumo::Errors", "无法创建文件");
    case Kind::BrokenPipeline:
        return QCoreApplication::translate("kelumo::Errors", "无法组建 GStreamer 管道");
    case Kind::Other:
        break;
    }
    return QCoreApplication::translate("kelumo::Errors", "设备出错");
}

Failure Failure::fromGError(const GError* error) {
    Failure f;
    // A null error leaves domain and code 0 and the kind Other. It still gets the generic user
    // text, so such a failure is not isNone().
    if (error) {
        f.domain = error->domain;
        f.code = error->code;
        f.kind = kindOf(error->domain, error->code);
        f.detail = QString::fromUtf8(error->message);
    }
    f.userText = textOf(f.kind);
    return f;
}

Failure Failure::fromMessage(GstMessage* message) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    // Any other message type leaves err and debug null, which gives an Other failure without
    // detail or debug text.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &err, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &err, &debug);
    // The handles own the parsed error and debug string and free them when the function returns.
    const GErr e(err);
    const GStr d(debug);
    Failure f = fromGError(e.get());
    if (d)
        f.debug = QString::fromUtf8(d.get());
    // The posting element's name is read only when the message has a source.
    if (GST_MESSAGE_SRC(message))
        f.source = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    return f;
}

Failure Failure::own(Kind kind, const QString& userText, const QString& detail) {
    Failure f;
    f.kind = kind;
    // An empty user text falls back to the kind's own, so own(Kind::DiskFull) reads the same as a
    // GStreamer disk-full error.
    f.userText = userText.isEmpty() ? textOf(kind) : userText;
    f.detail = detail;
    return f;
}

QString Failure::describe() const {
    // A detail that is empty or equal to the user text is not repeated. With no user text the
    // detail stands alone; otherwise the result is "text (detail)".
    if (detail.isEmpty() || detail == userText)
        return userText;
    return userText.isEmpty() ? detail : userText + QStringLiteral(" (") + detail + QLatin1Char(')');
}

void Failure::log() const {
    qCWarning(lcGst) << source << detail << debug;
}

} // namespace kelumo::gst

#include "gstreamer/errors.h"

#include "gstreamer/handles.h"
#include "gstreamer/logging.h"

#include <QCoreApplication>

#include <utility>

namespace kelumo {

QString errorSummary(const GError* error) {
    if (!error)
        return QCoreApplication::translate("kelumo::Errors", "设备出错");
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return QCoreApplication::translate("kelumo::Errors", "设备已不存在");
        case GST_RESOURCE_ERROR_BUSY:
            return QCoreApplication::translate("kelumo::Errors", "设备正被其他程序使用");
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return QCoreApplication::translate("kelumo::Errors", "无法打开设备");
        case GST_RESOURCE_ERROR_READ:
            return QCoreApplication::translate("kelumo::Errors", "无法从设备读取画面,设备可能已拔出");
        case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
            return QCoreApplication::translate("kelumo::Errors", "磁盘已满");
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
            return QCoreApplication::translate("kelumo::Errors", "无法写入文件");
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return QCoreApplication::translate("kelumo::Errors", "没有使用设备的权限");
        default:
            break;
        }
    } else if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return QCoreApplication::translate("kelumo::Errors", "设备不支持所选的格式");
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_DECODE:
            return QCoreApplication::translate("kelumo::Errors", "无法解码摄像头的画面");
        default:
            break;
        }
    } else if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return QCoreApplication::translate("kelumo::Errors", "缺少 GStreamer 组件");
    }
    return QCoreApplication::translate("kelumo::Errors", "设备出错");
}

namespace {

// The GError and details of an ERROR or WARNING message (both empty for other messages).
std::pair<gst::GErr, gst::GStr> parse(GstMessage* message) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &err, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &err, &debug);
    return {gst::GErr(err), gst::GStr(debug)};
}

} // namespace

QString errorSummary(GstMessage* message) {
    const auto [e, d] = parse(message);
    qCWarning(lcGst) << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (e ? e->message : "")
                     << (d ? d.get() : "");
    return errorSummary(e.get());
}

QString errorText(GstMessage* message) {
    const auto [e, d] = parse(message);
    if (d)
        qCDebug(lcGst) << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (e ? e->message : "") << d.get();
    return e ? QString::fromUtf8(e->message) : QString();
}

} // namespace kelumo

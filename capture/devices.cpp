/*
 * Lists the video sources the GStreamer device monitor finds in one probe and gives each a
 * device-node key, so that a camera listed by more than one provider is kept only once.
 */
#include "capture/devices.h"
#include "capture/logging.h"

#include <algorithm>


namespace kelumo {

QString deviceNodeKey(const GstStructure* props) {
    if (!props)
        return {};
    QString key;
    // Fields are tried in order; the first value holding "/dev/" wins, cut from there, so
    // "v4l2:/dev/video0" gives "/dev/video0". Without one, the first non-empty value found becomes
    // the key.
    for (const char* field : {"device.path", "api.v4l2.path", "object.path"}) {
        const gchar* v = gst_structure_get_string(props, field);
        if (!v)
            continue;
        const QString s = QString::fromUtf8(v);
        const qsizetype dev = s.indexOf(QLatin1String("/dev/"));
        if (dev >= 0)
            return s.mid(dev);
        if (key.isEmpty())
            key = s;
    }
    return key;
}

std::vector<CameraDevice> listCameras() {
    std::vector<CameraDevice> out;
    auto monitor = gst::DeviceMonitor::adopt(gst_device_monitor_new());
    // An empty list when the monitor cannot be created.
    if (!monitor)
        return out;
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // Not started: get_devices() probes every provider once, here and now.
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = devices; l; l = l->next) {
        auto dev = gst::Device::adopt(GST_DEVICE(l->data)); // the list owns one reference each
        CameraDevice cam;
        gst::GStr name(gst_device_get_display_name(dev.get()));
        cam.name = QString::fromUtf8(name.get());
        if (GstStructure* props = gst_device_get_properties(dev.get())) {
            cam.key = deviceNodeKey(props);
            gst_structure_free(props);
        }
        cam.device = std::move(dev);
        // An empty key is never a duplicate: two cameras with no known node are both kept.
        const bool seen =
            !cam.key.isEmpty() &&
            std::any_of(out.begin(), out.end(), [&](const CameraDevice& c) { return c.key == cam.key; });
        if (seen) {
            qCDebug(lcCapture) << "camera listed twice, skipped:" << cam.name << cam.key;
            continue;
        }
        out.push_back(std::move(cam));
    }
    // Frees only the list cells; each device's reference already passed to its wrapper above.
    g_list_free(devices);
    return out;
}

} // namespace kelumo

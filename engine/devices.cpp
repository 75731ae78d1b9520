#include "engine/devices.h"
#include "engine/logging.h"

#include <algorithm>

namespace kelumo {

namespace {

// A microphone's key where no device node is known: PipeWire's node name, PulseAudio's device.
QString microphoneKey(const GstStructure* props) {
    QString key = deviceNodeKey(props);
    for (const char* field : {"node.name", "device.string"}) {
        if (!key.isEmpty())
            break;
        if (const gchar* v = gst_structure_get_string(props, field))
            key = QString::fromUtf8(v);
    }
    return key;
}

void addOnce(std::vector<MediaDevice>& to, MediaDevice dev) {
    const bool seen = !dev.key.isEmpty() && std::any_of(to.begin(), to.end(), [&](const MediaDevice& d) {
        return d.key == dev.key;
    });
    if (seen) {
        qCDebug(lcCapture) << "device listed twice, skipped:" << dev.name << dev.key;
        return;
    }
    to.push_back(std::move(dev));
}

struct PresentDevices {
    std::vector<CameraDevice> cameras;
    std::vector<MicrophoneDevice> microphones;
};

PresentDevices walk(bool cameras, bool microphones) {
    PresentDevices out;
    auto monitor = gst::DeviceMonitor::adopt(gst_device_monitor_new());
    if (!monitor)
        return out;
    if (cameras)
        gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    if (microphones)
        gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    // Not started: get_devices() probes every provider once, here and now.
    for (gst::Device& dev : gst::adoptList<GstDevice>(gst_device_monitor_get_devices(monitor.get()))) {
        const bool camera = gst_device_has_classes(dev.get(), "Video/Source");
        MediaDevice d;
        gst::GStr name(gst_device_get_display_name(dev.get()));
        d.name = QString::fromUtf8(name.get());
        if (const gst::Structure props{gst_device_get_properties(dev.get())})
            d.key = camera ? deviceNodeKey(props.get()) : microphoneKey(props.get());
        d.device = std::move(dev);
        addOnce(camera ? out.cameras : out.microphones, std::move(d));
    }
    return out;
}

} // namespace

QString deviceNodeKey(const GstStructure* props) {
    if (!props)
        return {};
    QString key;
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
    return walk(true, false).cameras;
}

std::vector<MicrophoneDevice> listMicrophones() {
    return walk(false, true).microphones;
}

int pickDevice(const std::vector<DeviceChoice>& present, const DeviceChoice& saved) {
    if (present.empty())
        return -1;
    auto find = [&](auto match) {
        const auto it = std::find_if(present.begin(), present.end(), match);
        return it == present.end() ? -1 : int(it - present.begin());
    };
    int i = find([&](const DeviceChoice& d) { return d.name == saved.name && d.key == saved.key; });
    if (i < 0)
        i = find([&](const DeviceChoice& d) { return d.name == saved.name; });
    return i < 0 ? 0 : i;
}

int pickDevice(const std::vector<MediaDevice>& present, const DeviceChoice& saved) {
    std::vector<DeviceChoice> ids;
    ids.reserve(present.size());
    for (const MediaDevice& d : present)
        ids.push_back({d.name, d.key});
    return pickDevice(ids, saved);
}

int defaultMicrophone(const std::vector<MicrophoneDevice>& present) {
    int chosen = -1;
    int chosenScore = -1;
    for (int i = 0; i < int(present.size()); ++i) {
        int score = 1;
        if (const gst::Structure props{gst_device_get_properties(present[i].device.get())}) {
            gboolean isDefault = FALSE;
            if (gst_structure_get_boolean(props.get(), "is-default", &isDefault) && isDefault)
                score = 2;
            const gchar* cls = gst_structure_get_string(props.get(), "device.class");
            if (cls && g_str_equal(cls, "monitor"))
                score = 0;
        }
        if (score > chosenScore) {
            chosen = i;
            chosenScore = score;
        }
    }
    return chosen;
}

int pickMicrophone(const std::vector<MicrophoneDevice>& present, const DeviceChoice& saved) {
    const int i = saved.name.isEmpty() ? -1 : pickDevice(present, saved);
    return i >= 0 && present[i].name == saved.name ? i : defaultMicrophone(present);
}

} // namespace kelumo

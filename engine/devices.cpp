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

// How directly a camera listing reaches its device: the V4L2 provider names the node itself
// ("device.path"); PipeWire names it under its own properties; libcamera gives no properties at
// all, so its cameras are known by name alone.
enum class Reach { NameOnly, ThroughAnotherStack, DeviceNode };

Reach cameraReach(const GstStructure* props) {
    if (!props)
        return Reach::NameOnly;
    const gchar* path = gst_structure_get_string(props, "device.path");
    if (path && g_str_has_prefix(path, "/dev/"))
        return Reach::DeviceNode;
    return deviceNodeKey(props).isEmpty() ? Reach::NameOnly : Reach::ThroughAnotherStack;
}

// The cameras and microphones listed so far, each physical device once.
struct Listing {
    std::vector<MediaDevice>& devices;
    std::vector<Reach> reach; // of each entry in devices

    // Two listings are one device when they name the same node, or when one of them is known by
    // name alone and the names agree. The more direct listing takes the place of the other.
    void add(MediaDevice dev, Reach how) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const bool same =
                (!dev.key.isEmpty() && devices[i].key == dev.key) ||
                ((how == Reach::NameOnly || reach[i] == Reach::NameOnly) && devices[i].name == dev.name);
            if (!same)
                continue;
            if (how > reach[i]) {
                qCDebug(lcCapture) << "device listed twice, the more direct listing kept:" << dev.name
                                   << dev.key;
                devices[i] = std::move(dev);
                reach[i] = how;
            } else {
                qCDebug(lcCapture) << "device listed twice, skipped:" << dev.name << dev.key;
            }
            return;
        }
        devices.push_back(std::move(dev));
        reach.push_back(how);
    }
};

// The started monitor of a running camera watch, or none. GStreamer 1.22 hands a provider's
// messages to the newest monitor made over it, and takes them away from every monitor when that
// one goes: a listing that made a monitor of its own would leave the watch deaf. While a watch
// runs, listings ask its monitor instead (a started monitor answers from the providers' own
// lists, without probing the hardware again).
gst::DeviceMonitor& runningMonitor() {
    static gst::DeviceMonitor monitor;
    return monitor;
}

struct PresentDevices {
    std::vector<CameraDevice> cameras;
    std::vector<MicrophoneDevice> microphones;
};

PresentDevices walk(bool cameras, bool microphones) {
    PresentDevices out;
    gst::DeviceMonitor monitor = runningMonitor();
    if (!monitor) {
        monitor = gst::DeviceMonitor::adopt(gst_device_monitor_new());
        if (!monitor)
            return out;
        if (cameras)
            gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
        if (microphones)
            gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    }
    Listing cameraList{out.cameras, {}};
    Listing microphoneList{out.microphones, {}};
    // Not started: get_devices() probes every provider once, here and now.
    for (gst::Device& dev : gst::adoptList<GstDevice>(gst_device_monitor_get_devices(monitor.get()))) {
        const bool camera = gst_device_has_classes(dev.get(), "Video/Source");
        if (camera ? !cameras : !microphones)
            continue;
        MediaDevice d = describeDevice(std::move(dev));
        if (camera) {
            const gst::Structure props{gst_device_get_properties(d.device.get())};
            cameraList.add(std::move(d), cameraReach(props.get()));
        } else {
            // Microphones: the first listing of a key stays; one without a key is never merged.
            microphoneList.add(std::move(d), Reach::DeviceNode);
        }
    }
    return out;
}

} // namespace

MediaDevice describeDevice(gst::Device dev) {
    MediaDevice d;
    gst::GStr name(gst_device_get_display_name(dev.get()));
    d.name = QString::fromUtf8(name.get());
    const bool camera = gst_device_has_classes(dev.get(), "Video/Source");
    if (const gst::Structure props{gst_device_get_properties(dev.get())})
        d.key = camera ? deviceNodeKey(props.get()) : microphoneKey(props.get());
    if (camera && d.key.isEmpty())
        d.key = d.name; // libcamera lists its cameras without any property: the name stands for it
    d.device = std::move(dev);
    return d;
}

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

void shareRunningMonitor(GstDeviceMonitor* monitor) {
    runningMonitor() = gst::DeviceMonitor::ref(monitor);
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

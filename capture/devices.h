#pragma once
// Finding cameras: what the GStreamer device monitor lists with class "Video/Source".
#include "capture/gst.h"

#include <QString>
#include <vector>

namespace kelumo {

struct CameraDevice {
    gst::Device device;
    QString name; // as the device names itself
    QString key;  // the device node behind it ("/dev/video0"), empty when unknown
};

// The cameras present now, in the monitor's order. A fresh probe at every call, so a camera
// plugged in since the last call is found. One physical camera listed by two providers (V4L2
// and PipeWire, say) appears once: the first listing wins.
std::vector<CameraDevice> listCameras();

// The device node a listing stands for, from the properties its provider set (V4L2:
// "device.path"; PipeWire: "api.v4l2.path", "object.path" such as "v4l2:/dev/video0");
// empty when none is known.
QString deviceNodeKey(const GstStructure* properties);

} // namespace kelumo

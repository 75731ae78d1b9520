#pragma once
// Finding cameras and microphones: what the GStreamer device monitor lists with class
// "Video/Source" and "Audio/Source", and which of them a saved choice stands for.
#include "gstreamer/handles.h"

#include <QMetaType>
#include <QString>
#include <vector>

namespace kelumo {

struct MediaDevice {
    gst::Device device;
    QString name; // as the device names itself
    QString key;  // the device node behind it ("/dev/video0"), or the provider's own path; may be empty
};
using CameraDevice = MediaDevice;
using MicrophoneDevice = MediaDevice;

struct PresentDevices {
    std::vector<CameraDevice> cameras;
    std::vector<MicrophoneDevice> microphones;
};

// The cameras (or microphones) present now, in the monitor's order. A fresh probe
// at every call, so a device plugged in since the last call is found. One physical camera listed
// by several providers appears once, in the place of its first listing: V4L2's listing of a
// device node is kept over PipeWire's of the same node, and a camera that only libcamera lists
// (by name alone) counts as the same as a listed camera of that name. A microphone listed twice
// under one key keeps its first listing.
std::vector<CameraDevice> listCameras();
std::vector<MicrophoneDevice> listMicrophones();

// The started monitor of a running watch (see camerawatch.h), which every listing then asks; null
// when the watch stops. The UI thread only.
void shareRunningMonitor(GstDeviceMonitor* monitor);

// A listed device with its name and key. A camera without any node (libcamera's) is keyed by
// its name, so it can still be chosen and found again.
MediaDevice describeDevice(gst::Device device);

// The device node a listing stands for, from the properties its provider set (V4L2:
// "device.path"; PipeWire: "api.v4l2.path", "object.path" such as "v4l2:/dev/video0");
// empty when none is known.
QString deviceNodeKey(const GstStructure* properties);

// A device as remembered between runs.
struct DeviceChoice {
    QString name;
    QString key;
};

// The index of the present device a saved choice stands for: the one with the same key and name;
// else the first with the same name (the same camera replugged on another port); else the first
// device. -1 when none is present.
int pickDevice(const std::vector<DeviceChoice>& present, const DeviceChoice& saved);
int pickDevice(const std::vector<MediaDevice>& present, const DeviceChoice& saved);

// The microphone used when none was chosen: the one its provider marks as the system's default,
// else the first that is not the monitor of an output. -1 when none is present.
int defaultMicrophone(const std::vector<MicrophoneDevice>& present);

// The microphone a saved choice stands for: the chosen one when it is present (by name, see
// pickDevice), else the default one. -1 when none is present.
int pickMicrophone(const std::vector<MicrophoneDevice>& present, const DeviceChoice& saved);

} // namespace kelumo

Q_DECLARE_METATYPE(kelumo::DeviceChoice)

#pragma once
// The camera's own picture controls (brightness, contrast, white balance, ...), whatever the
// device speaks: V4L2 control ioctls for a V4L2 camera, GstColorBalance for other sources.
#include <QString>
#include <gst/gst.h>

#include <memory>
#include <utility>
#include <vector>

namespace kelumo {

struct CameraControl {
    enum class Type { Integer, Boolean, Menu };
    quint32 id = 0;
    QString name;
    Type type = Type::Integer;
    qint32 minimum = 0;
    qint32 maximum = 0;
    qint32 step = 1;
    qint32 defaultValue = 0;
    qint32 value = 0;
    bool inactive = false; // shown, but not changeable now (its automatic mode is on, say)
    std::vector<std::pair<qint32, QString>> menu; // value and text of each menu entry
};

class CameraControls {
public:
    virtual ~CameraControls() = default;
    // The controls with their current values and states, read from the device now.
    virtual std::vector<CameraControl> read() = 0;
    virtual bool set(quint32 id, qint32 value) = 0;
};

// The controls of a camera's source element: V4L2 when the element names a device node that
// opens (or deviceNode, the node the device listing named, for sources such as PipeWire's that
// do not), else the GstColorBalance channels of the element (or of an element inside it).
// Null when the camera has none.
std::unique_ptr<CameraControls> openCameraControls(GstElement* source, const QString& deviceNode = {});

} // namespace kelumo

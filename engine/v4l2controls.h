#pragma once
// The control list of a V4L2 device. The ioctl calls go through V4l2Io so that the list code
// can be driven by a table of control descriptions where no device exists.
#include "engine/cameracontrols.h"

#include <linux/videodev2.h>

#include <memory>

namespace kelumo {

// The four control requests. Each returns false when the device refuses (errno-like failure).
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual bool queryExtCtrl(v4l2_query_ext_ctrl& query) = 0; // VIDIOC_QUERY_EXT_CTRL
    virtual bool queryMenu(v4l2_querymenu& item) = 0;          // VIDIOC_QUERYMENU
    virtual bool getCtrl(v4l2_control& control) = 0;           // VIDIOC_G_CTRL
    virtual bool setCtrl(v4l2_control& control) = 0;           // VIDIOC_S_CTRL
};

// The ioctls on an open device node. Null when the node does not open.
std::unique_ptr<V4l2Io> openV4l2Device(const QString& path);

// Every integer, boolean and menu control the device lists, in its order, with current values.
// Disabled, read-only and write-only controls are left out (nothing a user could set and see);
// inactive ones are kept and marked. Class headings, buttons and compound types are skipped.
std::vector<CameraControl> readV4l2Controls(V4l2Io& io);

class V4l2Controls : public CameraControls {
public:
    explicit V4l2Controls(std::unique_ptr<V4l2Io> io) : m_io(std::move(io)) {}
    std::vector<CameraControl> read() override { return readV4l2Controls(*m_io); }
    bool set(quint32 id, qint32 value) override;

private:
    std::unique_ptr<V4l2Io> m_io;
};

} // namespace kelumo

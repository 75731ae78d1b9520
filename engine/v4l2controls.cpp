/*
 * Reads and writes V4L2 camera controls through the V4l2Io interface. DeviceIo issues the ioctls
 * on a descriptor it owns and closes, and openV4l2Device() opens the node and wraps it.
 * readV4l2Controls() walks the driver's list with the NEXT_CTRL flag and turns each usable
 * integer, boolean or menu control into a CameraControl with range, menu entries and current
 * value. V4l2Controls holds one V4l2Io and sends read() and set() through it.
 */
#include "engine/v4l2controls.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kelumo {

namespace {

class DeviceIo : public V4l2Io {
public:
    explicit DeviceIo(int fd) : m_fd(fd) {}
    ~DeviceIo() override { ::close(m_fd); }
    bool queryExtCtrl(v4l2_query_ext_ctrl& q) override { return call(VIDIOC_QUERY_EXT_CTRL, &q); }
    bool queryMenu(v4l2_querymenu& m) override { return call(VIDIOC_QUERYMENU, &m); }
    bool getCtrl(v4l2_control& c) override { return call(VIDIOC_G_CTRL, &c); }
    bool setCtrl(v4l2_control& c) override { return call(VIDIOC_S_CTRL, &c); }

private:
    // Repeats the call while a signal interrupts it (EINTR); any other failure returns false.
    bool call(unsigned long request, void* arg) {
        int r;
        do {
            r = ::ioctl(m_fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r == 0;
    }
    int m_fd;
};

// V4L2 reports 64-bit bounds; values beyond the 32-bit range are pinned to its ends, so a maximum
// of 2^40 becomes 2 147 483 647.
qint32 clamp32(qint64 v) {
    return static_cast<qint32>(
        std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

std::unique_ptr<V4l2Io> openV4l2Device(const QString& path) {
    // Opening a second time beside the streaming source is what V4L2 allows for controls.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<DeviceIo>(fd);
}

std::vector<CameraControl> readV4l2Controls(V4l2Io& io) {
    std::vector<CameraControl> out;
    v4l2_query_ext_ctrl q{};
    // The NEXT_CTRL flag on id 0 asks for the first control; each found id with the flag asks for
    // the one after it.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    quint32 last = 0;
    // The bound only guards against a driver that never ends its list.
    for (int guard = 0; guard < 4096 && io.queryExtCtrl(q); ++guard) {
        const quint32 id = q.id;
        // Ids must rise; a repeated or lower id ends the walk instead of looping.
        if (id <= last && last != 0)
            break;
        last = id;
        // Copied because q is cleared for the next query before the rest of the body reads the
        // control.
        const v4l2_query_ext_ctrl found = q;
        q = {};
        q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;

        constexpr quint32 unusable =
            V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
        if (found.flags & unusable)
            continue;
        CameraControl c;
        switch (found.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            c.type = CameraControl::Type::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            c.type = CameraControl::Type::Boolean;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            c.type = CameraControl::Type::Menu;
            break;
        default:
            continue; // class headings, buttons, 64-bit, strings, compound values
        }
        c.id = id;
        c.name = QString::fromUtf8(found.name, qstrnlen(found.name, sizeof found.name));
        c.minimum = clamp32(found.minimum);
        c.maximum = clamp32(found.maximum);
        // A step of 0 is raised to 1.
        c.step = std::max<qint32>(1, clamp32(static_cast<qint64>(found.step)));
        c.defaultValue = clamp32(found.default_value);
        // Inactive or grabbed controls are kept and marked, not dropped.
        c.inactive = found.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED);

        if (c.type == CameraControl::Type::Menu) {
            // Indices run from minimum to maximum; a negative minimum ends the loop at once, so
            // such a menu has no entries and is dropped below.
            for (qint32 i = c.minimum; i <= c.maximum && i >= 0; ++i) {
                v4l2_querymenu m{};
                m.id = id;
                m.index = static_cast<quint32>(i);
                if (!io.queryMenu(m))
                    continue; // menus may have holes
                // Integer menus show the entry's number, other menus its name, cut at the first
                // NUL within the field.
                const QString text =
                    found.type == V4L2_CTRL_TYPE_INTEGER_MENU
                        ? QString::number(m.value)
                        : QString::fromUtf8(reinterpret_cast<const char*>(m.name),
                                            qstrnlen(reinterpret_cast<const char*>(m.name), sizeof m.name));
                c.menu.emplace_back(i, text);
            }
            if (c.menu.empty())
                continue;
        }

        v4l2_control value{};
        value.id = id;
        // When the current value cannot be read, the default stands in.
        c.value = io.getCtrl(value) ? value.value : c.defaultValue;
        out.push_back(std::move(c));
    }
    return out;
}

bool V4l2Controls::set(quint32 id, qint32 value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return m_io->setCtrl(c);
}

} // namespace kelumo

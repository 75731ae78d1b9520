/*
 * Picks the backend for a camera's picture controls. openCameraControls first tries V4L2 ioctls on
 * the node from the element's "device" property, or else on a /dev/video node passed in, and keeps
 * them only if they report at least one control. Otherwise it uses a GstColorBalance on the
 * element or on one inside a bin, wrapped in ColorBalanceControls, whose ids are channel indexes.
 */
#include "engine/cameracontrols.h"
#include "engine/logging.h"

#include "engine/v4l2controls.h"
#include "gstreamer/handles.h"

#include <gst/video/colorbalance.h>

namespace kelumo {

namespace {

// GstColorBalance channels as controls: one slider each, ids are channel positions. The
// interface knows no defaults; the middle of each range is the neutral setting of the
// balance elements in use (videobalance, v4l2src), so "defaults" means the middle.
class ColorBalanceControls : public CameraControls {
public:
    explicit ColorBalanceControls(gst::Element element) : m_element(std::move(element)) {
        // Each channel is stored with its own reference, so the held pointers do not rest on the
        // list the interface returned.
        for (const GList* l = gst_color_balance_list_channels(balance()); l; l = l->next)
            m_channels.push_back(gst::Ref<GstColorBalanceChannel>::ref(GST_COLOR_BALANCE_CHANNEL(l->data)));
    }

    std::vector<CameraControl> read() override {
        std::vector<CameraControl> out;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            GstColorBalanceChannel* ch = m_channels[i].get();
            CameraControl c;
            c.id = static_cast<quint32>(i);
            c.name = QString::fromUtf8(ch->label);
            c.minimum = ch->min_value;
            c.maximum = ch->max_value;
            // Integer middle of the range: -100..100 gives 0, and 0..255 gives 127.
            c.defaultValue = ch->min_value + (ch->max_value - ch->min_value) / 2;
            c.value = gst_color_balance_get_value(balance(), ch);
            out.push_back(std::move(c));
        }
        return out;
    }

    bool set(quint32 id, qint32 value) override {
        // Ids are vector positions, so any id at or past the channel count is rejected.
        if (id >= m_channels.size())
            return false;
        gst_color_balance_set_value(balance(), m_channels[id].get(), value);
        return true;
    }

    bool empty() const { return m_channels.empty(); }

private:
    GstColorBalance* balance() const { return GST_COLOR_BALANCE(m_element.get()); }
    gst::Element m_element;
    std::vector<gst::Ref<GstColorBalanceChannel>> m_channels;
};

// The device node a V4L2 source element reads from; empty for other elements.
QString v4l2DeviceOf(GstElement* source) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device"))
        return {};
    gchar* device = nullptr;
    g_object_get(source, "device", &device, nullptr);
    // GStr owns the string that g_object_get allocated; a null device gives an empty QString.
    gst::GStr owned(device);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

} // namespace

std::unique_ptr<CameraControls> openCameraControls(GstElement* source, const QString& deviceNode) {
    if (!source)
        return nullptr;
    QString node = v4l2DeviceOf(source);
    // Only names starting with /dev/video are opened as device files.
    if (node.isEmpty() && deviceNode.startsWith(QLatin1String("/dev/video")))
        node = deviceNode;
    if (!node.isEmpty()) {
        if (auto io = openV4l2Device(node)) {
            auto controls = std::make_unique<V4l2Controls>(std::move(io));
            // A node that opens but reports no controls still falls through to colour balance.
            if (!controls->read().empty())
                return controls;
        } else {
            qCDebug(lcCapture) << "cannot open" << node << "for its controls";
        }
    }
    gst::Element balance;
    if (GST_IS_COLOR_BALANCE(source))
        balance = gst::Element::ref(source);
    else if (GST_IS_BIN(source))
        balance = gst::Element::adopt(gst_bin_get_by_interface(GST_BIN(source), GST_TYPE_COLOR_BALANCE));
    if (!balance)
        return nullptr;
    auto controls = std::make_unique<ColorBalanceControls>(std::move(balance));
    // An element with the interface but no channels counts as having no controls.
    if (controls->empty())
        return nullptr;
    return controls;
}

} // namespace kelumo

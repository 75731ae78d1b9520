/*
 * Runs a GStreamer device monitor filtered to video and audio sources and turns its device-added
 * and device-removed messages for video sources into cameraAdded and cameraRemoved signals on the
 * watch's own thread. The bus's sync handler runs on other threads, so it reaches the watch only
 * through a shared Relay. Under the Relay's mutex it posts deliver() as a queued call, and stop()
 * clears the Relay's target before tearing the monitor down. CameraReturn sits on top:
 * cameraLost() records the lost camera and starts the watch, and added() emits cameraBack only for
 * a camera matching it by name and key.
 */
#include "engine/camerawatch.h"
#include "engine/logging.h"

#include <QMetaObject>
#include <QMutex>

namespace kelumo {

// The bus's sync handler runs on the providers' threads: it reaches the watch only while the
// watch is there to be reached, and only through a queued call.
struct CameraWatch::Relay {
    QMutex mutex;
    // Cleared by stop() under the mutex, so once stop() holds the lock no handler can queue a new
    // call on this watch.
    CameraWatch* target = nullptr;
};

GstBusSyncReply CameraWatch::relay(GstBus*, GstMessage* message, gpointer data) {
    const auto type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED) {
        GstDevice* raw = nullptr;
        if (type == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(message, &raw);
        else
            gst_message_parse_device_removed(message, &raw);
        // Audio sources pass the monitor's filter too but are not reported; the parsed device
        // reference is released before dropping.
        if (!gst_device_has_classes(raw, "Video/Source")) {
            gst_object_unref(raw);
            return GST_BUS_DROP;
        }
        // The parsed reference is adopted here, so it is released when the temporary goes.
        const MediaDevice d = describeDevice(gst::Device::adopt(raw));
        const DeviceChoice camera{d.name, d.key};
        // The heap shared_ptr handed to the bus keeps this Relay alive after m_relay is reset,
        // until the bus's destroy notify deletes it.
        Relay* r = static_cast<std::shared_ptr<Relay>*>(data)->get();
        QMutexLocker lock(&r->mutex);
        // Posting while holding the lock keeps stop() from clearing the target between the check
        // and the post; the lambda holds its own copy of the camera, not the message.
        if (CameraWatch* target = r->target) {
            const bool added = type == GST_MESSAGE_DEVICE_ADDED;
            QMetaObject::invokeMethod(
                target, [target, added, camera] { target->deliver(added, camera); }, Qt::QueuedConnection);
        }
    }
    return GST_BUS_DROP; // the bus lets go of the message
}

CameraWatch::CameraWatch(QObject* parent) : QObject(parent) {}

CameraWatch::~CameraWatch() {
    stop();
}

bool CameraWatch::start() {
    if (m_monitor)
        return true;
    auto monitor = gst::DeviceMonitor::adopt(gst_device_monitor_new());
    if (!monitor)
        return false;
    // Microphones too: while the watch runs, every listing asks this monitor (devices.h).
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    // A fresh Relay per start, shared with the bus through the copy whose deleter runs when the
    // handler is replaced.
    m_relay = std::make_shared<Relay>();
    m_relay->target = this;
    const gst::Bus bus = gst::Bus::adopt(gst_device_monitor_get_bus(monitor.get()));
    gst_bus_set_sync_handler(bus.get(), relay, new std::shared_ptr<Relay>(m_relay),
                             [](gpointer p) { delete static_cast<std::shared_ptr<Relay>*>(p); });
    // On failure the handler is removed again, which runs the destroy notify, and m_monitor stays
    // empty, so a later start() tries afresh.
    if (!gst_device_monitor_start(monitor.get())) {
        qCWarning(lcCapture) << "the device monitor does not start: cameras plugged in are not noticed";
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        m_relay.reset();
        return false;
    }
    m_monitor = std::move(monitor);
    shareRunningMonitor(m_monitor.get());
    return true;
}

void CameraWatch::stop() {
    if (!m_monitor)
        return;
    {
        // Clearing the target first stops new posts; calls already queued reach deliver() after
        // m_monitor is emptied and are ignored there.
        QMutexLocker lock(&m_relay->mutex);
        m_relay->target = nullptr;
    }
    shareRunningMonitor(nullptr);
    gst_device_monitor_stop(m_monitor.get());
    const gst::Bus bus = gst::Bus::adopt(gst_device_monitor_get_bus(m_monitor.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    m_monitor = {};
    m_relay.reset();
}

bool CameraWatch::isRunning() const {
    return bool(m_monitor);
}

void CameraWatch::deliver(bool added, const DeviceChoice& camera) {
    if (!m_monitor)
        return; // stopped after the message was sent
    qCDebug(lcCapture) << (added ? "camera plugged in:" : "camera pulled out:") << camera.name << camera.key;
    if (added)
        emit cameraAdded(camera);
    else
        emit cameraRemoved(camera);
}

CameraReturn::CameraReturn(QObject* parent) : QObject(parent) {
    connect(&m_watch, &CameraWatch::cameraAdded, this, &CameraReturn::added);
    connect(&m_watch, &CameraWatch::cameraRemoved, this, &CameraReturn::removed);
}

void CameraReturn::cameraLost(const DeviceChoice& camera) {
    m_lost = camera;
    m_watch.start(); // idempotent; the cameras present now arrive as "added" first
    // The watch's reports are queued, so they arrive after this scan: if the lost camera is still
    // listed, its initial "added" finds m_stillListed true and is ignored.
    m_stillListed = false;
    for (const CameraDevice& present : listCameras()) // through the watch's monitor: no new probe
        m_stillListed = m_stillListed || isLost({present.name, present.key});
    qCInfo(lcCapture) << "waiting for the lost camera to come back:" << camera.name << camera.key
                      << (m_stillListed ? "(still listed)" : "");
}

void CameraReturn::forget() {
    m_lost.reset();
    m_watch.stop();
}

bool CameraReturn::isLost(const DeviceChoice& camera) const {
    return m_lost && camera.name == m_lost->name && camera.key == m_lost->key;
}

// Example: the lost camera is still listed, so its initial "added" is skipped; it is then pulled
// out, removed() clears the flag, and the next "added" emits cameraBack.
void CameraReturn::added(const DeviceChoice& camera) {
    if (!isLost(camera) || m_stillListed)
        return;
    qCInfo(lcCapture) << "the lost camera is back:" << camera.name << camera.key;
    emit cameraBack(*m_lost);
}

void CameraReturn::removed(const DeviceChoice& camera) {
    if (isLost(camera))
        m_stillListed = false;
}

} // namespace kelumo

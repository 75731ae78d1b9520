#pragma once
// Watches for cameras being plugged in and pulled out while it runs: a started GStreamer device
// monitor, whose messages reach the UI thread as queued calls. Used to find a lost camera again.
#include "engine/devices.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace kelumo {

class CameraWatch : public QObject {
    Q_OBJECT
public:
    explicit CameraWatch(QObject* parent = nullptr);
    ~CameraWatch() override;

    // Starts watching; the cameras present at the start are reported as added too. False when the
    // device monitor cannot start (then nothing is reported).
    bool start();
    void stop();
    bool isRunning() const;

signals:
    void cameraAdded(const kelumo::DeviceChoice& camera);
    void cameraRemoved(const kelumo::DeviceChoice& camera);

private:
    struct Relay;
    static GstBusSyncReply relay(GstBus* bus, GstMessage* message, gpointer data);
    void deliver(bool added, const DeviceChoice& camera);

    gst::DeviceMonitor m_monitor;
    std::shared_ptr<Relay> m_relay;
};

// Brings a lost camera back: after the camera in use was lost (unplugged, or its driver failed),
// it waits for a camera of the same name and node to be plugged in again and says so. A camera
// still listed when the loss was noticed counts only once it has gone and come back, so a
// camera that keeps failing is not reopened over and over.
class CameraReturn : public QObject {
    Q_OBJECT
public:
    explicit CameraReturn(QObject* parent = nullptr);

    // The camera in use was lost: wait for it.
    void cameraLost(const DeviceChoice& camera);
    // Stop waiting (a camera is open again, or the user chose another one).
    void forget();
    bool isWaiting() const { return m_lost.has_value(); }

signals:
    void cameraBack(const kelumo::DeviceChoice& camera);

private:
    void added(const DeviceChoice& camera);
    void removed(const DeviceChoice& camera);
    bool isLost(const DeviceChoice& camera) const;

    CameraWatch m_watch;
    std::optional<DeviceChoice> m_lost;
    bool m_stillListed = false; // the lost camera has not been seen going away yet
};

} // namespace kelumo

#pragma once
// Watches for cameras being plugged in and pulled out while it runs: a started GStreamer device
// monitor, whose messages reach the UI thread as queued calls. Used to find a lost camera again.
#include "engine/devices.h"

#include <QObject>
#include <memory>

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

} // namespace kelumo

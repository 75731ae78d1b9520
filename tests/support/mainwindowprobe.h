/*
 * Holds a MainWindow reference and returns its crop, drag, auto-open, frame-rate and snapshot
 * fields, so tests can read them without changing the window.
 */
#pragma once
// Read access to the main window's state fields for tests.
#include "app/mainwindow.h"

class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow& window) : m_w(window) {}
    kelumo::crop::Rect cropRect() const { return m_w.m_cropRect; }
    int cropCenterX() const { return m_w.m_cropCenterX; }
    int cropCenterY() const { return m_w.m_cropCenterY; }
    int cropWidth() const { return m_w.m_cropWidth; }
    int cropHeight() const { return m_w.m_cropHeight; }
    bool dragging() const { return m_w.m_dragging; }
    bool autoOpen() const { return m_w.m_autoOpen; }
    int frameRate() const { return m_w.m_frameRate; }
    const QImage& snapshot() const { return m_w.m_snapshot; }

private:
    // Only a reference is held, so the window must outlive the probe.
    MainWindow& m_w;
};

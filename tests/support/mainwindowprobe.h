#pragma once
// Read access to the main window's state fields for tests.
#include "app/zorvintunit.h"

class MainWindowProbe {
public:
    explicit MainWindowProbe(Tzorvint_win& window) : m_w(window) {}
    kelumo::crop::Rect cropRect() const { return m_w.CropRect; }
    int cropCenterX() const { return m_w.CropCenterX; }
    int cropCenterY() const { return m_w.CropCenterY; }
    int cropWidth() const { return m_w.CropWidth; }
    int cropHeight() const { return m_w.CropHeight; }
    bool dragging() const { return m_w.Dragging; }
    bool autoOpen() const { return m_w.AutoOpen; }
    int frameRate() const { return m_w.FrameRate; }
    const QImage& snapshot() const { return m_w.Snapshot; }

private:
    Tzorvint_win& m_w;
};

#pragma once
// Where the capture session hands its preview: the newest frame, already scaled to frameSize(),
// on the UI thread. The preview widget is one; a test can be another.
#include <QImage>
#include <QSize>

namespace kelumo {

class FrameSink {
public:
    // The newest frame; a null image: nothing to show (no camera, or the preview is off).
    virtual void showFrame(const QImage& frame) = 0;
    // The size frames are scaled to before they are handed over.
    virtual QSize frameSize() const = 0;

protected:
    ~FrameSink() = default;
};

} // namespace kelumo

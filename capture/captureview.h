#pragma once
// The capture view: the preview widget. It paints the newest frame the capture session hands it,
// scaled to its client area, and grabs exactly what it shows; its size is the size the session
// scales frames to. It knows nothing of the camera: the window joins it to the session
// (showSession). Only the UI thread calls it.
#include "engine/framesink.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace kelumo {

class CaptureSession;

class CaptureView : public QWidget, public FrameSink {
    Q_OBJECT
public:
    explicit CaptureView(QWidget* parent = nullptr);

    // FrameSink: the frame to paint (a null image paints black), and the view's client size.
    void showFrame(const QImage& frame) override;
    QSize frameSize() const override;

    // Exactly the pixels the view shows now, at its client size (for a snapshot).
    QImage grabDisplayed() const;

    // Frames painted since the view was made (for tests and benchmarks).
    quint64 framesPainted() const;

signals:
    // A frame was painted (first-frame timing in benchmarks and tests).
    void framePainted();
    // The client size changed: frames are wanted at the new size.
    void resized();
    // Whether anyone can see the view: shown, in a window that is not minimised. Nothing needs
    // decoding for a view nobody sees.
    void seenChanged(bool seen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    bool isSeen() const;

private:
    void tellSeen();

    QImage m_frame;                    // the frame on screen
    QPointer<QWidget> m_watchedWindow; // the top-level window whose minimising is followed
    bool m_seen = false;
    bool m_frameUnpainted = false;
    quint64 m_painted = 0;
};

// Makes `view` the session's preview: frames go to it, at its size, also after it is resized.
void showSession(CaptureSession& session, CaptureView& view);

} // namespace kelumo

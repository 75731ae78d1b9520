/*
 * The preview widget keeps the latest frame from the session and paints it stretched over its
 * whole area, or black when there is none. It tracks whether it is shown and its top-level window
 * is not minimised, and reports each change through seenChanged. showSession wires that signal,
 * the size and the frames into a CaptureSession.
 */
#include "capture/captureview.h"

#include "engine/capturesession.h"

#include <QPainter>
#include <QResizeEvent>

namespace kelumo {

CaptureView::CaptureView(QWidget* parent) : QWidget(parent) {
    // paintEvent() covers every pixel (frame or black); nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptureView::showFrame(const QImage& frame) {
    m_frame = frame;
    // Only a real frame counts as one to paint; a null image paints black without raising
    // framePainted.
    m_frameUnpainted = !frame.isNull();
    update();
}

QSize CaptureView::frameSize() const {
    return size();
}

void CaptureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), m_frame);
    // Counts and signals once per frame received, not once per repaint: a resize or expose
    // repaints the same frame without a second framePainted.
    if (std::exchange(m_frameUnpainted, false)) {
        ++m_painted;
        emit framePainted();
    }
}

QImage CaptureView::grabDisplayed() const {
    if (width() < 1 || height() < 1)
        return {};
    // Painted the way paintEvent paints, so the pixels are the ones on screen.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    if (m_frame.isNull())
        painter.fillRect(image.rect(), Qt::black);
    else
        painter.drawImage(image.rect(), m_frame);
    return image;
}

void CaptureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

void CaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Minimising the window does not hide this child, so the top-level window's state changes are
    // watched instead; the filter moves when the view is shown under another window.
    if (window() != this && m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    tellSeen();
}

void CaptureView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tellSeen();
}

bool CaptureView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        tellSeen();
    return QWidget::eventFilter(watched, event);
}

bool CaptureView::isSeen() const {
    return isVisible() && !window()->isMinimized();
}

void CaptureView::tellSeen() {
    const bool seen = isSeen();
    if (seen == m_seen)
        return;
    m_seen = seen;
    emit seenChanged(seen);
}

quint64 CaptureView::framesPainted() const {
    return m_painted;
}

void showSession(CaptureSession& session, CaptureView& view) {
    session.setFrameSink(&view);
    session.setPreviewWanted(view.isSeen());
    QObject::connect(&view, &CaptureView::resized, &session, &CaptureSession::viewResized);
    QObject::connect(&view, &CaptureView::seenChanged, &session, &CaptureSession::setPreviewWanted);
    // Once the view is destroyed, the session stops sending frames to it.
    QObject::connect(&view, &QObject::destroyed, &session, [&session] { session.setFrameSink(nullptr); });
}

} // namespace kelumo

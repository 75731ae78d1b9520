#pragma once
// The main window as a user meets it: created, shown and exposed on the (virtual) display.
//   ShownWindow window;
//   QVERIFY(window.exposed());
//   Tzorvint_win& w = window.w;
#include "app/zorvintunit.h"
#include "capture/captureview.h"
#include "engine/capturesession.h"
#include "ui_zorvintunit.h"

#include <QTest>

class ShownWindow {
public:
    ShownWindow() {
        w.show();
        m_exposed = QTest::qWaitForWindowExposed(&w);
    }
    bool exposed() const { return m_exposed; }
    // Opens the camera as the button does and waits for its first painted frame.
    bool openCamera() {
        w.BtngoClick();
        return QTest::qWaitFor([this] { return view()->framesPainted() > 0; }, 10000);
    }
    kelumo::CaptureView* view() const { return w.form()->ImageEnVideoView1; }
    kelumo::CaptureSession* session() const { return w.session(); }

    Tzorvint_win w;

private:
    bool m_exposed = false;
};

#pragma once
// The main window as a user meets it: created, shown and exposed on the (virtual) display.
//   ShownWindow window;
//   QVERIFY(window.exposed());
//   MainWindow& w = window.w;
#include "app/mainwindow.h"
#include "capture/captureview.h"
#include "engine/capturesession.h"
#include "ui_mainwindow.h"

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
        w.openCamera();
        return QTest::qWaitFor([this] { return view()->framesPainted() > 0; }, 10000);
    }
    kelumo::CaptureView* view() const { return w.form()->videoPreview; }
    kelumo::CaptureSession* session() const { return w.session(); }

    MainWindow w;

private:
    bool m_exposed = false;
};

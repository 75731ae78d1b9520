#pragma once
// A capture session and its preview, as the main window holds them: the view (320 x 241) in a
// shown host widget, receiving the session's frames.
//   PreviewHost host;
//   QVERIFY(host.exposed());
//   QVERIFY(host.session.connectCamera());
#include "capture/captureview.h"
#include "engine/capturesession.h"

#include <QTest>
#include <QWidget>

class PreviewHost {
public:
    PreviewHost() {
        host.resize(340, 260);
        view = new kelumo::CaptureView(&host);
        view->setGeometry(10, 10, 320, 241);
        kelumo::showSession(session, *view);
        host.show();
        m_exposed = QTest::qWaitForWindowExposed(&host);
    }
    bool exposed() const { return m_exposed; }
    // Waits until the view has painted n more frames.
    bool waitFrames(int n, int ms = 20000) {
        const quint64 start = view->framesPainted();
        return QTest::qWaitFor([&] { return view->framesPainted() >= start + n; }, ms);
    }

    kelumo::CaptureSession session; // outlives the view, which leaves it when it goes
    QWidget host;
    kelumo::CaptureView* view = nullptr;

private:
    bool m_exposed = false;
};

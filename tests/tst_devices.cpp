// Choosing the camera and the microphone from the window's menus, and the format kept for each
// camera: each choice survives a restart, and a device that is gone falls back without a word.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "settings/statefile.h"
#include "shell/prompts.h"
#include "support/ffprobe.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"
#include "support/testcamera.h"

#include <QMenu>
#include <QtTest>

using namespace kelumo;

namespace {

// The window shown and its camera open, as a user starts it.
struct Started : ShownWindow {
    Started() {
        if (exposed())
            w.openCamera();
    }
};

// The entries of a device menu as it opens now: text and check mark.
QList<QAction*> menuEntries(MainWindow& w, const char* menuName) {
    QMenu* menu = w.findChild<QMenu*>(QLatin1String(menuName));
    if (!menu)
        return {};
    emit menu->aboutToShow();
    QList<QAction*> entries;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            entries << a;
    return entries;
}

QStringList checkedTexts(const QList<QAction*>& entries) {
    QStringList out;
    for (QAction* a : entries)
        if (a->isChecked())
            out << a->text();
    return out;
}

const QString kFirst = QStringLiteral("Kelumo Test Camera");
const QString kSecond = QStringLiteral("Kelumo Test Camera 2");

} // namespace

class TestDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        resetTestCamera();
        qputenv("KELUMO_TESTCAM_COUNT", "2");
    }
    void cleanup() {
        resetTestCamera();
        prompts::answerDialogs<FormatDialog>(nullptr);
    }

    void cameraChosenKeptAndFallenBackFrom() {
        TempSettings settings;
        {
            Started s;
            QCOMPARE(s.session()->currentCamera().name, kFirst);
            const auto entries = menuEntries(s.w, "cameraMenu");
            QCOMPARE(entries.size(), 2);
            QCOMPARE(checkedTexts(entries), QStringList{kFirst});
            entries[1]->trigger(); // reconnects at once
            QCOMPARE(s.session()->state(), CaptureSession::State::Connected);
            QCOMPARE(s.session()->currentCamera().name, kSecond);
            QCOMPARE(s.w.form()->statusPane->text(), QStringLiteral("摄像头已成功启动..."));
            QCOMPARE(checkedTexts(menuEntries(s.w, "cameraMenu")), QStringList{kSecond});
        }
        {
            Started s; // the next start
            QCOMPARE(s.session()->currentCamera().name, kSecond);
        }
        qputenv("KELUMO_TESTCAM_UNPLUGGED", "2");
        {
            Started s; // the chosen camera is gone: the first one, no message
            QCOMPARE(s.session()->currentCamera().name, kFirst);
            QVERIFY(prompts::takeShown().isEmpty());
            QCOMPARE(checkedTexts(menuEntries(s.w, "cameraMenu")), QStringList{kFirst});
        }
        QCOMPARE(remembered::chosenCamera().name, kSecond); // kept for its return
    }

    // "不录制声音" records the picture alone and says nothing; a chosen microphone records sound.
    void microphoneChoice_data() {
        QTest::addColumn<int>("entry"); // in the menu; -1: the last one, "不录制声音"
        QTest::addColumn<bool>("sound");
        QTest::newRow("the second microphone") << 1 << true;
        QTest::newRow("no sound") << -1 << false;
    }
    void microphoneChoice() {
        QFETCH(int, entry);
        QFETCH(bool, sound);
        TempSettings settings;
        const QString avi = settings.dir() + QStringLiteral("/mic.avi");
        {
            Started s;
            auto entries = menuEntries(s.w, "microphoneMenu");
            QCOMPARE(entries.size(), 3);
            QCOMPARE(entries.last()->text(), QStringLiteral("不录制声音"));
            QCOMPARE(checkedTexts(entries).size(), 1); // the system's default microphone
            QVERIFY(!entries.last()->isChecked());
            (entry < 0 ? entries.last() : entries[entry])->trigger();
            const QString chosen = (entry < 0 ? entries.last() : entries[entry])->text();
            QCOMPARE(checkedTexts(menuEntries(s.w, "microphoneMenu")), QStringList{chosen});
        }
        Started s; // kept across a restart
        prompts::queueSaveAnswer(avi);
        s.w.toggleRecording();
        QVERIFY(s.session()->isRecording());
        QTest::qWait(1200);
        s.w.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!s.session()->isRecording(), 5000);
        const Probe p = probe(avi);
        QVERIFY(p.ok);
        QCOMPARE(p.hasAudio, sound);
        const auto shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1); // the save dialog; no "without sound" note for a choice
    }

    // The format chosen in the format dialog is the camera's at the next connection, while the
    // camera offers it; a stored format it does not offer is passed over quietly.
    void formatKeptPerCamera() {
        TempSettings settings;
        {
            Started s;
            prompts::answerDialogs<FormatDialog>([](FormatDialog& d) {
                for (int i = 0; i < int(d.formats().size()); ++i)
                    if (d.formats()[i].width == 320 && !d.formats()[i].isJpeg())
                        d.selectIndex(i);
                return true;
            });
            s.w.chooseFormat();
            QCOMPARE(s.w.form()->videoPreviewBox->title(), QStringLiteral("视频预览 (320x240)"));
        }
        {
            Started s;
            QCOMPARE(s.w.form()->videoPreviewBox->title(), QStringLiteral("视频预览 (320x240)"));
            // The other camera has a format of its own: the default.
            menuEntries(s.w, "cameraMenu")[1]->trigger();
            QCOMPARE(s.session()->currentCamera().name, kSecond);
            QCOMPARE(s.w.form()->videoPreviewBox->title(), QStringLiteral("视频预览 (640x480)"));
        }
        settings.writeState("[Devices]\ncamera_name=" + kFirst.toUtf8() + "\n[Formats]\n" + kFirst.toUtf8() +
                            "=YUY2 999x111 30/1\n");
        Started s;
        QCOMPARE(s.session()->state(), CaptureSession::State::Connected);
        QCOMPARE(s.w.form()->videoPreviewBox->title(), QStringLiteral("视频预览 (640x480)"));
        QVERIFY(prompts::takeShown().isEmpty());
    }
};

QTEST_MAIN(TestDevices)
#include "tst_devices.moc"

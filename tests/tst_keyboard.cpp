// The main window from the keyboard alone: each shortcut pressed on the real window with its
// effect, disabled buttons' shortcuts doing nothing, Tab in reading order, Alt+Down on a drop-down
// button and the arrow keys on the crop view.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/controls.h"
#include "capture/captureview.h"
#include "engine/capturesession.h"
#include "support/mainwindowprobe.h"
#include "support/tempsettings.h"

#include <QMenu>
#include <QTabBar>
#include <QtTest>

using namespace kelumo;

namespace {

// How far the window is brought before the key is pressed.
enum Stage { Fresh, Connected, Photo, Cut, CutOnCropPage };

// The class of the dialog a key made the window run (answered with Cancel through the prompts,
// never shown), or empty when none ran.
class DialogCatcher {
public:
    // Registers one handler per class name in kDialogs. Each handler records the dialog's class
    // and returns false, which the class comment describes as answering Cancel. If several dialogs
    // run, the last one's name is what name() returns.
    DialogCatcher() {
        for (const char* name : kDialogs)
            prompts::answerDialogs(name, [this](QDialog& dialog) {
                m_name = QString::fromLatin1(dialog.metaObject()->className());
                return false;
            });
    }
    // Unregisters every handler by passing nullptr. The lambdas capture this, so a handler left
    // registered would write into a destroyed object the next time such a dialog runs.
    ~DialogCatcher() {
        for (const char* name : kDialogs)
            prompts::answerDialogs(name, nullptr);
    }
    QString name() const { return m_name; }

private:
    // Only these three classes are caught. A dialog of any other class leaves m_name empty, so the
    // final check in shortcuts() cannot see it.
    static constexpr const char* kDialogs[] = {"SettingsDialog", "FrameRateDialog", "AboutDialog"};
    QString m_name;
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    void bringTo(MainWindow& w, Stage stage) {
        // The stages are cumulative because the checks use >= on the enum order Fresh < Connected
        // < Photo < Cut < CutOnCropPage. For example, Cut runs openCamera, takePhoto and cropPhoto
        // in that order.
        auto* ui = w.form();
        if (stage >= Connected) {
            w.openCamera();
            // The photo needs a painted preview frame, so this waits up to 10 s for the first one
            // before any later stage takes a snapshot.
            QTRY_VERIFY_WITH_TIMEOUT(ui->videoPreview->framesPainted() > 0, 10000);
        }
        if (stage >= Photo)
            w.takePhoto();
        if (stage >= Cut)
            w.cropPhoto();
        // Only CutOnCropPage switches back to the crop tab. After cropPhoto the window shows the
        // photo preview tab, as the "cut" check in shortcuts() expects.
        if (stage == CutOnCropPage)
            ui->photoTabs->setCurrentWidget(ui->cropTab);
        // Discards the prompts recorded while reaching the stage, so the checks afterwards count
        // only those caused by the key.
        prompts::takeShown();
    }

    // Window shortcuts fire only when the window is exposed and active, so both waits must succeed
    // before any key is sent.
    void showActive(MainWindow& w) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    // Each row gives the stage to reach, the key sequence, the expected effect and an optional
    // focus control. The effect is either a keyword handled in shortcuts() or the class name of
    // the dialog the key must run.
    void shortcuts_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("focus"); // the control that has focus when the key is pressed
        QTest::newRow("Ctrl+O opens the camera")
            << int(Fresh) << QKeySequence("Ctrl+O") << "connected" << QString();
        QTest::newRow("Space takes a photo")
            << int(Connected) << QKeySequence("Space") << "photo" << QString();
        QTest::newRow("Space without a camera does nothing")
            << int(Fresh) << QKeySequence("Space") << "nothing" << QString();
        QTest::newRow("Ctrl+X cuts out the frame")
            << int(Photo) << QKeySequence("Ctrl+X") << "cut" << QString();
        QTest::newRow("Ctrl+X before a photo does nothing")
            << int(Connected) << QKeySequence("Ctrl+X") << "nothing" << QString();
        QTest::newRow("Ctrl+S saves the cut-out")
            << int(Cut) << QKeySequence("Ctrl+S") << "saved" << QString();
        QTest::newRow("Ctrl+S saves while the crop page is shown")
            << int(CutOnCropPage) << QKeySequence("Ctrl+S") << "saved" << QString();
        QTest::newRow("Ctrl+S before a cut does nothing")
            << int(Photo) << QKeySequence("Ctrl+S") << "nothing" << QString();
        QTest::newRow("Ctrl+C copies the cut-out")
            << int(Cut) << QKeySequence("Ctrl+C") << "copied" << QString();
        QTest::newRow("Ctrl+R starts recording")
            << int(Connected) << QKeySequence("Ctrl+R") << "recording" << QString();
        QTest::newRow("Ctrl+R without a camera does nothing")
            << int(Fresh) << QKeySequence("Ctrl+R") << "nothing" << QString();
        QTest::newRow("Ctrl+P opens the settings")
            << int(Fresh) << QKeySequence("Ctrl+P") << "SettingsDialog" << QString();
        QTest::newRow("F1 opens the about box")
            << int(Fresh) << QKeySequence("F1") << "AboutDialog" << QString();
        // With aboutButton focused, Return activates that button, so the effect is the about
        // dialog rather than a window shortcut.
        QTest::newRow("Enter presses the focused button")
            << int(Connected) << QKeySequence("Return") << "AboutDialog"
            << "aboutButton";
        // Space is the photo shortcut even while a button has focus. The row expects a photo, not
        // a press of aboutButton.
        QTest::newRow("Space takes a photo while a button has focus")
            << int(Connected) << QKeySequence("Space") << "photo"
            << "aboutButton";
        QTest::newRow("Ctrl+Q closes the window")
            << int(Fresh) << QKeySequence("Ctrl+Q") << "closed" << QString();
    }
    // Builds a fresh window at the row's stage, presses the keys, then checks the effect. Each
    // effect has its own branch, and the final check rejects any dialog the row did not expect.
    void shortcuts() {
        QFETCH(int, stage);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, effect);
        QFETCH(QString, focus);
        TempSettings settings;
        MainWindow w;
        showActive(w);
        bringTo(w, Stage(stage));
        auto* ui = w.form();
        MainWindowProbe probe(w);
        // Recorded before the key so the "nothing" and dialog branches can show that the photo
        // state did not change.
        const bool hadPhoto = !probe.snapshot().isNull();
        // A recording is saved as .avi and everything else as .jpg. The answer is queued before
        // the key so the save prompt the key opens gets this path.
        const QString path = settings.dir() + (effect == "recording" ? "/keys.avi" : "/keys.jpg");
        prompts::queueSaveAnswer(path);

        // focus is an object name. The row's control must exist, because findChild's result is
        // used without a check.
        if (!focus.isEmpty())
            w.findChild<QWidget*>(focus)->setFocus();
        // Constructed before the key press and destroyed at the end of the test, so it sees only
        // dialogs run from this point on.
        DialogCatcher modal;
        // Keys go where a person's keys go: to the control with focus, shortcuts first.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        // Window shortcuts need the window active; the tests share one display, where another
        // test's window may take the activation.
        w.activateWindow();
        // Activation is checked again right before the key. A failed wait stops the row instead of
        // sending keys to an inactive window.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The whole sequence goes to the target widget, so Ctrl+O is pressed and released as one
        // chord.
        QTest::keySequence(target, keys);

        if (effect == "connected") {
            QVERIFY(w.session()->isConnected());
        } else if (effect == "photo") {
            QVERIFY(!probe.snapshot().isNull());
            QVERIFY(ui->cropButton->isEnabled());
        } else if (effect == "cut") {
            // A cut switches to the photo preview tab and fills croppedPhotoView.
            QCOMPARE(ui->photoTabs->currentWidget(), ui->photoPreviewTab);
            QVERIFY(!ui->croppedPhotoView->image().isNull());
        } else if (effect == "saved") {
            // The file exists only if the queued path reached the save prompt and the image was
            // written there.
            QVERIFY(QFile::exists(path));
        } else if (effect == "copied") {
            const auto shown = prompts::takeShown();
            QCOMPARE(shown.size(), 1);
            // Copying reports exactly one prompt, this clipboard message.
            QCOMPARE(shown[0].text, QStringLiteral("已成功复制到剪贴板"));
        } else if (effect == "recording") {
            QVERIFY2(w.session()->isRecording(), qPrintable(w.session()->lastError().describe()));
            // Lets the recording run 300 ms so the file has content, which the size check below
            // relies on.
            QTest::qWait(300);
            // The same key stops it, pressed where the focus is now: the control that had it may
            // have been disabled by the recording's start, and Qt has moved the focus on.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            // The focus widget is looked up again instead of reusing target, for the reason given
            // in the comment above.
            QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : &w, keys);
            // Stopping can finish asynchronously, so this polls for up to 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(!w.session()->isRecording(), 10000);
            QVERIFY(QFileInfo(path).size() > 0);
        } else if (effect == "closed") {
            QVERIFY(!w.isVisible());
        } else if (effect == "nothing") {
            // Compares photo presence before and after, so a row at Photo stage with a photo still
            // passes.
            QCOMPARE(!probe.snapshot().isNull(), hadPhoto);
            QVERIFY(!w.session()->isRecording());
            QVERIFY(!QFile::exists(path));
            QCOMPARE(prompts::takeShown().size(), 0);
            QVERIFY(w.isVisible());
        } else {
            // Any effect that is not a keyword is a dialog class name, and it must be the one the
            // catcher recorded.
            QCOMPARE(modal.name(), effect);
            QCOMPARE(!probe.snapshot().isNull(), hadPhoto);
        }
        // Rows whose effect is not a dialog must have run none of the three caught dialogs.
        if (effect != "SettingsDialog" && effect != "AboutDialog")
            QCOMPARE(modal.name(), QString());
    }

    // Every shortcut is named in its button's tooltip.
    void tooltipsNameTheShortcuts() {
        TempSettings settings;
        MainWindow w;
        auto* ui = w.form();
        // Nine buttons. The drop-down buttons are not in this list.
        for (ShortcutButton* b :
             {ui->openCameraButton, ui->recordButton, ui->takePhotoButton, ui->settingsButton,
              ui->aboutButton, ui->quitButton, ui->cropButton, ui->savePhotoButton, ui->copyPhotoButton}) {
            QVERIFY2(!b->keys().isEmpty(), qPrintable(b->objectName()));
            // NativeText gives the platform's spelling, for example "Ctrl+S", which must appear
            // somewhere in the tooltip.
            QVERIFY2(b->toolTip().contains(b->keys().toString(QKeySequence::NativeText)),
                     qPrintable(b->objectName() + ": " + b->toolTip()));
        }
    }

    // With everything enabled, Tab visits the tool bar left to right, the drop-down buttons, the
    // page's tabs and the page's controls, then comes round again.
    void tabFollowsReadingOrder() {
        TempSettings settings;
        MainWindow w;
        showActive(w);
        // Photo stage enables the crop controls, which must take part in the Tab chain below.
        bringTo(w, Photo);
        auto* ui = w.form();
        // The walk starts at recordButton, which is enabled from the Connected stage on.
        ui->recordButton->setFocus();
        QStringList visited;
        // Twelve presses: eleven distinct stops, then recordButton again to prove that the chain
        // wraps around.
        for (int i = 0; i < 12; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            // The tab widget's focus rests on its tab bar.
            const QString name =
                qobject_cast<QTabBar*>(focus) ? focus->parentWidget()->objectName() : focus->objectName();
            visited << name;
            // Tab is sent to the current focus widget, the way a user's key press would arrive.
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        const QStringList expected{"recordButton",
                                   "takePhotoButton",
                                   "settingsButton",
                                   "aboutButton",
                                   "quitButton",
                                   "videoSettingsButton",
                                   "recordingSettingsButton",
                                   "photoTabs",
                                   "photoView",
                                   "cropSizeList",
                                   "cropButton",
                                   "recordButton"};
        QCOMPARE(visited, expected);
    }

    // Both drop-down buttons are enabled from the Connected stage on, so bringTo must come first.
    void altDownOpensTheFocusedDropDown() {
        TempSettings settings;
        MainWindow w;
        showActive(w);
        bringTo(w, Connected);
        for (DropDownButton* button : {w.form()->videoSettingsButton, w.form()->recordingSettingsButton}) {
            QMenu* menu = button->dropDownMenu();
            QVERIFY(menu);
            button->setFocus();
            bool opened = false;
            // The flag is read right after keyClick returns. That only works if the menu runs a
            // loop that lets this timer fire and close it. Using the menu as the timer's context
            // drops the callback if the menu is destroyed.
            QTimer::singleShot(300, menu, [&] {
                opened = menu->isVisible();
                menu->close();
            });
            QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier);
            QVERIFY2(opened, qPrintable(button->objectName()));
        }
    }

    // A plain arrow moves the frame 1 pixel, Shift moves it 10, and Ctrl with an arrow emits no
    // nudge. Each move is an (x, y) offset.
    void arrowsNudgeTheCropFrame_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPoint>("move");
        QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier) << QPoint(-1, 0);
        QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << QPoint(1, 0);
        QTest::newRow("up") << int(Qt::Key_Up) << int(Qt::NoModifier) << QPoint(0, -1);
        QTest::newRow("down") << int(Qt::Key_Down) << int(Qt::NoModifier) << QPoint(0, 1);
        QTest::newRow("shift+left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << QPoint(-10, 0);
        QTest::newRow("shift+down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPoint(0, 10);
        QTest::newRow("ctrl+left is not a move") << int(Qt::Key_Left) << int(Qt::ControlModifier) << QPoint();
    }
    // Runs on a fresh window with no photo and checks only the nudged signal, not the frame's
    // position.
    void arrowsNudgeTheCropFrame() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QPoint, move);
        TempSettings settings;
        MainWindow w;
        showActive(w);
        auto* image = w.form()->photoView;
        image->setFocus();
        QVERIFY(image->hasFocus());
        // Each nudge carries x and y as its first two arguments.
        QSignalSpy nudges(image, &ImageControl::nudged);
        QTest::keyClick(image, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (move.isNull()) {
            QCOMPARE(nudges.count(), 0);
        } else {
            QCOMPARE(nudges.count(), 1);
            QCOMPARE(QPoint(nudges[0][0].toInt(), nudges[0][1].toInt()), move);
        }
    }

    void arrowsMoveTheFrameWithinTheDragLimits() {
        TempSettings settings;
        MainWindow w;
        showActive(w);
        bringTo(w, Photo);
        MainWindowProbe probe(w);
        auto* image = w.form()->photoView;
        image->setFocus();
        // Records the centre so the moves can be checked as offsets: Right adds 1 to x, and
        // Shift+Down adds 10 to y.
        const int x = probe.cropCenterX(), y = probe.cropCenterY();
        QTest::keyClick(image, Qt::Key_Right);
        QTest::keyClick(image, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(probe.cropCenterX(), x + 1);
        QCOMPARE(probe.cropCenterY(), y + 10);
        // Forty Shift+Left presses ask for 400 pixels, more than the 320-pixel snapshot is wide.
        // The frame must therefore stop with its left edge at 0.
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(image, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(probe.cropRect().left, 0); // stopped at the edge, as a drag is
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

// The main window: its initial state, settings reload, and the photo flow with the test camera.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/controls.h"
#include "capture/captureview.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "engine/formats.h"
#include "settings/statefile.h"
#include "support/ffprobe.h"
#include "support/mainwindowprobe.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"
#include "support/testcamera.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QProcess>
#include <QtTest>

#include <gst/gst.h>
#include <optional>

using namespace kelumo;

namespace {
QRect geometryOf(QWidget* w) {
    return w->geometry();
}

// An installed GStreamer element taken out of this process's registry while the object lives:
// a decoder that went missing.
class HiddenElement {
public:
    // The lookup returns its own reference, kept in m_feature. If the element is not installed,
    // m_feature is null, nothing is removed and hidden() is false.
    explicit HiddenElement(const QByteArray& name)
        : m_feature(gst_registry_lookup_feature(gst_registry_get(), name.constData())) {
        if (m_feature)
            gst_registry_remove_feature(gst_registry_get(), m_feature);
    }
    // Puts the feature back into the registry so later tests can build the element again, then
    // drops the reference the lookup returned.
    ~HiddenElement() {
        if (!m_feature)
            return;
        gst_registry_add_feature(gst_registry_get(), m_feature);
        gst_object_unref(m_feature);
    }
    bool hidden() const { return m_feature; }

private:
    GstPluginFeature* m_feature;
};

// The format dialog answers OK on the first format whose text starts so ("MJPG", "H264").
void chooseFormat(const QString& kind) {
    // Picks only the first matching format because of the break. The handler returns true (OK)
    // even when nothing matched, so the dialog's own selection is then accepted.
    prompts::answerDialogs<FormatDialog>([kind](FormatDialog& d) {
        for (int i = 0; i < int(d.formats().size()); ++i)
            if (formatText(d.formats()[i]).startsWith(kind)) {
                d.selectIndex(i);
                break;
            }
        return true;
    });
}

// What a user does every day, each ending in what the program remembers.
enum class Flow { PhotoSaved, RecordingMade, FormatCancelled, FormatSameOk, FormatOtherOk, CameraChosen };
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every test function, so each test starts from the test camera's
    // reset state.
    void init() { resetTestCamera(); }

    // The settings file is the settings and frame-rate dialogs' alone: no everyday flow creates
    // it, changes a byte of it or reads the sections an earlier build left there. What the flow
    // remembers is in the state file, and only what the user chose.
    void everydayFlowsLeaveTheSettingsFile_data() {
        QTest::addColumn<Flow>("flow");
        // settingsFile decides whether the test writes the old-build settings file first.
        QTest::addColumn<bool>("settingsFile"); // else there is none
        QTest::addColumn<QString>("section");   // what the state file holds afterwards ("": nothing)
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // "@": the test's folder
        // An empty section means the flow must leave the state file empty.
        const struct {
            const char* name;
            Flow flow;
            const char *section, *key, *value;
        } rows[] = {
            {"photo saved", Flow::PhotoSaved, "Folders", "photo", "@"},
            {"recording made", Flow::RecordingMade, "Folders", "video", "@"},
            {"format dialog cancelled", Flow::FormatCancelled, "", "", ""},
            {"format dialog OK on the same format", Flow::FormatSameOk, "", "", ""},
            {"format dialog OK on another format", Flow::FormatOtherOk, "Formats", "Kelumo Test Camera",
             "YUY2 320x240 30/1"},
            {"camera chosen", Flow::CameraChosen, "Devices", "camera_name", "Kelumo Test Camera 2"},
        };
        // Each flow runs twice, once without a settings file and once with the old sections,
        // giving twelve rows.
        for (const auto& row : rows)
            for (const bool file : {false, true})
                QTest::addRow("%s, %s", row.name,
                              file ? "settings file with old sections" : "no settings file")
                    << row.flow << file << row.section << row.key << row.value;
    }
    void everydayFlowsLeaveTheSettingsFile() {
        QFETCH(Flow, flow);
        QFETCH(bool, settingsFile);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        TempSettings settings;
        // Two test cameras make the camera menu list two entries. The CameraChosen flow picks the
        // second.
        qputenv("KELUMO_TESTCAM_COUNT", "2");
        // Sections an earlier build wrote: kept, and no longer read (the camera would start
        // at 320x240, the photo dialog in a folder that does not exist).
        const QByteArray before = "[Options]\r\nzhengshu=20\r\nrun_camera=0\r\n[Folders]\r\nphoto=" +
                                  QFile::encodeName(settings.dir()) +
                                  "/gone\r\n[Formats]\r\nKelumo Test Camera=YUY2 320x240 30/1\r\n";
        if (settingsFile)
            settings.write(before);
        // Replaces "@" with the test's folder, the value the photo and video folder keys must
        // hold.
        value.replace(u'@', settings.dir());

        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        QVERIFY(window.openCamera());
        // 640x480 although the old Formats section names 320x240, which shows that section was not
        // read.
        QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览 (640x480)"));
        switch (flow) {
        case Flow::PhotoSaved:
            w.takePhoto();
            w.cropPhoto();
            prompts::queueSaveAnswer(settings.dir() + QStringLiteral("/photo.jpg"));
            w.savePhoto();
            QVERIFY(QFileInfo::exists(settings.dir() + QStringLiteral("/photo.jpg")));
            break;
        case Flow::RecordingMade:
            prompts::queueSaveAnswer(settings.dir() + QStringLiteral("/clip.avi"));
            w.toggleRecording();
            QVERIFY2(window.session()->isRecording(), qPrintable(window.session()->lastError().describe()));
            QTest::qWait(300);
            w.toggleRecording();
            QTRY_VERIFY_WITH_TIMEOUT(!window.session()->isRecording(), 5000);
            QTRY_VERIFY(ui->statusPane->text().startsWith(QStringLiteral("录像结束")));
            break;
        case Flow::FormatCancelled:
        case Flow::FormatSameOk:
        case Flow::FormatOtherOk:
            // Cancel returns false. Same-format OK leaves the dialog's current selection.
            // Other-format OK selects YUY2 320x240, which the title check then expects.
            prompts::answerDialogs<FormatDialog>([flow](FormatDialog& d) {
                if (flow == Flow::FormatOtherOk)
                    for (int i = 0; i < int(d.formats().size()); ++i)
                        if (formatText(d.formats()[i]) == QStringLiteral("YUY2 320x240 30/1"))
                            d.selectIndex(i);
                return flow != Flow::FormatCancelled;
            });
            w.chooseFormat();
            QCOMPARE(ui->videoPreviewBox->title(), flow == Flow::FormatOtherOk
                                                       ? QStringLiteral("视频预览 (320x240)")
                                                       : QStringLiteral("视频预览 (640x480)"));
            break;
        case Flow::CameraChosen: {
            QMenu* menu = w.findChild<QMenu*>(QStringLiteral("cameraMenu"));
            QVERIFY(menu);
            // Emitting aboutToShow fills the camera menu without showing it, so its actions can be
            // triggered directly.
            emit menu->aboutToShow();
            QCOMPARE(menu->actions().size(), 2);
            menu->actions()[1]->trigger();
            QCOMPARE(window.session()->currentCamera().name, QStringLiteral("Kelumo Test Camera 2"));
            break;
        }
        }
        // Save-file prompts are expected answers. Any other prompt fails with its text.
        const QList<prompts::Shown> shown = prompts::takeShown();
        for (const prompts::Shown& s : shown)
            QVERIFY2(s.kind == prompts::Kind::SaveFile, qPrintable(s.text));

        if (settingsFile)
            QCOMPARE(settings.read(), before);
        else
            QVERIFY(!QFileInfo::exists(settings.path()));
        // Neither the settings file nor a folder under the user's path may appear.
        QVERIFY(!QFileInfo::exists(QFileInfo(settings.userPath()).path())); // nor in the user's folder

        const StateFile state = StateFile::load();
        // Flows that choose nothing new must leave the state file empty.
        if (section.isEmpty()) {
            QVERIFY(state.isEmpty());
            return;
        }
        QCOMPARE(state.value(section, key), value);
        // Only the row's section may hold keys. Comparing the const char* with the QString section
        // compares text.
        for (const char* other : {"Folders", "Formats", "Devices"})
            if (other != section)
                QVERIFY2(state.keys(other).isEmpty(), qPrintable(other));
    }

    void initialState() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        QCOMPARE(w.windowTitle(), QStringLiteral("Kelumo"));
        // The toolbar buttons are 67 wide. The gap from takePhotoButton at 134 to settingsButton
        // at 209 is 75, one of two such wider steps.
        QCOMPARE(w.size(), QSize(668, 372));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);

        struct Button {
            QToolButton* b;
            const char* text;
            int left;
            bool enabled;
        };
        const Button buttons[] = {
            {ui->openCameraButton, "开启摄像头", 0, true}, {ui->recordButton, "开始录像", 67, false},
            {ui->takePhotoButton, "拍照", 134, false},     {ui->settingsButton, "参数设置", 209, true},
            {ui->aboutButton, "关于", 284, true},          {ui->quitButton, "退出", 351, true}};
        for (const Button& b : buttons) {
            QCOMPARE(b.b->text(), QString::fromUtf8(b.text));
            QCOMPARE(b.b->x(), b.left);
            QCOMPARE(b.b->size(), QSize(67, 51));
            QCOMPARE(b.b->isEnabled(), b.enabled);
        }
        QVERIFY(!ui->videoSettingsButton->isEnabled());
        QVERIFY(!ui->recordingSettingsButton->isEnabled());
        QVERIFY(!ui->cropButton->isEnabled());
        QVERIFY(!ui->savePhotoButton->isEnabled());
        QVERIFY(!ui->copyPhotoButton->isEnabled());
        QVERIFY(!ui->cropSizeList->isEnabled());
        QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览"));
        QCOMPARE(ui->statusPane->text(), QString());
        QCOMPARE(ui->photoTabs->currentWidget(), ui->cropTab);
        // The work area starts at y 53, below the 51-pixel buttons. The status frame starts at 53
        // + 300 = 353, and its 19 pixels end at the window height of 372.
        QCOMPARE(geometryOf(ui->workArea), QRect(0, 53, 668, 300));
        QCOMPARE(geometryOf(ui->videoPreviewBox), QRect(6, 6, 320, 261));
        QCOMPARE(geometryOf(ui->videoPreview), QRect(0, 20, 320, 241));
        QCOMPARE(geometryOf(ui->videoSettingsButton), QRect(100, 270, 112, 22));
        QCOMPARE(geometryOf(ui->recordingSettingsButton), QRect(214, 270, 112, 22));
        QCOMPARE(geometryOf(ui->photoTabs), QRect(332, 4, 333, 293));
        QCOMPARE(geometryOf(ui->photoView), QRect(1, 1, 318, 238));
        QCOMPARE(geometryOf(ui->croppedPhotoView), QRect(85, 27, 144, 176));
        QCOMPARE(geometryOf(ui->statusFrame), QRect(0, 353, 668, 19));
        QCOMPARE(ui->photoTabs->tabText(0), QStringLiteral("视频剪裁"));
        QCOMPARE(ui->photoTabs->tabText(1), QStringLiteral("照片预览"));
        // No settings file: the default crop size alone, the camera not opened, 15 frames per second.
        QCOMPARE(ui->cropSizeList->count(), 1);
        QCOMPARE(ui->cropSizeList->currentText(), QStringLiteral("144*176 (默认)"));
        MainWindowProbe probe(w);
        QCOMPARE(probe.frameRate(), 15);
        QVERIFY(!probe.autoOpen());
        QVERIFY(!w.session()->isConnected());
    }

    // The crop-size list's items are 12 pixels high, in the open list too.
    void cropSizeRowsAre12High() {
        TempSettings settings;
        // Two stored sizes after the default give the popup three rows to measure.
        settings.write("[Options]\r\nPic_size=200*150^320*240^\r\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        QComboBox* list = window.w.form()->cropSizeList;
        list->setEnabled(true);
        list->showPopup();
        // The popup's view shows asynchronously, so this polls until it is visible.
        QTRY_VERIFY(list->view()->isVisible());
        for (int row = 0; row < list->count(); ++row)
            QCOMPARE(list->view()->visualRect(list->model()->index(row, 0)).height(), 12);
        list->hidePopup();
    }

    void loadSettingsFillsTheList() {
        TempSettings settings;
        settings.write(
            "[Options]\r\nPic_size=200*150^ab^320*240^100*100^\r\nzhengshu=0x14\r\nrun_camera=0\r\n");
        MainWindow w;
        auto* ui = w.form();
        QSignalSpy changes(ui->cropSizeList, &QComboBox::currentIndexChanged);
        w.loadSettings();
        // "ab" is too short to be an item.
        QCOMPARE(ui->cropSizeList->count(), 4);
        QCOMPARE(ui->cropSizeList->itemText(1), QStringLiteral("200*150"));
        QCOMPARE(ui->cropSizeList->itemText(2), QStringLiteral("320*240"));
        QCOMPARE(ui->cropSizeList->itemText(3), QStringLiteral("100*100"));
        // Filling the list leaves the default at index 0 and emits no currentIndexChanged, which
        // the spy confirms.
        QCOMPARE(ui->cropSizeList->currentIndex(), 0);
        QCOMPARE(MainWindowProbe(w).frameRate(), 20);
        QCOMPARE(changes.count(), 0);
    }

    void dropDownOpensOnlyFromItsArrow() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* button = w.form()->videoSettingsButton;
        button->setEnabled(true);
        QMenu* menu = button->dropDownMenu();
        QVERIFY(menu);
        bool opened = false;
        // The same timer check as in the keyboard test. The wait of 400 ms after a click away from
        // the arrow exceeds the timer's 300 ms, so a menu opened there would have been recorded.
        QTimer::singleShot(300, menu, [&] {
            opened = menu->isVisible();
            menu->close();
        });
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10)); // not on the arrow
        QTest::qWait(400);
        QVERIFY(!opened);
        QTimer::singleShot(300, menu, [&] {
            opened = menu->isVisible();
            menu->close();
        });
        // Five pixels from the right edge falls on the arrow. The flag is checked right after the
        // press returns, for the same reason as above.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(button->width() - 5, 10));
        QVERIFY(opened);
        QCOMPARE(menu->actions().size(), 4); // 分辨率, 画质调节, a separator, 选择摄像头
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("分辨率"));
        QCOMPARE(menu->actions()[3]->text(), QStringLiteral("选择摄像头"));
    }

    // A format the camera (here: its decoder) refuses is told in the user's words. The camera
    // runs in its old format again, or, when even that cannot come back, it is closed with a
    // reason of the program's own. No GStreamer or developer text reaches the window.
    void refusedFormatChange_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("the old format comes back") << false;
        QTest::newRow("the old format cannot come back") << true;
    }
    void refusedFormatChange() {
        QFETCH(bool, lost);
        TempSettings settings;
        // The test camera reads its format list from this file, which offers raw, MJPG and H.264
        // formats.
        qputenv("KELUMO_TESTCAM_FORMATS", KELUMO_SOURCE_DIR "/tests/data/c920-like.txt"); // raw, MJPG, H.264
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        QVERIFY(window.openCamera());
        // In the lost case the camera first switches to MJPG, so that hiding the JPEG decoder
        // below also removes the way back to the old format.
        if (lost) {
            chooseFormat(QStringLiteral("MJPG")); // running through a decoder that will go
            w.chooseFormat();
            QVERIFY(window.session()->currentFormatText().startsWith(QStringLiteral("MJPG")));
        }
        const QString title = ui->videoPreviewBox->title();
        const QString format = window.session()->currentFormatText();
        const StateFile stateBefore = StateFile::load();
        // Clears earlier prompts so exactly the refusal message is counted.
        prompts::takeShown();

        VideoFormat h264;
        h264.encoding = VideoFormat::Encoding::H264;
        // With the H.264 decoder hidden, choosing H264 must fail. The decoder returns to the
        // registry when the object is destroyed at the end of the test.
        HiddenElement h264Decoder(decoderFor(h264));
        QVERIFY(h264Decoder.hidden());
        // Held in an optional so the JPEG decoder is hidden only in the lost case and restored on
        // scope exit.
        std::optional<HiddenElement> jpegDecoder;
        if (lost)
            jpegDecoder.emplace("kelumojpegpreviewdec"); // the preview's Motion JPEG decoder
        chooseFormat(QStringLiteral("H264"));
        w.chooseFormat();

        const QList<prompts::Shown> shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, prompts::Kind::InformationDialog);
        QCOMPARE(shown[0].text,
                 lost ? QStringLiteral("摄像头不接受所选的视频格式,原来的格式也无法恢复,摄像头已关闭.")
                      : QStringLiteral("摄像头不接受所选的视频格式,仍使用原来的格式."));
        if (lost) {
            // The window learns of it from the event loop, as of any camera that goes.
            QTRY_COMPARE(
                ui->statusPane->text(),
                QStringLiteral(
                    "摄像头已断开连接,请重新开启摄像头 (无法切换到所选的视频格式,原来的格式也无法恢复)"));
            QCOMPARE(window.session()->state(), CaptureSession::State::NotConnected);
            QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览"));
            QVERIFY(ui->openCameraButton->isEnabled());
        } else {
            QCOMPARE(window.session()->state(), CaptureSession::State::Connected);
            QCOMPARE(window.session()->currentFormatText(), format);
            QCOMPARE(ui->videoPreviewBox->title(), title);
            // Preview frames must keep arriving after the old format is restored.
            const quint64 painted = window.view()->framesPainted();
            QTRY_VERIFY_WITH_TIMEOUT(window.view()->framesPainted() > painted, 5000);
        }
        // Rejects any Latin letter, so no GStreamer or English error text may appear in the prompt
        // or the status pane.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QVERIFY2(!shown[0].text.contains(latin) && !ui->statusPane->text().contains(latin),
                 qPrintable(ui->statusPane->text()));
        QVERIFY(StateFile::load() == stateBefore); // a refused format is not remembered
    }

    void noCamera() {
        TempSettings settings;
        qputenv("KELUMO_TESTCAM_ABSENT", "1");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        // A second failed attempt behaves like the first: the same error, and the open button
        // stays enabled.
        for (int attempt = 0; attempt < 2; ++attempt) {
            w.openCamera();
            const auto shown = prompts::takeShown();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, QStringLiteral("无法打开视频设备，请确认已正确连接"));
            QCOMPARE(shown[0].caption, QStringLiteral("错误信息"));
            QCOMPARE(shown[0].kind, prompts::Kind::Error);
            QCOMPARE(ui->statusPane->text(), QStringLiteral("摄像头启动失败,请确认已正确连接!"));
            QVERIFY(ui->openCameraButton->isEnabled());
            QVERIFY(!ui->takePhotoButton->isEnabled());
        }
    }

    void autoOpenConnectsAtShow() {
        TempSettings settings;
        // run_camera=1 makes the window connect while it is being shown, before any click.
        settings.write("[Options]\r\nrun_camera=1\r\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        QVERIFY(w.session()->isConnected());
        QCOMPARE(ui->videoPreviewBox->title(), QStringLiteral("视频预览 (640x480)"));
        QCOMPARE(ui->statusPane->text(), QStringLiteral("摄像头已成功启动..."));
        QVERIFY(!ui->openCameraButton->isEnabled());
        for (QWidget* b : std::initializer_list<QWidget*>{ui->takePhotoButton, ui->videoSettingsButton,
                                                          ui->recordingSettingsButton, ui->recordButton})
            QVERIFY(b->isEnabled());
    }

    // Connect, snapshot, drag, crop, save and copy, as a user would.
    void photoFlow() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        MainWindowProbe probe(w);
        // Opens the camera by clicking, then waits for more than two painted frames before taking
        // a photo.
        QTest::mouseClick(ui->openCameraButton, Qt::LeftButton);
        QVERIFY(w.session()->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(ui->videoPreview->framesPainted() > 2, 10000);

        QTest::mouseClick(ui->takePhotoButton, Qt::LeftButton);
        QCOMPARE(prompts::takeShown().size(), 0);
        // The snapshot is 320x241, the preview's size.
        QCOMPARE(probe.snapshot().size(), QSize(320, 241));
        QCOMPARE(ui->photoView->size(), QSize(320, 241));
        QCOMPARE(probe.cropCenterX(), 159);
        QCOMPARE(probe.cropCenterY(), 119);
        // The crop frame is the default 144*176 around the centre (159, 119): 159 - 72 = 87 and
        // 119 - 88 = 31, giving right 231 and bottom 207.
        QCOMPARE(probe.cropRect(), (crop::Rect{87, 31, 231, 207}));
        QVERIFY(ui->cropButton->isEnabled());
        QVERIFY(ui->cropSizeList->isEnabled());
        QCOMPARE(ui->photoTabs->currentWidget(), ui->cropTab);

        QTest::mouseClick(ui->takePhotoButton, Qt::LeftButton);
        // The second snapshot places the same-sized frame one pixel further right and down.
        QCOMPARE(probe.cropRect(), (crop::Rect{88, 32, 232, 208}));

        // Drag far to the top-left: clamped at the picture's corner.
        QTest::mousePress(ui->photoView, Qt::LeftButton, {}, QPoint(160, 120));
        QVERIFY(probe.dragging());
        // Dragging from (160, 120) to (10, 10) would move the frame past the corner. It is clamped
        // to 0,0,144,176.
        QTest::mouseMove(ui->photoView, QPoint(10, 10));
        QTest::mouseRelease(ui->photoView, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!probe.dragging());
        QCOMPARE(probe.cropRect(), (crop::Rect{0, 0, 144, 176}));

        QTest::mouseClick(ui->cropButton, Qt::LeftButton);
        QCOMPARE(ui->croppedPhotoView->size(), QSize(144, 176));
        // The cut-out view takes the crop size, 144x176, at position (88, 32) on its page.
        QCOMPARE(ui->croppedPhotoView->pos(), QPoint(88, 32));
        QCOMPARE(ui->photoTabs->currentWidget(), ui->photoPreviewTab);
        QVERIFY(ui->savePhotoButton->isEnabled());
        QVERIFY(ui->copyPhotoButton->isEnabled());

        const QString jpg = settings.dir() + QStringLiteral("/photo.jpg");
        prompts::queueSaveAnswer(jpg);
        QTest::mouseClick(ui->savePhotoButton, Qt::LeftButton);
        const auto shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, prompts::Kind::SaveFile);
        QCOMPARE(shown[0].text, QStringLiteral("JPG(*.jpg)"));
        QVERIFY(QFile::exists(jpg));
        QProcess djpeg;
        // djpeg decodes the saved JPEG into PNM, and the result is loaded as PPM with its size
        // checked.
        djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), jpg});
        QVERIFY(djpeg.waitForFinished(10000));
        QImage decoded;
        QVERIFY(decoded.loadFromData(djpeg.readAllStandardOutput(), "PPM"));
        QCOMPARE(decoded.size(), QSize(144, 176));
        // The frame's white line runs along all four edges of the cut-out (JPEG: nearly white).
        for (const QPoint& p : {QPoint(0, 50), QPoint(143, 50), QPoint(50, 0), QPoint(50, 175)})
            QVERIFY2(qGray(decoded.pixel(p)) > 200,
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));

        // Cancelling the dialog writes nothing and says nothing.
        QTest::mouseClick(ui->savePhotoButton, Qt::LeftButton);
        // With no answer queued, the only recorded prompt is the save dialog itself, and no
        // message follows.
        QCOMPARE(prompts::takeShown().size(), 1);

        QTest::mouseClick(ui->copyPhotoButton, Qt::LeftButton);
        const auto copied = prompts::takeShown();
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied[0].text, QStringLiteral("已成功复制到剪贴板"));
        QCOMPARE(copied[0].caption, QStringLiteral("复制"));
        QCOMPARE(copied[0].kind, prompts::Kind::Information);
        // Another program reads the picture from the clipboard.
        QProcess xclip;
        // xclip prints the clipboard as PNG. It is polled for up to 10 s to finish before its
        // output is decoded.
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
        QImage pasted;
        QVERIFY(pasted.loadFromData(xclip.readAllStandardOutput(), "PNG"));
        QCOMPARE(pasted.size(), QSize(144, 176));
    }

    // Sizes no dialog can make, from a hand-edited file: a clear message, no file, no crash.
    void handEditedCropSizes_data() {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QString>("message");
        // Zero and negative sizes must produce the empty-area error. The huge row only requires
        // some error and no file.
        QTest::newRow("zero") << QByteArray("0*0") << QStringLiteral("裁剪区域为空,无法保存照片.");
        QTest::newRow("negative") << QByteArray("-10*-10") << QStringLiteral("裁剪区域为空,无法保存照片.");
        QTest::newRow("huge") << QByteArray("99999*99999") << QString(); // refused when cut out
    }
    void handEditedCropSizes() {
        QFETCH(QByteArray, size);
        QFETCH(QString, message);
        TempSettings settings;
        // The one stored size becomes item 1, after the default.
        settings.write("[Options]\r\nPic_size=" + size + "^\r\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        w.openCamera();
        QTRY_VERIFY_WITH_TIMEOUT(ui->videoPreview->framesPainted() > 0, 10000);
        w.takePhoto();
        ui->cropSizeList->setCurrentIndex(1); // the user's pick: the frame is redrawn at that size
        QTest::mousePress(ui->photoView, Qt::LeftButton, {}, QPoint(160, 120));
        // A drag to (300, 300) moves the frame against the bottom-right limit before the cut.
        QTest::mouseMove(ui->photoView, QPoint(300, 300));
        QTest::mouseRelease(ui->photoView, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseClick(ui->cropButton, Qt::LeftButton);
        const QString jpg = settings.dir() + QStringLiteral("/odd.jpg");
        prompts::queueSaveAnswer(jpg);
        QTest::mouseClick(ui->savePhotoButton, Qt::LeftButton);
        const auto shown = prompts::takeShown();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().kind, prompts::Kind::Error);
        QCOMPARE(shown.last().caption, QStringLiteral("Kelumo"));
        // The huge row's error text is not compared, only its kind and caption.
        if (!message.isEmpty())
            QCOMPARE(shown.last().text, message);
        QVERIFY(!QFile::exists(jpg));
        // The copy check below applies only to the empty-area rows.
        if (message.isEmpty())
            return;
        // Copying the same empty cut-out is refused the same way, never "copied".
        QTest::mouseClick(ui->copyPhotoButton, Qt::LeftButton);
        const auto copied = prompts::takeShown();
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied[0].kind, prompts::Kind::Error);
        QCOMPARE(copied[0].text, QStringLiteral("裁剪区域为空,无法复制到剪贴板."));
    }

    // A hand-edited frame rate reaches the recording clamped into 1..99.
    void handEditedFrameRates_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("used");
        QTest::newRow("zero") << QByteArray("0") << 1;
        QTest::newRow("negative") << QByteArray("-5") << 1;
        // 2147483647, the largest int, must become 99, and zero or negative values must become 1.
        QTest::newRow("largest integer") << QByteArray("2147483647") << 99;
    }
    void handEditedFrameRates() {
        QFETCH(QByteArray, stored);
        QFETCH(int, used);
        TempSettings settings;
        settings.write("[Options]\r\nzhengshu=" + stored + "\r\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* view = w.form()->videoPreview;
        CaptureSession* session = w.session();
        w.openCamera();
        QTRY_VERIFY_WITH_TIMEOUT(view->framesPainted() > 0, 10000);
        const QString avi = settings.dir() + QStringLiteral("/rate.avi");
        prompts::queueSaveAnswer(avi);
        w.toggleRecording();
        QVERIFY2(session->isRecording(), qPrintable(session->lastError().describe()));
        QTest::qWait(500);
        w.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!session->isRecording(), 5000);
        // The probe reports the recording's frame rate in the form "N/1", for example "99/1".
        QCOMPARE(probe(avi).rate, QStringLiteral("%1/1").arg(used));
    }

    void badCropSizeAtSnapshot() {
        TempSettings settings;
        // The stored item "12a*40" becomes index 1.
        settings.write("[Options]\r\nPic_size=12a*40^0*0^\r\n");
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        w.openCamera();
        QTRY_VERIFY_WITH_TIMEOUT(ui->videoPreview->framesPainted() > 0, 10000);
        // Signals are blocked so selecting index 1 does not redraw the frame. The bad size is then
        // first met when takePhoto runs.
        const QSignalBlocker quiet(ui->cropSizeList);
        ui->cropSizeList->setCurrentIndex(1);
        w.takePhoto();
        const auto shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("get image错误"));
        // The failed snapshot leaves the crop tab shown and the crop button disabled.
        QCOMPARE(ui->photoTabs->currentWidget(), ui->cropTab);
        QVERIFY(!ui->cropButton->isEnabled());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

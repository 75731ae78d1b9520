// Recording from the main window with the test camera and microphone: start, stop and the
// status text, closing the window mid-recording, and the camera lost mid-recording.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "capture/compressiondialog.h"
#include "capture/formatdialog.h"
#include "engine/capturesession.h"
#include "shell/prompts.h"
#include "support/ffprobe.h"
#include "support/shownwindow.h"
#include "support/tempsettings.h"
#include "support/testcamera.h"

#include <QtTest>

using namespace kelumo;

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void init() { resetTestCamera(); }

    // Two recordings in a row, each asking for its file; the status names the file.
    void recordAndStop() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        w.openCamera();
        QVERIFY(w.session()->isConnected());
        for (const char* name : {"one.avi", "two.avi"}) {
            const QString path = settings.dir() + QLatin1Char('/') + QLatin1String(name);
            prompts::queueSaveAnswer(path);
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            QVERIFY(w.session()->isRecording());
            QCOMPARE(ui->recordButton->text(), QStringLiteral("停止录像"));
            QCOMPARE(ui->statusPane->text(), QStringLiteral("录像中..."));
            // The camera's dialogs refuse while a recording runs, whatever calls them.
            QVERIFY(!runFormatDialog(*w.session(), &w));
            QVERIFY(!runCompressionDialog(*w.session(), &w));
            QTest::qWait(1500);
            QTest::mouseClick(ui->recordButton, Qt::LeftButton);
            // The file is finished on a later turn of the event loop; the status tells then.
            QTRY_COMPARE_WITH_TIMEOUT(ui->statusPane->text(), QStringLiteral("录像结束,保存为文件: ") + path,
                                      5000);
            QVERIFY(!w.session()->isRecording());
            QCOMPARE(ui->recordButton->text(), QStringLiteral("开始录像"));
            const Probe p = probe(path);
            QCOMPARE(p.rate, QStringLiteral("15/1"));
            QVERIFY(p.videoFrames >= 20);
            QVERIFY(p.hasAudio);
            QVERIFY(hasIndex(path));
        }
        const auto shown = prompts::takeShown();
        QCOMPARE(shown.size(), 2); // the two save dialogs, nothing else
    }

    // "视频压缩": without a camera the window says so; with one, the compressor chosen serves the
    // next recording.
    void compressionChoice() {
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        int asked = 0;
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([&](CompressionDialog& d) {
            ++asked;
            d.select(QStringLiteral("raw"));
            return true;
        });
        w.chooseCompression();
        QCOMPARE(asked, 0);
        const auto told = prompts::takeShown();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].kind, prompts::Kind::InformationDialog);

        w.openCamera();
        w.chooseCompression();
        QCOMPARE(asked, 1);
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>(nullptr);
        const QString path = settings.dir() + QStringLiteral("/raw.avi");
        prompts::queueSaveAnswer(path);
        w.toggleRecording();
        QTest::qWait(700);
        w.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isRecording(), 5000);
        QCOMPARE(probe(path).videoCodec, QStringLiteral("rawvideo"));
    }

    // Closing the window (the close box, or the window simply going away) finishes the file.
    void closeWhileRecording_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("close box") << true;
        QTest::newRow("window destroyed") << false;
    }
    void closeWhileRecording() {
        QFETCH(bool, closeBox);
        TempSettings settings;
        const QString path = settings.dir() + QStringLiteral("/closed.avi");
        {
            ShownWindow window;
            QVERIFY(window.exposed());
            MainWindow& w = window.w;
            w.openCamera();
            prompts::queueSaveAnswer(path);
            w.toggleRecording();
            QVERIFY(w.session()->isRecording());
            QTest::qWait(1000);
            if (closeBox)
                QVERIFY(w.close());
        }
        QVERIFY(hasIndex(path));
        const Probe p = probe(path);
        QVERIFY(p.duration > 0.5);
        QVERIFY(p.videoFrames > 0);
    }

    // The camera unplugged mid-recording: the file is finished first and the window says where
    // it is, then the camera is reported lost.
    void cameraLostWhileRecording() {
        qputenv("KELUMO_TESTCAM_FAIL_AFTER", "60");
        // One log line for the one error, however many parts of the program hear of it.
        static int logged = 0;
        logged = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg && (text.contains(QStringLiteral("unplugged")) ||
                                             text.contains(QStringLiteral("camera lost"))))
                    ++logged;
            });
        struct Restore {
            QtMessageHandler h;
            ~Restore() { qInstallMessageHandler(h); }
        } restore{previous};
        TempSettings settings;
        ShownWindow window;
        QVERIFY(window.exposed());
        MainWindow& w = window.w;
        auto* ui = w.form();
        w.openCamera();
        const QString path = settings.dir() + QStringLiteral("/lost.avi");
        prompts::queueSaveAnswer(path);
        w.toggleRecording();
        QVERIFY(w.session()->isRecording());
        // The window's not-connected look (the stopping look comes first while the file is finished).
        QTRY_VERIFY_WITH_TIMEOUT(
            !ui->recordButton->isEnabled() && ui->recordButton->text() == QStringLiteral("开始录像"), 15000);
        QVERIFY(!w.session()->isConnected());
        QVERIFY(!w.session()->isRecording());
        // The loss is told from the event loop, after the look has changed.
        QTRY_VERIFY(ui->statusPane->text().startsWith(QStringLiteral("摄像头已断开连接")));
        bool told = false;
        for (const auto& s : prompts::takeShown())
            told =
                told || (s.kind == prompts::Kind::Error && s.text.startsWith(QStringLiteral("录像已中止")) &&
                         s.text.contains(QStringLiteral("已保存为文件: ") + path + QStringLiteral(" (")));
        QVERIFY(told);
        QCOMPARE(logged, 1);
        QVERIFY(hasIndex(path));
        QVERIFY(probe(path).videoFrames > 0);
    }
};

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"

// One language per window, from the user's list of languages: Chinese (with Qt's own Chinese
// texts) for Chinese and the C locale, English for English and for every language without a
// translation of its own; an English window shows no Chinese text anywhere.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "ui_mainwindow.h"

#include "capture/compressiondialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/frameratedialog.h"
#include "dialogs/settingsdialog.h"
#include "engine/recordingreadout.h"
#include "support/showntexts.h"
#include "support/tempsettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace kelumo;
Q_DECLARE_METATYPE(kelumo::Language)

namespace {} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { installTranslations(Language::Chinese); }

    // The user's list of languages, as the environment gives it: LANGUAGE first, then the first
    // of LC_ALL, LC_MESSAGES and LANG. Qt reads it once per process, so each row asks a fresh
    // copy of this program (--session-language).
    void languageOfTheSession_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("expected");
        const QString zh = QStringLiteral("Chinese"), en = QStringLiteral("English");
        QTest::newRow("nothing set") << QStringList{} << zh;
        QTest::newRow("C") << QStringList{"LANG=C"} << zh;
        QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"} << zh;
        QTest::newRow("POSIX") << QStringList{"LANG=POSIX"} << zh;
        QTest::newRow("Chinese") << QStringList{"LANG=zh_CN.UTF-8"} << zh;
        QTest::newRow("Chinese of Taiwan") << QStringList{"LANG=zh_TW.UTF-8"} << zh;
        QTest::newRow("US English") << QStringList{"LANG=en_US.UTF-8"} << en;
        QTest::newRow("English with a modifier") << QStringList{"LANG=en_GB@euro"} << en;
        QTest::newRow("German has no translation: English") << QStringList{"LANG=de_DE.UTF-8"} << en;
        QTest::newRow("French has no translation: English") << QStringList{"LANG=fr_FR.UTF-8"} << en;
        QTest::newRow("Esperanto is not English, nor translated") << QStringList{"LANG=eo"} << en;
        QTest::newRow("LC_ALL before LANG") << QStringList{"LC_ALL=C", "LANG=en_US.UTF-8"} << zh;
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_MESSAGES=en_US.UTF-8", "LANG=zh_CN.UTF-8"} << en;
        QTest::newRow("LANGUAGE before the locale") << QStringList{"LANGUAGE=en", "LANG=zh_CN.UTF-8"} << en;
        QTest::newRow("LANGUAGE: the first language translated decides")
            << QStringList{"LANGUAGE=de:zh_CN:en", "LANG=en_US.UTF-8"} << zh;
        QTest::newRow("LANGUAGE of untranslated languages only")
            << QStringList{"LANGUAGE=fr:de", "LANG=zh_CN.UTF-8"} << en;
        QTest::newRow("LANGUAGE with the C locale") << QStringList{"LANGUAGE=en", "LC_ALL=C"} << en;
    }
    void languageOfTheSession() {
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.remove(QLatin1String(name));
        for (const QString& setting : std::as_const(environment))
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session-language")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
    }

    // The main window's captions and a save dialog's buttons, in each language.
    void windowInOneLanguage_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("openCaption");
        QTest::addColumn<QString>("previewTitle");
        QTest::addColumn<QString>("photoTooltip");
        QTest::addColumn<QString>("saveButton");
        QTest::addColumn<QString>("cancelButton");
        QTest::newRow("Chinese") << Language::Chinese << "开启摄像头"
                                 << "视频预览"
                                 << "拍照 (Space)"
                                 << "保存(&S)"
                                 << "取消";
        QTest::newRow("English") << Language::English << "Connect"
                                 << "Video Preview"
                                 << "Take photo (Space)"
                                 << "&Save"
                                 << "Cancel";
    }
    void windowInOneLanguage() {
        QFETCH(Language, language);
        QFETCH(QString, openCaption);
        QFETCH(QString, previewTitle);
        QFETCH(QString, photoTooltip);
        QFETCH(QString, saveButton);
        QFETCH(QString, cancelButton);
        QVERIFY(installTranslations(language));
        TempSettings settings;
        MainWindow w;
        auto* ui = w.form();
        QCOMPARE(ui->openCameraButton->text(), openCaption);
        QCOMPARE(ui->videoPreviewBox->title(), previewTitle);
        QCOMPARE(ui->takePhotoButton->toolTip(), photoTooltip);

        // The save dialog as the program makes it: Qt's own widget dialog.
        QFileDialog dialog(&w);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), saveButton);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), cancelButton);
    }

    // Nothing Chinese is left in an English window: every caption, tooltip and accessible name of
    // the main window and the dialogs has its English text.
    void englishWindowsHaveNoChinese() {
        QVERIFY(installTranslations(Language::English));
        TempSettings settings;
        MainWindow main;
        SettingsDialog settingsDialog;
        FrameRateDialog rateDialog;
        AboutDialog about;
        CompressionDialog compression({}, Compressor{});
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (QWidget* window :
             std::initializer_list<QWidget*>{&main, &settingsDialog, &rateDialog, &about, &compression})
            for (const QString& text : shownTexts(window, ListItems::Left))
                QVERIFY2(!text.contains(han), qPrintable(window->objectName() + ": " + text));
        // The status bar's recording readout, with every part it can show.
        RecordingFigures figures;
        figures.seconds = 83;
        figures.bytes = 45'200'000;
        figures.cameraFps = 9.8;
        figures.fileFps = 15;
        figures.minutesLeft = 3;
        const QString readout = recordingReadout(figures);
        QVERIFY2(!readout.contains(han), qPrintable(readout));
    }
};

int main(int argc, char** argv) {
    // A row of the language table: the language of this process's environment.
    if (argc == 2 && std::strcmp(argv[1], "--session-language") == 0) {
        std::puts(sessionLanguage() == Language::English ? "English" : "Chinese");
        return 0;
    }
    QApplication app(argc, argv);
    TestTranslations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"

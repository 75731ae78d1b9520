// One language per window: English for English locales, Chinese (with Qt's own Chinese texts)
// for every other locale; an English window shows no Chinese text anywhere.
#include "app/startup.h"
#include "app/zorvintunit.h"
#include "ui_zorvintunit.h"

#include "capture/compressiondialog.h"
#include "dialogs/imagesettings.h"
#include "dialogs/imagevideosetting.h"
#include "dialogs/infowinc.h"
#include "support/tempsettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

using namespace kelumo;
Q_DECLARE_METATYPE(kelumo::Language)

namespace {

// Every text a person sees or hears on a window and its children: captions, titles, tab texts,
// tooltips, accessible names and descriptions, actions. Items of lists are data, not captions.
QStringList shownTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            texts << g->title();
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
        for (QAction* a : w->actions())
            texts << a->text();
    }
    for (QAction* a : window->findChildren<QAction*>())
        texts << a->text() << a->toolTip();
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { installTranslations(Language::Chinese); }

    void languageOfTheSession_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<Language>("expected");
        QTest::newRow("US English") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
                                    << Language::English;
        QTest::newRow("English with a modifier")
            << QByteArray() << QByteArray() << QByteArray("en_GB@euro") << Language::English;
        QTest::newRow("bare en") << QByteArray() << QByteArray() << QByteArray("en") << Language::English;
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                 << Language::Chinese;
        QTest::newRow("POSIX") << QByteArray() << QByteArray() << QByteArray("POSIX") << Language::Chinese;
        QTest::newRow("Chinese") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8")
                                 << Language::Chinese;
        QTest::newRow("German") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
                                << Language::Chinese;
        QTest::newRow("Esperanto is not English")
            << QByteArray() << QByteArray() << QByteArray("eo") << Language::Chinese;
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << Language::Chinese;
        QTest::newRow("LC_ALL wins over LANG")
            << QByteArray("C.UTF-8") << QByteArray() << QByteArray("en_US.UTF-8") << Language::Chinese;
        QTest::newRow("LC_MESSAGES wins over LANG")
            << QByteArray() << QByteArray("en_US.UTF-8") << QByteArray("zh_CN.UTF-8") << Language::English;
    }
    void languageOfTheSession() {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(Language, expected);
        const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const QByteArray values[] = {lcAll, lcMessages, lang};
        for (int i = 0; i < 3; ++i)
            values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
        const Language got = sessionLanguage();
        for (int i = 0; i < 3; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        QCOMPARE(got, expected);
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
        Tzorvint_win w;
        auto* ui = w.form();
        QCOMPARE(ui->Btngo->text(), openCaption);
        QCOMPARE(ui->RzGroupBox1->title(), previewTitle);
        QCOMPARE(ui->Btnpicture->toolTip(), photoTooltip);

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
        Tzorvint_win main;
        TSetting_win settingsDialog;
        TVideosetting_win rateDialog;
        Tinfo_win about;
        CompressionDialog compression({}, Compressor{});
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (QWidget* window :
             std::initializer_list<QWidget*>{&main, &settingsDialog, &rateDialog, &about, &compression})
            for (const QString& text : shownTexts(window))
                QVERIFY2(!text.contains(han), qPrintable(window->objectName() + ": " + text));
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"

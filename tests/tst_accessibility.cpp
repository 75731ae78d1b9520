// What a screen reader hears: the names read back through Qt's accessibility interface, and in
// every window each control that takes focus has a name of its own.
#include "app/mainwindow.h"

#include "capture/compressiondialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/frameratedialog.h"
#include "dialogs/settingsdialog.h"
#include "support/tempsettings.h"

#include <QAccessible>
#include <QtTest>
#include <memory>

using namespace kelumo;

namespace {

// Maps a window key to a new top-level widget; any key not matched above, which in these tests is
// "compression", builds a CompressionDialog with no compressors and a default-constructed current
// one.
std::unique_ptr<QWidget> makeWindow(const QString& name) {
    if (name == "main")
        return std::make_unique<MainWindow>();
    if (name == "settings")
        return std::make_unique<SettingsDialog>();
    if (name == "frame rate")
        return std::make_unique<FrameRateDialog>();
    if (name == "about")
        return std::make_unique<AboutDialog>();
    return std::make_unique<CompressionDialog>(std::vector<Compressor>{}, Compressor{});
}

// Returns an empty string when Qt gives no accessibility interface, so a missing interface shows
// up as a failed name comparison instead of a crash.
QString accessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Each row names the window key passed to makeWindow, the object name searched for among its
    // descendants, and the exact accessible name expected.
    void names_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("name");
        QTest::newRow("live preview") << "main"
                                      << "videoPreview"
                                      << "视频预览";
        QTest::newRow("crop view") << "main"
                                   << "photoView"
                                   << "裁剪视图";
        QTest::newRow("photo view") << "main"
                                    << "croppedPhotoView"
                                    << "裁剪后的照片";
        QTest::newRow("crop size list") << "main"
                                        << "cropSizeList"
                                        << "裁剪尺寸";
        QTest::newRow("width field") << "settings"
                                     << "widthEdit"
                                     << "裁剪宽度";
        QTest::newRow("height field") << "settings"
                                      << "heightEdit"
                                      << "裁剪高度";
        QTest::newRow("add button") << "settings"
                                    << "addSizeButton"
                                    << "添加裁剪尺寸";
        QTest::newRow("delete button") << "settings"
                                       << "removeSizesButton"
                                       << "删除所选裁剪尺寸";
        QTest::newRow("frame rate field") << "frame rate"
                                          << "frameRateEdit"
                                          << "每秒帧数";
        // This row uses the "compression" key, so it exercises the fallback branch of makeWindow.
        QTest::newRow("quality slider") << "compression"
                                        << "QualitySlider"
                                        << "压缩质量";
    }
    void names() {
        QFETCH(QString, window);
        QFETCH(QString, widget);
        QFETCH(QString, name);
        // Declared before the window, so it is destroyed after the window is.
        TempSettings settings;
        auto w = makeWindow(window);
        QWidget* target = w->findChild<QWidget*>(widget);
        // Stops this row when no descendant has that object name, so accessibleName is never given
        // a null widget.
        QVERIFY(target);
        QCOMPARE(accessibleName(target), name);
    }

    // The status pane is read as the message it shows; what it is, is its description. The
    // recording state belongs to the record button alone.
    void statusIsItsMessage() {
        TempSettings settings;
        MainWindow w;
        auto* pane = w.findChild<QWidget*>("statusPane");
        QVERIFY(pane);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("状态"));
        w.toggleRecording(); // nothing to record: the state stays idle
        QCOMPARE(iface->text(QAccessible::Name), QString());
        // The variable is cleared right after openCamera, so it stays out of every later step and
        // test.
        qputenv("KELUMO_TESTCAM_ABSENT", "1");
        w.openCamera();
        qunsetenv("KELUMO_TESTCAM_ABSENT");
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("摄像头启动失败,请确认已正确连接!"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("状态"));
    }

    // Each control reached by Tab (and each toolbar button) is named, and no two share a name.
    void everyFocusableControlHasItsOwnName_data() {
        QTest::addColumn<QString>("window");
        // One row per makeWindow key, including "compression" for the fallback dialog.
        for (const char* w : {"main", "settings", "frame rate", "about", "compression"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void everyFocusableControlHasItsOwnName() {
        QFETCH(QString, window);
        TempSettings settings;
        auto w = makeWindow(window);
        // Keeping the first owner of each name lets a clash report both widgets' object names.
        QHash<QString, QString> owner; // name -> object name
        // findChildren searches recursively, so nested controls inside layouts and group boxes are
        // checked too.
        for (QWidget* c : w->findChildren<QWidget*>()) {
            // Qt's own parts (a tab bar, a drop-down's popup list) are named by Qt.
            if (!(c->focusPolicy() & Qt::TabFocus) || c->focusProxy() || c->objectName().startsWith("qt_") ||
                c->window() != w.get())
                continue;
            // Widgets reached here take Tab focus themselves, have no focus proxy, are not
            // Qt-internal "qt_" parts, and belong to this window rather than a separate popup.
            const QString name = accessibleName(c);
            // The object name and class name in the message locate the unnamed control.
            QVERIFY2(!name.isEmpty(), qPrintable(c->objectName() + " " + c->metaObject()->className()));
            QVERIFY2(
                !owner.contains(name),
                qPrintable(
                    QStringLiteral("%1 and %2 are both \"%3\"").arg(owner[name], c->objectName(), name)));
            // The insert comes only after both checks pass, so the map holds just controls with
            // unique, non-empty names.
            owner.insert(name, c->objectName());
        }
        // Fails if the filter skipped every widget, since an empty loop would otherwise pass
        // without checking anything.
        QVERIFY(!owner.isEmpty());
    }
};

// QTEST_MAIN supplies main, which creates the QApplication the widgets need and then runs every
// private slot as a test.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

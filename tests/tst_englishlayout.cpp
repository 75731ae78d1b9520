// Every window in English, in the program's own font: no Chinese text left anywhere a person
// sees it, and no caption cut, because every label, button and group title is at least as wide
// as its text needs.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "capture/compressiondialog.h"
#include "capture/controlsdialog.h"
#include "capture/formatdialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/frameratedialog.h"
#include "dialogs/settingsdialog.h"
#include "photo/cropframe.h"
#include "support/showntexts.h"
#include "support/tempsettings.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kelumo;

namespace {

// Camera controls of every kind, as a camera would list them.
class FakeControls : public CameraControls {
public:
    std::vector<CameraControl> read() override {
        CameraControl brightness{
            1, QStringLiteral("Brightness"), CameraControl::Type::Integer, 0, 255, 1, 128, 128, false, {}};
        CameraControl autoWhite{
            2, QStringLiteral("White Balance, Automatic"), CameraControl::Type::Boolean, 0, 1, 1, 1, 1, false,
            {}};
        CameraControl powerLine{
            3, QStringLiteral("Power Line Frequency"), CameraControl::Type::Menu, 0, 2, 1, 1, 1, false, {}};
        powerLine.menu = {
            {0, QStringLiteral("Disabled")}, {1, QStringLiteral("50 Hz")}, {2, QStringLiteral("60 Hz")}};
        return {brightness, autoWhite, powerLine};
    }
    bool set(quint32, qint32) override { return true; }
};

using Factory = std::function<std::unique_ptr<QWidget>()>;

// The windows in the order of the table's rows.
const std::vector<std::pair<const char*, Factory>>& windows() {
    static FakeControls controls;
    static const std::vector<std::pair<const char*, Factory>> all = {
        {"main window", [] { return std::make_unique<MainWindow>(); }},
        {"settings dialog", [] { return std::make_unique<SettingsDialog>(); }},
        {"frame-rate dialog", [] { return std::make_unique<FrameRateDialog>(); }},
        {"about dialog", [] { return std::make_unique<AboutDialog>(); }},
        {"compression dialog",
         [] {
             return std::make_unique<CompressionDialog>(
                 std::vector<Compressor>{
                     defaultCompressor(),
                     Compressor{QStringLiteral("raw"), QStringLiteral("Uncompressed"), false}},
                 defaultCompressor());
         }},
        {"format dialog",
         [] {
             VideoFormat yuy2{VideoFormat::Encoding::Raw, QStringLiteral("YUY2"), 640, 480, 30, 1};
             VideoFormat mjpeg{VideoFormat::Encoding::Jpeg, QString(), 1280, 720, 30, 1};
             return std::make_unique<FormatDialog>(std::vector<VideoFormat>{yuy2, mjpeg}, yuy2);
         }},
        {"controls dialog", [] { return std::make_unique<ControlsDialog>(controls); }},
    };
    return all;
}

// The width a button's caption needs: its text (and icon) with the style's margins, without the
// style's smallest width for a push button, which a narrower button of the layout may go below
// without cutting anything.
int neededWidth(QAbstractButton* button) {
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        // The text, centred in the button inside its frame.
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        return tool->fontMetrics().horizontalAdvance(tool->text()) + 2 * frame;
    }
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.features = push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        option.iconSize = push->iconSize();
        QSize content(push->fontMetrics().horizontalAdvance(push->text()), push->fontMetrics().height());
        if (!push->icon().isNull())
            content.rwidth() += push->iconSize().width() + 4;
        return push->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, push).width();
    }
    return button->sizeHint().width();
}

int neededWidth(QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    if (group->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect label =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    // The title starts at the label's left and needs its text's width up to the right edge.
    return label.left() + group->fontMetrics().horizontalAdvance(group->title()) + 1;
}

// Where a caption's text lies in its parent, at the width it needs.
QRect textArea(QWidget* w, int needed, Qt::Alignment alignment) {
    QRect area = w->geometry();
    if (needed <= area.width())
        return area;
    area.setWidth(needed);
    if (alignment & Qt::AlignRight)
        area.moveRight(w->geometry().right());
    else if (alignment & Qt::AlignHCenter)
        area.moveCenter(w->geometry().center());
    return area;
}

// Every visible caption of the window that is cut: narrower than its text needs, reaching past
// its parent's edge, or covered by a visible neighbour.
QStringList cutCaptions(QWidget* window) {
    QStringList cut;
    const auto check = [&](QWidget* w, const QString& text, int needed, int actual, const QRect& area,
                           QWidget* parent, const QList<QWidget*>& neighbours) {
        const QString what = QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
        if (needed > actual)
            cut << QStringLiteral("%1: needs %2, has %3").arg(what).arg(needed).arg(actual);
        if (!parent->rect().contains(area))
            cut << QStringLiteral("%1: reaches past %2").arg(what, parent->objectName());
        for (QWidget* n : neighbours)
            if (n != w && n->isVisibleTo(window) && n->geometry().intersects(area))
                cut << QStringLiteral("%1: covered by %2").arg(what, n->objectName());
    };
    const auto siblings = [](QWidget* w) {
        return w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                check(w, label->text(), needed, label->height(), label->geometry(), w->parentWidget(),
                      siblings(w));
            } else {
                const int needed = label->sizeHint().width();
                check(w, label->text(), needed, label->width(), textArea(w, needed, label->alignment()),
                      w->parentWidget(), siblings(w));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty() ||
                (qobject_cast<QToolButton*>(w) &&
                 static_cast<QToolButton*>(w)->toolButtonStyle() == Qt::ToolButtonIconOnly))
                continue;
            const int needed = neededWidth(button);
            check(w, button->text(), needed, button->width(), textArea(w, needed, Qt::AlignHCenter),
                  w->parentWidget(), siblings(w));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty())
                continue;
            const int needed = neededWidth(group);
            // The title's line, in the group's parent; the group's own children may not cover it.
            QRect title(group->pos(), QSize(needed, group->fontMetrics().height()));
            QList<QWidget*> neighbours = siblings(w);
            for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(window) &&
                    child->geometry().translated(group->pos()).intersects(title))
                    cut << QStringLiteral("%1 \"%2\": title covered by %3")
                               .arg(w->objectName(), group->title(), child->objectName());
            check(w, group->title(), needed, group->width(), title, w->parentWidget(), neighbours);
        }
    }
    return cut;
}

} // namespace

class TestEnglishLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setupApplication(); // the program's font
        QVERIFY(installTranslations(Language::English));
    }
    void cleanupTestCase() { installTranslations(Language::Chinese); }

    void everyWindow_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(windows().size()); ++i)
            QTest::newRow(windows()[i].first) << i;
    }
    void everyWindow() {
        QFETCH(int, index);
        TempSettings settings;
        std::unique_ptr<QWidget> window = windows()[index].second();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& text : shownTexts(window.get(), ListItems::Included))
            QVERIFY2(!text.contains(han), qPrintable(text));
        const QStringList cut = cutCaptions(window.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

        // Shown again (the about box sets its texts at every show), it is the same.
        const QSize size = window->size();
        window->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), size);
        QCOMPARE(cutCaptions(window.get()), QStringList());
    }

    // The crop list's default entry is English too, shown whole, and still means 144*176.
    void defaultCropSizeInEnglish() {
        TempSettings settings;
        MainWindow window;
        window.loadSettings();
        QComboBox* list = window.form()->cropSizeList;
        const QString item = list->itemText(0);
        QCOMPARE(item, QStringLiteral("144*176 (default)"));
        QStyleOptionComboBox option;
        option.initFrom(list);
        const QRect field =
            list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        QVERIFY2(list->fontMetrics().horizontalAdvance(item) <= field.width(),
                 qPrintable(QStringLiteral("%1 px of text in a %2 px field")
                                .arg(list->fontMetrics().horizontalAdvance(item))
                                .arg(field.width())));
        QVERIFY(list->geometry().right() < window.form()->cropButton->x()); // nothing covered
        std::int32_t width = 0, height = 0;
        crop::parseSize(item, width, height);
        QCOMPARE(width, 144);
        QCOMPARE(height, 176);
    }
};

QTEST_MAIN(TestEnglishLayout)
#include "tst_englishlayout.moc"

#include "dialogs/settingsdialog.h"

#include "dialogs/dialogsupport.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "shell/errordisplay.h"
#include "shell/prompts.h"
#include "ui_settingsdialog.h"

#include <QShowEvent>
#include <QStyledItemDelegate>

using namespace kelumo;

namespace {

// List rows of the laid-out item height (taller only when the font's line is), without the
// padding a style would add.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(m_height, option.fontMetrics.height()));
        return size;
    }

private:
    int m_height;
};

constexpr int kItemHeight = 12;

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SettingsDialog>()) {
    ui->setupUi(this);
    setFixedDialogFrame(this);
    autoSizeLabels(this);
    ui->customSizeList->setItemDelegate(new FixedRowDelegate(kItemHeight, ui->customSizeList));
    ui->customSizeList->setFocus(); // first in the tab order

    connect(ui->addSizeButton, &QToolButton::clicked, this, guarded(this, &SettingsDialog::addSize));
    connect(ui->removeSizesButton, &QToolButton::clicked, this,
            guarded(this, &SettingsDialog::removeSelectedSizes));
    // OK: the result is OK before the handler runs, and stays OK when the handler fails.
    connect(ui->okButton, &QPushButton::clicked, this, [this] { setResult(QDialog::Accepted); });
    connect(ui->okButton, &QPushButton::clicked, this, guarded(this, &SettingsDialog::writeSettings));
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { readSettings(); });
}

void SettingsDialog::readSettings() {
    const IniFile ini(options::settingsPath(options::kFileName));
    const QByteArray stored = ini.readStringUncut(options::kSection, options::kPicSize);
    const QByteArray sizes = stored.first(std::min(stored.size(), IniFile::kMaxValueLength));
    ui->openAtStartCheck->setChecked(ini.readBool(options::kSection, options::kRunCamera, false));
    if (!sizes.isEmpty()) {
        ui->customSizeList->clear();
        ui->customSizeList->addItems(options::parsePicSizeList(sizes));
    }
    // What lies past the limit starts after the last separator that could be read: a size cut
    // by the limit is kept whole.
    m_unreadSizes.clear();
    if (stored.size() > IniFile::kMaxValueLength) {
        m_unreadSizes = stored.sliced(sizes.lastIndexOf('^') + 1);
        prompts::notice(tr("设置文件中的裁剪尺寸列表超过 %1 个字符,这里只能显示前面的尺寸。"
                           "其余 %2 个字符的尺寸无法显示,按“确定”保存时会原样保留在文件中。")
                            .arg(IniFile::kMaxValueLength)
                            .arg(m_unreadSizes.size()),
                        windowTitle(), this);
    }
}

void SettingsDialog::addSize() {
    // The edits' texts as they stand: an edit still being typed in gives its raw text.
    const QString item = ui->widthEdit->text() + QLatin1Char('*') + ui->heightEdit->text();
    QStringList items = listItems();
    items.append(item);
    if (options::joinPicSizeList(items).size() > IniFile::kMaxValueLength) {
        ui->addSizeButton->setDown(false); // a held button stops repeating behind the message
        prompts::messageBox(tr("无法添加尺寸 %1:裁剪尺寸列表在设置文件中最多只能保存 %2 个字符,"
                               "再添加就会超出,超出的尺寸将无法读取。请先删除不用的尺寸。")
                                .arg(item)
                                .arg(IniFile::kMaxValueLength),
                            windowTitle(), prompts::Kind::Error);
        return;
    }
    ui->customSizeList->addItem(item);
}

void SettingsDialog::removeSelectedSizes() {
    const BusyCursor busy;
    for (int i = ui->customSizeList->count() - 1; i >= 0; --i) {
        if (ui->customSizeList->item(i)->isSelected())
            delete ui->customSizeList->takeItem(i);
    }
}

QStringList SettingsDialog::listItems() const {
    QStringList items;
    items.reserve(ui->customSizeList->count());
    for (int i = 0; i < ui->customSizeList->count(); ++i)
        items.append(ui->customSizeList->item(i)->text());
    return items;
}

void SettingsDialog::writeSettings() {
    const QStringList items = listItems();
    // The settings file as this dialog spells it; the same file by the name rules.
    IniFile ini(options::settingsPath(options::kDialogFileName));
    ini.writeString(options::kSection, options::kPicSize, options::joinPicSizeList(items) + m_unreadSizes);
    ini.writeBool(options::kSection, options::kRunCamera, ui->openAtStartCheck->isChecked());
}

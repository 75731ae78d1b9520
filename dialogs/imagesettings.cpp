#include "dialogs/imagesettings.h"

#include "app/errordisplay.h"
#include "dialogs/dialogsupport.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "ui_imagesettings.h"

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

TSetting_win::TSetting_win(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TSetting_win>()) {
    ui->setupUi(this);
    setFixedDialogFrame(this);
    autoSizeLabels(this);
    ui->RzListBox1->setItemDelegate(new FixedRowDelegate(kItemHeight, ui->RzListBox1));
    ui->RzListBox1->setFocus(); // first in the tab order

    connect(ui->Btnformat, &QToolButton::clicked, this, guarded(this, &TSetting_win::BtnformatClick));
    connect(ui->Btnsource, &QToolButton::clicked, this, guarded(this, &TSetting_win::BtnsourceClick));
    // OK: the result is OK before the handler runs, and stays OK when the handler fails.
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, [this] { setResult(QDialog::Accepted); });
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, guarded(this, &TSetting_win::RzBitBtn3Click));
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->RzBitBtn4, &QPushButton::clicked, this, &QDialog::reject);
}

TSetting_win::~TSetting_win() = default;

void TSetting_win::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TSetting_win::FormShow() {
    const IniFile ini(options::settingsPath(options::kFileName));
    const QByteArray sizes = ini.readString(options::kSection, options::kPicSize, QByteArray());
    ui->RzCheckBox1->setChecked(ini.readBool(options::kSection, options::kRunCamera, false));
    if (!sizes.isEmpty()) {
        ui->RzListBox1->clear();
        ui->RzListBox1->addItems(options::parsePicSizeList(sizes));
    }
}

void TSetting_win::BtnformatClick() {
    // The edits' texts as they stand: an edit still being typed in gives its raw text.
    ui->RzListBox1->addItem(ui->RzNumericEdit1->text() + QLatin1Char('*') + ui->RzNumericEdit2->text());
}

void TSetting_win::BtnsourceClick() {
    const BusyCursor busy;
    for (int i = ui->RzListBox1->count() - 1; i >= 0; --i) {
        if (ui->RzListBox1->item(i)->isSelected())
            delete ui->RzListBox1->takeItem(i);
    }
}

void TSetting_win::RzBitBtn3Click() {
    QStringList items;
    items.reserve(ui->RzListBox1->count());
    for (int i = 0; i < ui->RzListBox1->count(); ++i)
        items.append(ui->RzListBox1->item(i)->text());

    // The settings file as this dialog spells it; the same file by the name rules.
    IniFile ini(options::settingsPath(options::kDialogFileName));
    ini.writeString(options::kSection, options::kPicSize, options::joinPicSizeList(items));
    ini.writeBool(options::kSection, options::kRunCamera, ui->RzCheckBox1->isChecked());
}

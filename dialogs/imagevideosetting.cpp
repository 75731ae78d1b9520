#include "dialogs/imagevideosetting.h"

#include "dialogs/dialogsupport.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "shell/errordisplay.h"
#include "ui_imagevideosetting.h"

#include <QShowEvent>

using namespace kelumo;

namespace {

// The dialog's designed place on the screen.
constexpr QPoint kDesignedPosition(389, 263);

} // namespace

TVideosetting_win::TVideosetting_win(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TVideosetting_win>()) {
    ui->setupUi(this);
    setFixedDialogFrame(this);
    autoSizeLabels(this);
    move(kDesignedPosition);
    ui->RzSpinEdit1->setFocus(); // first in the tab order

    // OK: the result is OK before the handler runs, and stays OK when the handler fails.
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, [this] { setResult(QDialog::Accepted); });
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, guarded(this, &TVideosetting_win::RzBitBtn3Click));
    connect(ui->RzBitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->RzBitBtn4, &QPushButton::clicked, this, &QDialog::reject);
}

TVideosetting_win::~TVideosetting_win() = default;

void TVideosetting_win::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TVideosetting_win::FormShow() {
    const IniFile ini(options::settingsPath(options::kFileName));
    // The spin edit clamps a hand-edited value into 1..99.
    ui->RzSpinEdit1->setValue(
        ini.readInteger(options::kSection, options::kFrameRate, options::kDefaultFrameRate));
}

void TVideosetting_win::RzBitBtn3Click() {
    IniFile ini(options::settingsPath(options::kFileName));
    ini.writeInteger(options::kSection, options::kFrameRate, ui->RzSpinEdit1->value());
}

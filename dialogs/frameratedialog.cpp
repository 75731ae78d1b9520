#include "dialogs/frameratedialog.h"

#include "dialogs/dialogsupport.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "shell/errordisplay.h"
#include "ui_frameratedialog.h"

#include <QShowEvent>

using namespace kelumo;

namespace {

// The dialog's designed place on the screen.
constexpr QPoint kDesignedPosition(389, 263);

} // namespace

FrameRateDialog::FrameRateDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FrameRateDialog>()) {
    ui->setupUi(this);
    setFixedDialogFrame(this);
    autoSizeLabels(this);
    move(kDesignedPosition);
    ui->frameRateEdit->setFocus(); // first in the tab order

    // OK: the result is OK before the handler runs, and stays OK when the handler fails.
    connect(ui->okButton, &QPushButton::clicked, this, [this] { setResult(QDialog::Accepted); });
    connect(ui->okButton, &QPushButton::clicked, this, guarded(this, &FrameRateDialog::writeFrameRate));
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

FrameRateDialog::~FrameRateDialog() = default;

void FrameRateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { readFrameRate(); });
}

void FrameRateDialog::readFrameRate() {
    const IniFile ini(options::settingsPath(options::kFileName));
    // The spin edit clamps a hand-edited value into 1..99.
    ui->frameRateEdit->setValue(
        ini.readInteger(options::kSection, options::kFrameRate, options::kDefaultFrameRate));
}

void FrameRateDialog::writeFrameRate() {
    IniFile ini(options::settingsPath(options::kFileName));
    ini.writeInteger(options::kSection, options::kFrameRate, ui->frameRateEdit->value());
}

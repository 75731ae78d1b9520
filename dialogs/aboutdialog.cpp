#include "dialogs/aboutdialog.h"

#include "dialogs/dialogsupport.h"
#include "dialogs/infotexts.h"
#include "dialogs/outlineanimation.h"
#include "shell/errordisplay.h"
#include "ui_aboutdialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <array>

using namespace kelumo;

namespace {

// Restores a stored text into a fresh copy (the stored tables never change) and returns it
// up to its zero byte.
template <std::size_t N> QString restored(const std::array<unsigned char, N>& stored, int length) {
    std::array<unsigned char, N> buffer = stored;
    unscrambleText(buffer.data(), length);
    return QString::fromLatin1(reinterpret_cast<const char*>(buffer.data()));
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
    ui->setupUi(this);
    setFixedDialogFrame(this);

    // The link's own face. Where it is missing, a sans-serif of about its width stands in
    // (a wide one would push the address past the group box).
    QFont linkFont = ui->mailLink->font();
    linkFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                          QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                          QStringLiteral("sans-serif")});
    linkFont.setStyleHint(QFont::SansSerif);
    linkFont.setPixelSize(11);
    linkFont.setUnderline(true);
    ui->mailLink->setFont(linkFont);
    autoSizeLabels(this);

    // Centred on the screen (of the opener, when there is one).
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect place(QPoint(), size());
        place.moveCenter(screen->geometry().center());
        move(place.topLeft());
    }
    ui->okButton->setFocus();

    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::showContactTexts() {
    ui->authorLabel->setText(restored(infotexts::kAuthor, infotexts::kAuthorLength));
    ui->contactLabel->setText(restored(infotexts::kContact, infotexts::kContactLength));
    const QString link = restored(infotexts::kLink, infotexts::kLinkLength);
    ui->mailLink->setText(link);
    ui->mailLink->setAddress(link);
    autoSizeLabels(this); // the dialog grows where a text needs it
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    runGuarded([this] { showContactTexts(); });
    OutlineAnimation::play(frameGeometry(), OutlineAnimation::Direction::Open, this);
}

void AboutDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Played after the dialog is gone, by a window of its own that outlives the dialog.
    if (!event->spontaneous())
        OutlineAnimation::play(frameGeometry(), OutlineAnimation::Direction::Close, parentWidget());
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
    // No cancel button: Esc closes nothing. The close box still does (through reject()).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

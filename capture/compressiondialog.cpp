#include "capture/compressiondialog.h"

#include "ui_compressiondialog.h"

#include "engine/capturesession.h"
#include "shell/prompts.h"

#include <QPushButton>

namespace kelumo {

CompressionDialog::CompressionDialog(const std::vector<Compressor>& choices, const Compressor& current,
                                     QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CompressionDialog>()), m_choices(choices) {
    ui->setupUi(this);
    for (const Compressor& c : m_choices)
        ui->Compressor->addItem(c.name, c.key);
    connect(ui->Compressor, &QComboBox::currentIndexChanged, this, &CompressionDialog::compressorChanged);
    connect(ui->QualitySlider, &QSlider::valueChanged, ui->Quality, &QSpinBox::setValue);
    connect(ui->Quality, &QSpinBox::valueChanged, ui->QualitySlider, &QSlider::setValue);
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setQuality(current.quality);
    // A choice not listed (the camera's own frames, now that it sends raw ones) shows as what
    // a recording would use instead.
    if (!select(current.key) && !select(compressorFor(current, false).key))
        ui->Compressor->setCurrentIndex(0);
    compressorChanged(ui->Compressor->currentIndex());
}

CompressionDialog::~CompressionDialog() = default;

void CompressionDialog::compressorChanged(int index) {
    const bool quality = index >= 0 && index < int(m_choices.size()) && m_choices[index].hasQuality;
    ui->QualityLabel->setEnabled(quality);
    ui->QualitySlider->setEnabled(quality);
    ui->Quality->setEnabled(quality);
}

Compressor CompressionDialog::selected() const {
    const int index = ui->Compressor->currentIndex();
    Compressor c = (index >= 0 && index < int(m_choices.size())) ? m_choices[index] : defaultCompressor();
    // The pass-through choice keeps the quality for when it has to re-encode.
    if (c.hasQuality || c.passThrough)
        c.quality = ui->Quality->value();
    return c;
}

bool CompressionDialog::select(const QString& key) {
    const int index = ui->Compressor->findData(key);
    if (index < 0)
        return false;
    ui->Compressor->setCurrentIndex(index);
    return true;
}

void CompressionDialog::setQuality(int quality) {
    ui->Quality->setValue(qBound(1, quality, 100));
}

QStringList CompressionDialog::listed() const {
    QStringList names;
    for (int i = 0; i < ui->Compressor->count(); ++i)
        names << ui->Compressor->itemText(i);
    return names;
}

std::optional<Compressor> CompressionDialog::choose(const Compressor& current, bool cameraSendsJpeg,
                                                    QWidget* parent) {
    CompressionDialog dialog(availableCompressors(cameraSendsJpeg), current, parent);
    const int result = prompts::runDialog(dialog);
    if (result != QDialog::Accepted)
        return std::nullopt;
    Compressor picked = dialog.selected();
    // OK on what the current choice stands for with this camera keeps the choice itself: the
    // camera's own frames stay the choice for when a Motion JPEG camera comes back.
    if (picked.key == compressorFor(current, cameraSendsJpeg).key) {
        const int quality = picked.quality;
        picked = current;
        picked.quality = quality;
    }
    return picked;
}

bool runCompressionDialog(CaptureSession& session, QWidget* parent) {
    if (session.state() != CaptureSession::State::Connected)
        return false;
    if (const auto chosen =
            CompressionDialog::choose(session.compressor(), session.format().isJpeg(), parent))
        session.setCompressor(*chosen);
    return true;
}

} // namespace kelumo

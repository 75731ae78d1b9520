#pragma once
// The compression dialog: which of the installed AVI video compressors the following
// recordings use, and the quality of those that have one (Motion JPEG). For a camera that
// sends Motion JPEG it also offers its frames as they come, without re-encoding.
#include "engine/compressors.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class CompressionDialog;
}

namespace kelumo {

class CaptureSession;

class CompressionDialog : public QDialog {
    Q_OBJECT
public:
    CompressionDialog(const std::vector<Compressor>& choices, const Compressor& current,
                      QWidget* parent = nullptr);
    ~CompressionDialog() override;

    // The compressor as the dialog shows it now.
    Compressor selected() const;
    // Picks the compressor with this key (tests); false when it is not listed.
    bool select(const QString& key);
    void setQuality(int quality);
    QStringList listed() const;

    // Shows the dialog modally over parent with the installed compressors (and the camera's own
    // frames when it sends Motion JPEG). The new choice on OK (the current one, with the quality
    // shown, when the dialog shows what it stands for); nothing on Cancel, Esc or the close box.
    static std::optional<Compressor> choose(const Compressor& current, bool cameraSendsJpeg, QWidget* parent);

private:
    void compressorChanged(int index);

    std::unique_ptr<Ui::CompressionDialog> ui;
    std::vector<Compressor> m_choices;
};

// The compression dialog for the session's following recordings (modal, over parent). False when
// no camera is connected (or a recording runs); true when the dialog ran.
bool runCompressionDialog(CaptureSession& session, QWidget* parent);

} // namespace kelumo

#pragma once
// The camera's format dialog: every format the camera offers (size, pixel format, frames per
// second), the current one selected. The list comes from the device, so it is built in code.
#include "engine/capturesession.h"
#include "engine/formats.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QTreeWidget;

namespace kelumo {

class CaptureSession;

class FormatDialog : public QDialog {
    Q_OBJECT
public:
    FormatDialog(std::vector<VideoFormat> formats, const VideoFormat& current, QWidget* parent = nullptr);

    // Modal run, through the prompts (where tests answer it).
    int run();

    const std::vector<VideoFormat>& formats() const { return m_formats; }
    int selectedIndex() const;
    void selectIndex(int index);
    std::optional<VideoFormat> selectedFormat() const;

private:
    std::vector<VideoFormat> m_formats;
    QTreeWidget* m_list = nullptr;
};

// The format dialog over the session's camera (modal, over parent); the chosen format is switched
// to on OK. False when no camera is connected (or a recording runs) or it offers no choice (the
// caller shows the "not supported" message); true when the dialog ran. outcome: what became of
// the format (kept on Cancel or OK on the one running).
bool runFormatDialog(CaptureSession& session, QWidget* parent,
                     CaptureSession::FormatChange* outcome = nullptr);

} // namespace kelumo

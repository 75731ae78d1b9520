/*
 * Shows a camera's formats as a flat list and, through runFormatDialog, switches the session to
 * the one chosen on OK. Rows are added in the order of m_formats, so a row's index is its index in
 * the vector, which selectedIndex() and selectedFormat() rely on. The session is checked again
 * after the modal run, because the camera can go or be reconnected while the dialog is open.
 */
#include "capture/formatdialog.h"

#include "engine/capturesession.h"
#include "shell/prompts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelumo {

FormatDialog::FormatDialog(std::vector<VideoFormat> formats, const VideoFormat& current, QWidget* parent)
    : QDialog(parent), m_formats(std::move(formats)) {
    setObjectName(QStringLiteral("FormatDialog"));
    setWindowTitle(tr("分辨率"));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("FormatList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({tr("分辨率"), tr("像素格式"), tr("帧率")});
    m_list->setAccessibleName(tr("摄像头格式列表"));
    for (const VideoFormat& f : m_formats) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QStringLiteral("%1 x %2").arg(f.width).arg(f.height));
        item->setText(1, f.pixelFormatText());
        item->setText(2, f.fpsText());
        // Compared field by field; when no format equals current, no row is selected and OK
        // changes nothing.
        if (f == current)
            m_list->setCurrentItem(item);
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(360, 320);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click on a row is the same as OK.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
}

int FormatDialog::run() {
    return prompts::runDialog(*this);
}

int FormatDialog::selectedIndex() const {
    // -1 when no row is current.
    return m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
}

void FormatDialog::selectIndex(int index) {
    m_list->setCurrentItem(m_list->topLevelItem(index));
}

std::optional<VideoFormat> FormatDialog::selectedFormat() const {
    const int i = selectedIndex();
    // The range check also covers the -1 of no selection.
    if (i < 0 || i >= static_cast<int>(m_formats.size()))
        return std::nullopt;
    return m_formats[static_cast<size_t>(i)];
}

bool runFormatDialog(CaptureSession& session, QWidget* parent, CaptureSession::FormatChange* outcome) {
    using State = CaptureSession::State;
    CaptureSession::FormatChange ignored;
    // With no outcome pointer the result goes to a local, so it can always be written.
    CaptureSession::FormatChange& result = outcome ? *outcome : ignored;
    // Kept holds for every early return, for Cancel and for OK with nothing selected.
    result = CaptureSession::FormatChange::Kept;
    // A single format leaves nothing to choose, so the dialog is not shown.
    if (session.state() != State::Connected || session.formats().size() < 2)
        return false;
    // Taken before the run; a different number afterwards means another connection, whose formats
    // need not be the ones the dialog listed.
    const int connection = session.connection();
    FormatDialog dialog(session.formats(), session.format(), parent);
    const int answer = dialog.run();
    // The camera may have gone while the dialog was open.
    if (answer != QDialog::Accepted || connection != session.connection() ||
        session.state() != State::Connected)
        return true;
    if (const auto chosen = dialog.selectedFormat())
        result = session.changeFormat(*chosen);
    return true;
}

} // namespace kelumo

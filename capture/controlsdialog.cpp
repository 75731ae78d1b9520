/*
 * Builds one editor row per camera control from the values read when the dialog opens, and keeps
 * those values in m_initial. Each user edit goes through changed(), which writes it to the device
 * at once and then calls refresh() to reread every control, since one write can disable or move
 * others. showValue() is the only path that puts a value into an editor, and it blocks signals so
 * it never writes back. Both "默认" and Cancel go through apply(), which orders the writes in two
 * passes.
 */
#include "capture/controlsdialog.h"

#include "engine/capturesession.h"

#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace kelumo {

namespace {

// Chinese captions for the controls most cameras have; other names are shown as the device gives them.
QString caption(const QString& name) {
    // QT_TRANSLATE_NOOP: the captions are found by lupdate and translated where they are shown.
    static const std::pair<const char*, const char*> known[] = {
        {"brightness", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "亮度")},
        {"contrast", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "对比度")},
        {"saturation", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "饱和度")},
        {"hue", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "色调")},
        {"gamma", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "伽马")},
        {"gain", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "增益")},
        {"sharpness", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "清晰度")},
        {"backlight compensation", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "逆光补偿")},
        {"white balance temperature", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "白平衡")},
        {"white balance automatic", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "自动白平衡")},
        {"white balance temperature, auto", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "自动白平衡")},
        {"power line frequency", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "电源频率")},
        {"auto exposure", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "自动曝光")},
        {"exposure time, absolute", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "曝光")},
        {"exposure, auto", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "自动曝光")},
        {"exposure (absolute)", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "曝光")},
        {"focus, automatic continuous", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "自动对焦")},
        {"focus (absolute)", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "对焦")},
        {"zoom, absolute", QT_TRANSLATE_NOOP("kelumo::ControlsDialog", "缩放")},
    };
    // Lower-cased so that a device's "Brightness" or "BRIGHTNESS" matches the "brightness" entry;
    // the context given to translate must equal the one given to QT_TRANSLATE_NOOP, or the lookup
    // finds nothing.
    const QString key = name.toLower();
    for (const auto& [en, zh] : known)
        if (key == QLatin1String(en))
            return QCoreApplication::translate("kelumo::ControlsDialog", zh);
    // A name not in the table is shown unchanged, in the device's own spelling.
    return name;
}

// Integer controls count as values for apply(): they are written in its first pass, booleans and
// menus in its second.
bool isValueControl(const CameraControl& c) {
    return c.type == CameraControl::Type::Integer;
}

} // namespace

// m_initial is read once, here; the defaults and the values Cancel restores both come from it.
ControlsDialog::ControlsDialog(CameraControls& controls, QWidget* parent)
    : QDialog(parent), m_controls(controls), m_initial(controls.read()) {
    setObjectName(QStringLiteral("ControlsDialog"));
    setWindowTitle(tr("画质调节"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Rows follow the device's order; each Editor is filled in locally and then copied into
    // m_editors under its id.
    for (const CameraControl& c : m_initial) {
        Editor e;
        e.control = c;
        const quint32 id = c.id;
        switch (c.type) {
        case CameraControl::Type::Integer: {
            e.row = new QWidget;
            auto* h = new QHBoxLayout(e.row);
            h->setContentsMargins(0, 0, 0, 0);
            e.slider = new QSlider(Qt::Horizontal);
            e.slider->setObjectName(c.name);
            e.slider->setRange(c.minimum, c.maximum);
            e.slider->setSingleStep(c.step);
            // A page is a tenth of the range but never less than one step: 0..255 with step 1
            // gives 25.
            e.slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
            e.slider->setMinimumWidth(200);
            e.valueLabel = new QLabel;
            // Wide enough for a sign and five digits, so the slider does not shift as the number
            // changes length.
            e.valueLabel->setMinimumWidth(
                e.valueLabel->fontMetrics().horizontalAdvance(QStringLiteral("-00000")));
            e.valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            h->addWidget(e.slider, 1);
            h->addWidget(e.valueLabel);
            // Tracking is on: the camera follows the slider while it moves.
            connect(e.slider, &QSlider::valueChanged, this, [this, id](int v) { changed(id, v); });
            break;
        }
        case CameraControl::Type::Boolean:
            e.check = new QCheckBox;
            e.check->setObjectName(c.name);
            e.row = e.check;
            connect(e.check, &QCheckBox::toggled, this, [this, id](bool on) { changed(id, on ? 1 : 0); });
            break;
        case CameraControl::Type::Menu:
            e.combo = new QComboBox;
            e.combo->setObjectName(c.name);
            for (const auto& [value, text] : c.menu)
                e.combo->addItem(text, value);
            e.row = e.combo;
            connect(e.combo, &QComboBox::activated, this,
                    [this, id](int index) { changed(id, m_editors[id].combo->itemData(index).toInt()); });
            break;
        }
        // showValue blocks the editor's signals, so filling in the opening value writes nothing to
        // the camera.
        showValue(e, c.value);
        e.row->setEnabled(!c.inactive);
        // The caption names the control for a screen reader too.
        (e.slider ? static_cast<QWidget*>(e.slider) : e.row)->setAccessibleName(caption(c.name));
        form->addRow(caption(c.name), e.row);
        m_editors.emplace(id, e);
    }

    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    QPushButton* defaults = buttons->addButton(tr("默认"), QDialogButtonBox::ResetRole);
    defaults->setObjectName(QStringLiteral("defaultsButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    // As tall as the controls need, up to a height that still fits small screens (then it scrolls).
    resize(420, std::min(page->sizeHint().height() + buttons->sizeHint().height() +
                             layout->contentsMargins().top() + layout->contentsMargins().bottom() +
                             layout->spacing() + 8,
                         600));

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The defaults button does not close the dialog; a Cancel after it still puts back the opening
    // values.
    connect(defaults, &QPushButton::clicked, this, &ControlsDialog::resetToDefaults);
}

int ControlsDialog::run() {
    return prompts::runDialog(*this);
}

// Linear, case-insensitive scan; the first control with that name is returned.
QWidget* ControlsDialog::editor(const QString& name) const {
    for (const auto& [id, e] : m_editors)
        if (e.control.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.row == e.check || e.row == e.combo ? e.row : e.slider;
    return nullptr;
}

void ControlsDialog::showValue(Editor& e, qint32 value) {
    // Keeps control.value equal to what the editor shows; refresh() compares against it to skip
    // controls that did not change.
    e.control.value = value;
    if (e.slider) {
        QSignalBlocker block(e.slider);
        e.slider->setValue(value);
        e.valueLabel->setText(QString::number(value));
    } else if (e.check) {
        QSignalBlocker block(e.check);
        e.check->setChecked(value != 0);
    } else if (e.combo) {
        QSignalBlocker block(e.combo);
        // findData gives -1 for a value not in the menu, which leaves the combo with no current
        // item.
        e.combo->setCurrentIndex(e.combo->findData(value));
    }
}

void ControlsDialog::changed(quint32 id, qint32 value) {
    Editor& e = m_editors[id];
    // Recorded before the write, so that refresh() finds this editor current and leaves it alone.
    e.control.value = value;
    if (e.valueLabel)
        e.valueLabel->setText(QString::number(value));
    m_controls.set(id, value);
    // One control may switch others on or off (an automatic mode), or move them.
    refresh(id);
}

void ControlsDialog::refresh(std::optional<quint32> except) {
    for (const CameraControl& now : m_controls.read()) {
        auto it = m_editors.find(now.id);
        if (it == m_editors.end())
            continue;
        Editor& e = it->second;
        e.row->setEnabled(!now.inactive);
        // The control being edited is skipped, so its editor keeps what the user set instead of
        // what the device reports back; std::nullopt compares unequal to every id, so
        // refresh(std::nullopt) updates all of them. The enabled state above is updated for every
        // control, the edited one included.
        if (now.id != except && now.value != e.control.value)
            showValue(e, now.value);
    }
}

void ControlsDialog::apply(const std::vector<std::pair<quint32, qint32>>& values) {
    // Two passes over the same list: with an exposure value and its auto exposure menu in it, the
    // exposure is written in the first pass and the menu in the second, whatever their order in
    // values.
    for (const bool valuesPass : {true, false})
        for (const auto& [id, value] : values) {
            auto it = m_editors.find(id);
            // Ids without an editor are skipped.
            if (it != m_editors.end() && isValueControl(it->second.control) == valuesPass)
                m_controls.set(id, value);
        }
}

void ControlsDialog::resetToDefaults() {
    std::vector<std::pair<quint32, qint32>> values;
    for (const CameraControl& c : m_initial)
        values.emplace_back(c.id, c.defaultValue);
    apply(values);
    // apply() changed no editor, so every editor is reread from the device.
    refresh(std::nullopt);
}

void ControlsDialog::done(int r) {
    // Every way of closing but OK arrives here with a result other than Accepted: Cancel, Esc and
    // the close box all go through reject().
    if (r != Accepted) {
        std::vector<std::pair<quint32, qint32>> values;
        for (const CameraControl& c : m_initial)
            values.emplace_back(c.id, c.value);
        // The opening values go back in the same two-pass order; the editors are not refreshed
        // because the dialog is closing.
        apply(values);
    }
    QDialog::done(r);
}

bool runControlsDialog(CaptureSession& session, QWidget* parent, bool* accepted) {
    if (accepted)
        *accepted = false;
    if (session.state() != CaptureSession::State::Connected)
        return false;
    // The controls hold their own reference to the source (or the device node's descriptor), so
    // they stay valid if the camera goes while the dialog is open.
    const auto controls = session.openControls();
    // Without a controls object the dialog is not shown, the same answer as with no camera.
    if (!controls)
        return false;
    ControlsDialog dialog(*controls, parent);
    const int answer = dialog.run();
    if (accepted)
        *accepted = answer == QDialog::Accepted;
    return true;
}

} // namespace kelumo

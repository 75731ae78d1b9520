#pragma once
// The camera's controls dialog, generated from the device's control list: a slider with its
// value for an integer, a check box for a boolean, a combo box for a menu. Every change goes
// to the camera at once; "默认" sets every control to its default; Cancel (or closing the
// window) puts back the values the controls had when the dialog opened.
#include "engine/cameracontrols.h"

#include <QDialog>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace kelumo {

class CaptureSession;

class ControlsDialog : public QDialog {
    Q_OBJECT
public:
    ControlsDialog(CameraControls& controls, QWidget* parent = nullptr);

    // Modal run, through the prompts (where tests answer it).
    int run();

    // The editor of a control by its device name (a QSlider, QCheckBox or QComboBox); null if none.
    QWidget* editor(const QString& name) const;
    void resetToDefaults();

    void done(int result) override;

private:
    struct Editor {
        CameraControl control;
        QWidget* row = nullptr;
        QSlider* slider = nullptr;
        QLabel* valueLabel = nullptr;
        QCheckBox* check = nullptr;
        QComboBox* combo = nullptr;
    };
    void changed(quint32 id, qint32 value);
    void refresh(std::optional<quint32> except); // shows what the device has now
    void showValue(Editor& e, qint32 value);
    // Values first, then switches and modes, so that a value is written while its automatic
    // mode is still off and the mode comes back last.
    void apply(const std::vector<std::pair<quint32, qint32>>& values);

    CameraControls& m_controls;
    std::vector<CameraControl> m_initial;
    std::map<quint32, Editor> m_editors;
};

// The controls dialog over the session's camera (modal, over parent). False when no camera is
// connected (or a recording runs) or it offers no controls (the caller shows the "not supported"
// message); true when the dialog ran. accepted: the user closed it with OK.
bool runControlsDialog(CaptureSession& session, QWidget* parent, bool* accepted = nullptr);

} // namespace kelumo

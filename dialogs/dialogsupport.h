#pragma once
// What the three dialogs share: their window frame, self-sizing labels, the busy cursor.
class QDialog;
class QWidget;

namespace kelumo {

// A fixed dialog frame with a title and a close box only, at the size the layout gives.
void setFixedDialogFrame(QDialog* dialog);

// Labels size themselves to their text (their places stay as laid out).
void autoSizeLabels(QWidget* root);

// The application-wide hourglass for the lifetime of the object, also when an error passes.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace kelumo

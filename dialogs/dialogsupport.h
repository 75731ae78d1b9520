#pragma once
// What the three dialogs share: their window frame, self-sizing captions, the busy cursor.
class QDialog;
class QWidget;

namespace kelumo {

// A fixed dialog frame with a title and a close box only, at the size the layout gives.
void setFixedDialogFrame(QDialog* dialog);

// Labels size themselves to their text (their places stay as laid out). Where a caption (a
// label, check box or push button) needs more room than its laid-out place, as a translation may,
// it grows: the controls to its right move over by what it took, and its group box and the
// dialog grow so that nothing reaches past their edge; push buttons stay centred. A caption that
// fits changes nothing, so the laid-out language keeps its geometry. Called again after texts
// change, it starts anew from the laid-out places.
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

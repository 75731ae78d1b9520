#pragma once
// Every modal prompt and dialog of the program goes through here, so that tests can answer them
// without a dialog ever blocking: in test mode nothing is shown, each prompt is recorded, file
// dialogs take the next queued answer (an empty answer means "cancelled"), and a dialog is
// answered by what the test installed for its class.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kelumo::prompts {

enum class Kind { Error, Information, InformationDialog, SaveFile, Notice };

struct Shown {
    Kind kind;
    QString text;    // message text, or the filter of a file dialog
    QString caption; // caption, or the default suffix of a file dialog
};

// The application's message box: OK button, error (0x10) or information (0x40) icon.
void messageBox(const QString& text, const QString& caption, Kind icon);
// The information dialog: caption "Information", information icon, a single "OK" button.
void informationDialog(const QString& text);
// A note that does not block: shown without a modal loop (information icon). parent: the window
// it belongs to (a modal dialog must own its notes, or it blocks them), else the active window.
void notice(const QString& text, const QString& caption, QWidget* parent = nullptr);
// Which kind of file a save dialog asks for: where it opens first (the user's Pictures or
// Videos folder), and under which key the folder last used is remembered.
enum class Folder { Photo, Video };

// A save dialog with one filter ("JPG(*.jpg)"), a default suffix ("jpg"), an overwrite prompt
// and an empty name field, opening in the folder last used for that kind of file. Returns the
// name exactly as typed (quotes and blanks are part of it; a relative name lies in the dialog's
// current folder; the default suffix is added to a name without a dot), or an empty text when
// cancelled.
QString saveFileName(const QString& filter, const QString& defaultSuffix, Folder folder);

// The program's own modal dialogs (settings, frame rate, about, and the camera's format, picture
// quality and compression dialogs) run through here as well: exec(), unless a test has installed
// an answer for the dialog's class. An answered dialog is not shown: an answer that needs what a
// dialog fills in when it shows calls show() itself.
int runDialog(QDialog& dialog);

// Test seam: the one way tests answer any modal prompt or dialog. setTestMode(false) forgets
// every queued and installed answer.
void setTestMode(bool on);
// From now on a dialog of class D is answered by f instead of being shown: f may work the dialog
// and returns true for OK, false for Cancel. A null f removes the answer.
void answerDialogs(const char* className, std::function<bool(QDialog&)> f);
template <typename D> void answerDialogs(std::function<bool(D&)> f) {
    answerDialogs(D::staticMetaObject.className(),
                  f ? std::function<bool(QDialog&)>([f](QDialog& d) { return f(static_cast<D&>(d)); })
                    : std::function<bool(QDialog&)>());
}
void queueSaveAnswer(const QString& path);
QList<Shown> takeShown();

} // namespace kelumo::prompts

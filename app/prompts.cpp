/*
 * Each prompt either shows a Qt dialog owned by the currently active window, or, in test mode,
 * records what it would have shown and returns at once. Test mode keeps its state in one
 * process-wide object: setTestMode() turns it on or off and empties it, queueSaveAnswer() lines up
 * paths that saveFileName() hands out in order, and takeShown() drains the record. Tests switch
 * test mode on before calling any prompt.
 */
#include "app/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kelumo::prompts {
namespace {

// The queued save answers are taken front first; the shown list grows until takeShown() empties
// it.
struct TestState {
    bool on = false;
    QStringList answers;
    QList<Shown> shown;
};

TestState& state()
{
    // Built on first use and shared by every prompt for the life of the process.
    static TestState s;
    return s;
}

QWidget* owner()
{
    return QApplication::activeWindow();
}

} // namespace

void messageBox(const QString& text, const QString& caption, Kind icon)
{
    if (state().on) {
        state().shown.append({icon, text, caption});
        return;
    }
    QMessageBox box(icon == Kind::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, owner());
    box.exec();
}

void informationDialog(const QString& text)
{
    if (state().on) {
        state().shown.append({Kind::InformationDialog, text, QStringLiteral("Information")});
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::NoButton,
                    owner());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void notice(const QString& text, const QString& caption)
{
    if (state().on) {
        state().shown.append({Kind::Notice, text, caption});
        return;
    }
    // Non-modal, so notice() returns at once; WA_DeleteOnClose lets the box free itself when
    // dismissed.
    auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, owner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString saveFileName(const QString& filter, const QString& defaultSuffix)
{
    if (state().on) {
        state().shown.append({Kind::SaveFile, filter, defaultSuffix});
        // With nothing queued, the answer is an empty string, the same result as cancelling the
        // real dialog.
        return state().answers.isEmpty() ? QString() : state().answers.takeFirst();
    }
    // Qt's own dialog: it honours the default suffix and asks before overwriting.
    QFileDialog dialog(owner());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void setTestMode(bool on)
{
    state().on = on;
    state().answers.clear();
    state().shown.clear();
}

bool testMode()
{
    return state().on;
}

void queueSaveAnswer(const QString& path)
{
    state().answers.append(path);
}

QList<Shown> takeShown()
{
    QList<Shown> out;
    // Swapping hands over the record and leaves it empty for the next round.
    out.swap(state().shown);
    return out;
}

} // namespace kelumo::prompts

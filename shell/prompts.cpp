#include "shell/prompts.h"

#include <map>

#include "settings/statefile.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>

namespace kelumo::prompts {
namespace {

struct TestState {
    bool on = false;
    QStringList answers;
    QList<Shown> shown;
    std::map<QByteArray, std::function<bool(QDialog&)>> dialogAnswers; // by class name
};

TestState& state() {
    static TestState s;
    return s;
}

QWidget* owner() {
    return QApplication::activeWindow();
}

// Qt's widget dialog reads a name holding a double quote as a list of quoted names ("a" "b")
// and returns one of them, so `clip "q".avi` would become `q.avi`. A save dialog takes one
// name: such a name is taken here as typed, with the steps Qt's own accept() takes for a name
// (a folder is opened, the default suffix added, an existing file asked about).
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The accepted path; selectedFiles() would split a quoted name again.
    QString chosenPath() const {
        return m_chosen.isEmpty() && !selectedFiles().isEmpty() ? selectedFiles().constFirst() : m_chosen;
    }

    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (!typed.contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        QString name = typed;
        if (name == u'~' || name.startsWith(QStringLiteral("~/")))
            name = QDir::homePath() + name.mid(1);
        QString path = QDir::cleanPath(directory().absoluteFilePath(name));
        QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(path);
            edit->clear();
            return;
        }
        if (!defaultSuffix().isEmpty() && !info.fileName().contains(u'.')) {
            path += u'.' + defaultSuffix();
            info = QFileInfo(path);
        }
        if (info.exists() && !testOption(DontConfirmOverwrite)) {
            // Qt's own question, so that it reads as in every other case.
            const QString question =
                QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName());
            if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        m_chosen = path;
        QDialog::accept();
    }

private:
    QString m_chosen;
};

// The information dialog sits in the middle of the screen, not over its owner as a message box
// does. Placed as it is shown, once its size is known and before it is mapped.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen && !event->spontaneous())
            move(screen->geometry().center() - rect().center());
    }
};

const char* folderKey(Folder folder) {
    return folder == Folder::Photo ? remembered::kPhotoFolder : remembered::kVideoFolder;
}

// The folder last used for this kind of file, else the user's Pictures or Videos folder, else home.
QString startFolder(Folder folder) {
    const QString last = remembered::lastFolder(folderKey(folder));
    if (!last.isEmpty())
        return last;
    const QString standard = QStandardPaths::writableLocation(
        folder == Folder::Photo ? QStandardPaths::PicturesLocation : QStandardPaths::MoviesLocation);
    return !standard.isEmpty() && QFileInfo(standard).isDir() ? standard : QDir::homePath();
}

} // namespace

void messageBox(const QString& text, const QString& caption, Kind icon) {
    if (state().on) {
        state().shown.append({icon, text, caption});
        return;
    }
    QMessageBox box(icon == Kind::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, owner());
    box.exec();
}

void informationDialog(const QString& text) {
    if (state().on) {
        state().shown.append({Kind::InformationDialog, text, QStringLiteral("Information")});
        return;
    }
    CentredMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text,
                          QMessageBox::NoButton, owner());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void notice(const QString& text, const QString& caption, QWidget* parent) {
    if (state().on) {
        state().shown.append({Kind::Notice, text, caption});
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent ? parent : owner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString saveFileName(const QString& filter, const QString& defaultSuffix, Folder folder) {
    if (state().on) {
        state().shown.append({Kind::SaveFile, filter, defaultSuffix});
        const QString path = state().answers.isEmpty() ? QString() : state().answers.takeFirst();
        if (!path.isEmpty())
            remembered::rememberFolder(folderKey(folder), QFileInfo(path).absolutePath());
        return path;
    }
    // Qt's own dialog: it honours the default suffix and asks before overwriting.
    SaveDialog dialog(owner());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setDirectory(startFolder(folder));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString path = dialog.chosenPath();
    if (!path.isEmpty())
        remembered::rememberFolder(folderKey(folder), QFileInfo(path).absolutePath());
    return path;
}

int runDialog(QDialog& dialog) {
    const auto& answers = state().dialogAnswers;
    const auto it = answers.find(QByteArray(dialog.metaObject()->className()));
    if (it == answers.end())
        return dialog.exec();
    dialog.done(it->second(dialog) ? QDialog::Accepted : QDialog::Rejected);
    return dialog.result();
}

void setTestMode(bool on) {
    state().on = on;
    state().answers.clear();
    state().shown.clear();
    if (!on)
        state().dialogAnswers.clear();
}

void answerDialogs(const char* className, std::function<bool(QDialog&)> f) {
    if (f)
        state().dialogAnswers[QByteArray(className)] = std::move(f);
    else
        state().dialogAnswers.erase(QByteArray(className));
}

void queueSaveAnswer(const QString& path) {
    state().answers.append(path);
}

QList<Shown> takeShown() {
    QList<Shown> out;
    out.swap(state().shown);
    return out;
}

} // namespace kelumo::prompts

// The settings, frame-rate, about and save dialogs, and the text restoring of the about box.
#include "dialogs/aboutdialog.h"
#include "dialogs/frameratedialog.h"
#include "dialogs/infotexts.h"
#include "dialogs/numericedit.h"
#include "dialogs/outlineanimation.h"
#include "dialogs/scrambledtext.h"
#include "dialogs/settingsdialog.h"
#include "dialogs/urllabel.h"
#include "ui_aboutdialog.h"
#include "ui_frameratedialog.h"
#include "ui_settingsdialog.h"

#include "app/mainwindow.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "settings/statefile.h"
#include "shell/prompts.h"
#include "support/mainwindowprobe.h"
#include "support/readonlyfolder.h"
#include "support/tempsettings.h"
#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

using namespace kelumo;

namespace {

// Takes the bytes by value, so the caller's array is never changed. unscrambleText rewrites only
// the first n bytes in place, and every byte past n is returned as it came in, which the
// guard-byte checks depend on.
QByteArray unscrambled(QByteArray bytes, int n) {
    unscrambleText(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

// Restores a copy of a compile-time table, never the table itself.
// aboutShowsRestoredTextsEveryTime can therefore compare results taken before and after the
// dialogs show. All N bytes are returned, including those past n.
template <std::size_t N> QByteArray restoredTable(const std::array<unsigned char, N>& stored, int n) {
    std::array<unsigned char, N> copy = stored;
    unscrambleText(copy.data(), n);
    return QByteArray(reinterpret_cast<const char*>(copy.data()), int(N));
}

// Shows a dialog without a modal loop. Tests run side by side on one display, so nothing here
// relies on the window being active: keys go to the dialog's own focus widget, and focus
// changes are sent as events.
bool showDialog(QDialog& dialog) {
    // Shows the dialog without a modal loop. The test keeps control and can send keys and clicks
    // as soon as this returns.
    dialog.show();
    // Waits for the platform to map the window, so geometry and focus are settled. Callers QVERIFY
    // the result, so a window that never gets exposed fails the test instead of being driven while
    // hidden.
    return QTest::qWaitForWindowExposed(&dialog);
}

// Falls back to the dialog itself when no child has focus. A key press then still reaches the
// dialog's own handling of Return and Escape.
QWidget* keyTarget(QDialog& dialog) {
    return dialog.focusWidget() ? dialog.focusWidget() : &dialog;
}

// Delivers the focus event straight to the widget instead of moving real focus, so the caller
// picks the reason. numericEditTyping depends on telling ActiveWindowFocusReason apart from
// TabFocusReason.
void sendFocus(QWidget* widget, QEvent::Type type, Qt::FocusReason reason) {
    QFocusEvent event(type, reason);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// The ways a dialog can be left, used as a data column by settingsLeaveWithoutOk and
// frameRateLeaving. The Q_DECLARE_METATYPE below lets QTest::addColumn and QFETCH carry it.
enum class Exit { OkButton, Enter, CancelButton, Escape, CloseBox };
Q_DECLARE_METATYPE(Exit)
Q_DECLARE_METATYPE(kelumo::prompts::Folder)

namespace {

// OK and Cancel are real mouse clicks on the buttons passed in. Enter and Escape go to the focus
// widget. CloseBox calls close(), which a visible QDialog handles as a rejection, so every test
// here expects Rejected for that path.
void leave(QDialog& dialog, Exit how, QAbstractButton* ok, QAbstractButton* cancel) {
    switch (how) {
    case Exit::OkButton:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case Exit::Enter:
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
        break;
    case Exit::CancelButton:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case Exit::Escape:
        QTest::keyClick(keyTarget(dialog), Qt::Key_Escape);
        break;
    case Exit::CloseBox:
        dialog.close();
        break;
    }
}

// n crop sizes of 10 bytes each ("1234*5678^"), as stored.
QByteArray sizeList(int n) {
    // Appends n copies of the 10-byte entry, each ending in '^'. For example, sizeList(204) is
    // 2,040 bytes and sizeList(300) is 3,000 bytes, the lengths the limit tests reason about.
    QByteArray list;
    for (int i = 0; i < n; ++i)
        list += "1234*5678^";
    return list;
}

// Reads Pic_size straight from the settings file with readStringUncut. The limit tests thus see
// every stored byte, including sizes past the point where the dialog stops reading.
QByteArray storedPicSize() {
    return IniFile(options::settingsPath()).readStringUncut(options::kSection, options::kPicSize);
}

// Runs the real save dialog (prompts out of test mode), hands it to drive() once it is up, and
// returns its answer. A dialog still open a few seconds after drive() is rejected, so that a
// failing step ends the test instead of hanging it.
QString runSaveDialog(prompts::Folder folder, const std::function<void(QFileDialog&)>& drive) {
    // A guarded pointer: if the dialog is deleted once saveFileName returns, driven reads as null
    // instead of dangling.
    QPointer<QFileDialog> driven;
    // Counts ticks after drive() has run. At 20 ms a tick, 250 ticks is about five seconds before
    // the dialog is rejected.
    int ticksAfter = 0;
    QTimer timer;
    timer.setInterval(20);
    // The timer keeps firing inside the file dialog's own modal event loop, which is how this code
    // acts while saveFileName blocks. Only the first visible modal QFileDialog is driven, once;
    // later ticks only count toward the timeout.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!driven && dialog && dialog->isVisible()) {
            driven = dialog;
            drive(*dialog);
        } else if (driven && driven->isVisible() && ++ticksAfter > 250) {
            driven->reject();
        }
    });
    timer.start();
    // Switched off only around the one call and back on right after, so later tests get recorded
    // prompts again.
    prompts::setTestMode(false);
    // The folder kind picks both the filter and the default suffix. Photo gives "JPG(*.jpg)" with
    // suffix jpg; any other value gives AVI.
    const bool photo = folder == prompts::Folder::Photo;
    const QString path =
        prompts::saveFileName(photo ? QStringLiteral("JPG(*.jpg)") : QStringLiteral("AVI(*.avi)"),
                              photo ? QStringLiteral("jpg") : QStringLiteral("avi"), folder);
    prompts::setTestMode(true);
    return path;
}

// Does nothing when the dialog has no child named "fileNameEdit". The name then stays untouched,
// and the timeout in runSaveDialog ends the test.
void typeAndEnter(QFileDialog& dialog, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return;
    // Cleared first so the typed text replaces any name the dialog filled in.
    edit->clear();
    // Key by key, as typed; QTest::keyClicks takes Latin-1 only, so each character goes as the
    // text of its own key event.
    for (const QChar c : text) {
        // Qt::Key_unknown carries no key meaning, so the line edit inserts the event's text.
        // Quotes, blanks and CJK characters arrive exactly as given.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
    // Return confirms the name. That accepts the dialog, or opens the folder when the name is a
    // folder, which the two-name row relies on.
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
public slots:
    // A public slot, so QDesktopServices::setUrlHandler can call it by its name "openMail". It
    // records each URL instead of handing it to a mail program.
    void openMail(const QUrl& url) { m_mailUrls.append(url); }

private slots:
    // QTRY_COMPARE keeps processing events until the running count is zero, failing after its
    // default timeout. A count left over from one test cannot reach the next.
    void cleanup() {
        // Animations still playing belong to this test; let them end before the next.
        QTRY_COMPARE(OutlineAnimation::running(), 0);
    }

    // ---- text restoring ----

    void unscramble_data() {
        // Each row gives the bytes, how many leading bytes to restore, and the bytes expected
        // back.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("length 0 changes nothing")
            << QByteArray("\x12\x34", 2) << 0 << QByteArray("\x12\x34", 2);
        // Worked example: 0x03 is 0000 0011. Restoring rotates the bits right by one, so the low 1
        // moves to the top, giving 1000 0001, that is 0x81. Without a low bit, 0xfe simply shifts
        // to 0x7f.
        QTest::newRow("one byte: low bit becomes high bit") << QByteArray("\x03") << 1 << QByteArray("\x81");
        QTest::newRow("one byte without low bit") << QByteArray("\xfe") << 1 << QByteArray("\x7f");
        // The low bit of 0x01 moves into the high bit of the next byte, which leaves the first
        // byte 0x00. The second byte, 0x02, shifts to 0x01 and takes that bit to become 0x81.
        QTest::newRow("bit crosses into the next byte")
            << QByteArray("\x01\x02", 2) << 2 << QByteArray("\x00\x81", 2);
        QTest::newRow("last bit wraps to the front")
            << QByteArray("\x00\x01", 2) << 2 << QByteArray("\x80\x00", 2);
        // A one-bit rotation leaves uniform bytes unchanged, so all-zero and all-one input come
        // back as they were at any length.
        QTest::newRow("all zero") << QByteArray(9, '\0') << 9 << QByteArray(9, '\0');
        QTest::newRow("all one") << QByteArray(7, '\xff') << 7 << QByteArray(7, '\xff');
        // With n = 2 of 3 bytes, only the first two rotate between themselves and the third 0x01
        // stays as it was. n, not the array size, bounds the work.
        QTest::newRow("only the first n bytes")
            << QByteArray("\x01\x01\x01", 3) << 2 << QByteArray("\x80\x80\x01", 3);
    }
    void unscramble() {
        QFETCH(QByteArray, text);
        QFETCH(int, n);
        QFETCH(QByteArray, expected);
        // A guard byte after the text must survive too.
        QCOMPARE(unscrambled(text + '\xa5', n), expected + '\xa5');
    }

    void scrambleRoundTrip() {
        // A fixed seed, so every run draws the same 300 cases and any failure repeats.
        QRandomGenerator random(20260514);
        for (int round = 0; round < 300; ++round) {
            // Lengths 1 to 79; the upper end of bounded is exclusive.
            const int n = random.bounded(1, 80);
            QByteArray original(n, '\0');
            for (char& c : original)
                c = char(random.bounded(256));
            // The 0x5a guard after the text shows that neither direction writes past n bytes.
            QByteArray work = original + '\x5a';
            // rotateTextLeft scrambles. Restoring its output must give the original, so the two
            // functions are checked as inverses over random data.
            rotateTextLeft(reinterpret_cast<unsigned char*>(work.data()), std::size_t(n));
            QCOMPARE(unscrambled(work, n), original + '\x5a');
        }
    }

    void storedTextsRestore_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("plain");
        // Copies a whole table, its last byte included, into a QByteArray.
        auto bytes = [](const auto& table) {
            return QByteArray(reinterpret_cast<const char*>(table.data()), int(table.size()));
        };
        QTest::newRow("author") << bytes(infotexts::kAuthor) << infotexts::kAuthorLength
                                << QByteArray("Zhou");
        QTest::newRow("contact") << bytes(infotexts::kContact) << infotexts::kContactLength
                                 << QByteArray("QQ:804571236");
        QTest::newRow("link") << bytes(infotexts::kLink) << infotexts::kLinkLength
                              << QByteArray("kelumo.support@example.com");
    }
    void storedTextsRestore() {
        QFETCH(QByteArray, stored);
        QFETCH(int, n);
        QFETCH(QByteArray, plain);
        // n counts the text only. The table holds one byte more, a terminating zero, which must
        // come through restoring unchanged.
        QCOMPARE(plain.size(), n);
        QCOMPARE(stored.size(), n + 1);
        QCOMPARE(stored.at(n), '\0');
        // The plain text must not appear anywhere in the table as stored.
        QVERIFY(!stored.contains(plain)); // only the scrambled form is stored
        QCOMPARE(unscrambled(stored, n), plain + '\0');
    }

    // ---- about dialog ----

    void aboutShowsRestoredTextsEveryTime() {
        // Restored before any dialog exists, so it can be compared with the same restore after
        // both showings.
        const auto author = restoredTable(infotexts::kAuthor, infotexts::kAuthorLength);
        // Two openings in a row. Each must show the same plain texts, and afterwards the tables
        // themselves are checked to be as stored.
        for (int opening = 0; opening < 2; ++opening) {
            AboutDialog dialog;
            QVERIFY(showDialog(dialog));
            auto* ui = dialog.form();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("关于..."));
            // As laid out, 250 x 199; wider only where the link's stand-in face needs the room.
            QCOMPARE(dialog.height(), 199);
            QVERIFY(dialog.width() >= 250);
            QCOMPARE(ui->authorLabel->text(), QStringLiteral("Zhou"));
            QCOMPARE(ui->contactLabel->text(), QStringLiteral("QQ:804571236"));
            QCOMPARE(ui->mailLink->text(), QStringLiteral("kelumo.support@example.com"));
            // An exact position plus a width equal to the size hint pin the author label to the
            // dialog's layout.
            QCOMPARE(ui->authorLabel->pos(), QPoint(104, 80));
            QCOMPARE(ui->authorLabel->width(), ui->authorLabel->sizeHint().width());
            // Hidden before the dialog is destroyed at the end of each pass.
            dialog.hide();
        }
        // The tables stay scrambled after the shows.
        QCOMPARE(restoredTable(infotexts::kAuthor, infotexts::kAuthorLength), author);
    }

    void aboutClosing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        // Enter presses the focused OK button and accepts. Escape leaves the about box open, so
        // the test closes it itself.
        QTest::newRow("Enter closes") << int(Qt::Key_Return) << true;
        QTest::newRow("Esc does not") << int(Qt::Key_Escape) << false;
    }
    void aboutClosing() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        AboutDialog dialog;
        QVERIFY(showDialog(dialog));
        // OK holds focus at show, so keyTarget sends the key to it.
        QCOMPARE(dialog.focusWidget(), dialog.form()->okButton);
        QTest::keyClick(keyTarget(dialog), Qt::Key(key));
        QCOMPARE(dialog.isVisible(), !closes);
        if (closes)
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // close() works after either key, so the box can always be dismissed.
        dialog.close(); // the close box still works
        QVERIFY(!dialog.isVisible());
    }

    void aboutLinkOpensMail() {
        // Routes mailto URLs to openMail on this object. The handler is unset once the dialog's
        // scope ends, so later tests do not reach it.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "openMail");
        m_mailUrls.clear();
        {
            AboutDialog dialog;
            QVERIFY(showDialog(dialog));
            QTest::mouseClick(dialog.form()->mailLink, Qt::LeftButton);
            // Clicking the link leaves the about box open.
            QVERIFY(dialog.isVisible());
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(m_mailUrls, QList<QUrl>{QUrl(QStringLiteral("mailto:kelumo.support@example.com"))});
        // An address cannot add header fields of its own.
        const QUrl crafted = UrlLabel::mailUrl(QStringLiteral("a@example.com?cc=b@example.com&body=x"));
        QVERIFY(!crafted.hasQuery());
        QCOMPARE(crafted.path(), QStringLiteral("a@example.com?cc=b@example.com&body=x"));
    }

    // ---- numeric edit ----

    void numericEditFormat_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("three digits") << qint64(320) << QStringLiteral("320");
        // Thousands are grouped with commas.
        QTest::newRow("grouped") << qint64(1234567) << QStringLiteral("1,234,567");
        // A negative value shows in parentheses, not with a minus sign.
        QTest::newRow("negative in parentheses") << qint64(-1234) << QStringLiteral("(1,234)");
        // The most negative qint64 has no positive qint64 of the same size. The row checks that
        // all 19 digits format and parse back exactly.
        QTest::newRow("most negative")
            << std::numeric_limits<qint64>::min() << QStringLiteral("(9,223,372,036,854,775,808)");
    }
    void numericEditFormat() {
        QFETCH(qint64, value);
        QFETCH(QString, shown);
        QCOMPARE(NumericEdit::formatValue(value), shown);
        // Every row is also a round trip: parseText must read the shown text back to the same
        // value.
        QCOMPARE(NumericEdit::parseText(shown), value);
    }

    void numericEditTyping_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("whileFocused");
        QTest::addColumn<QString>("afterLeaving");
        // Out-of-range text stays while the edit has focus and is replaced only when focus leaves:
        // 1000 becomes the maximum 320, and 5 becomes the minimum 10.
        QTest::newRow("above the maximum") << "1000"
                                           << "1000"
                                           << "320";
        QTest::newRow("below the minimum") << "5"
                                           << "5"
                                           << "10";
        // Letters are refused key by key, so "1a2b" leaves "12", which is in range and kept on
        // leaving.
        QTest::newRow("letters refused") << "1a2b"
                                         << "12"
                                         << "12";
        // Only one sign, and only in front: "-+5-" leaves "-5". That is below the minimum, so
        // leaving gives 10.
        QTest::newRow("one sign, at the start") << "-+5-"
                                                << "-5"
                                                << "10";
        // Parentheses read as negative, so (50) is below the minimum and becomes 10.
        QTest::newRow("parentheses mean negative") << "(50)"
                                                   << "(50)"
                                                   << "10";
        // Leading zeros stay while focused and drop on leaving, because "0200" is read as 200.
        QTest::newRow("leading zeros") << "0200"
                                       << "0200"
                                       << "200";
        // An emptied edit becomes the minimum, 10, on leaving.
        QTest::newRow("emptied") << ""
                                 << ""
                                 << "10";
    }
    void numericEditTyping() {
        QFETCH(QString, keys);
        QFETCH(QString, whileFocused);
        QFETCH(QString, afterLeaving);
        TempSettings settings;
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        NumericEdit* edit = ui->widthEdit;
        // An empty TempSettings gives a width of 10 at the start.
        QCOMPARE(edit->text(), QStringLiteral("10"));
        // Focus-in is sent before clearing, so the edit is in its focused state when the keys
        // arrive.
        sendFocus(edit, QEvent::FocusIn, Qt::TabFocusReason);
        edit->clear();
        QTest::keyClicks(edit, keys);
        QCOMPARE(edit->text(), whileFocused);
        // Switching to another window and back is no leaving of the edit.
        sendFocus(edit, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        sendFocus(edit, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCOMPARE(edit->text(), whileFocused);
        sendFocus(edit, QEvent::FocusOut, Qt::TabFocusReason);
        QCOMPARE(edit->text(), afterLeaving);
    }

    // ---- settings dialog ----

    void settingsWithoutFile() {
        TempSettings settings;
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("参数设置"));
        // The dialog's size is fixed at 321 by 207.
        QCOMPARE(dialog.size(), QSize(321, 207));
        QCOMPARE(ui->customSizeList->count(), 0);
        QVERIFY(!ui->openAtStartCheck->isChecked());
        // Focus starts on the size list.
        QCOMPARE(dialog.focusWidget(), ui->customSizeList);
        QTest::mouseClick(ui->okButton, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // OK creates the file under exactly this name even when none existed before, and writes no
        // other file.
        QCOMPARE(QDir(settings.dir()).entryList(QDir::Files), QStringList{QStringLiteral("Zorvint.ini")});
        QCOMPARE(settings.read(QStringLiteral("Zorvint.ini")),
                 QByteArray("[Options]\r\nPic_size=\r\nrun_camera=0\r\n"));
        QVERIFY(prompts::takeShown().isEmpty());
    }

    void settingsEditAndStore() {
        TempSettings settings;
        // Of the four pieces, only two are listed: "ab" is not shown, nor is the final "100*100",
        // which has no closing '^'.
        settings.write("[Options]\r\nrun_camera=1\r\nPic_size=200*150^ab^320*240^100*100\r\n");
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        QCOMPARE(ui->customSizeList->count(), 2);
        QCOMPARE(ui->customSizeList->item(0)->text(), QStringLiteral("200*150"));
        QCOMPARE(ui->customSizeList->item(1)->text(), QStringLiteral("320*240"));
        QVERIFY(ui->openAtStartCheck->isChecked());

        // The same entry twice is kept twice.
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        QCOMPARE(ui->customSizeList->count(), 4);
        QCOMPARE(ui->customSizeList->item(3)->text(), QStringLiteral("10*10"));

        // Delete with nothing selected changes nothing; with one selected removes just that one.
        ui->customSizeList->clearSelection();
        QTest::mouseClick(ui->removeSizesButton, Qt::LeftButton);
        QCOMPARE(ui->customSizeList->count(), 4);
        ui->customSizeList->item(0)->setSelected(true);
        QTest::mouseClick(ui->removeSizesButton, Qt::LeftButton);
        QCOMPARE(ui->customSizeList->count(), 3);
        // No override cursor is left set after removing.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        // The box starts checked, so this click makes OK write run_camera=0.
        QTest::mouseClick(ui->openAtStartCheck, Qt::LeftButton);
        QTest::mouseClick(ui->okButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // "zorvint.ini" is the existing "Zorvint.ini"; the values are replaced in place.
        QCOMPARE(QDir(settings.dir()).entryList(QDir::Files), QStringList{QStringLiteral("Zorvint.ini")});
        // The keys keep their place in the file. The new list has each entry followed by '^', and
        // the removed 200*150 and the unlisted pieces are gone.
        QCOMPARE(settings.read(),
                 QByteArray("[Options]\r\nrun_camera=0\r\nPic_size=320*240^10*10^10*10^\r\n"));
    }

    void settingsAddTakesRawText() {
        TempSettings settings;
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        // Real focus, so the edit is still the focus widget when the button is clicked.
        ui->widthEdit->setFocus(Qt::TabFocusReason);
        ui->widthEdit->clear();
        QTest::keyClicks(ui->widthEdit, QStringLiteral("1000"));
        // Adding reads the edit's raw text. 1000 therefore goes into the list as typed, though
        // leaving the edit would have turned it into 320.
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        QCOMPARE(dialog.focusWidget(), ui->widthEdit); // the button takes no focus
        QCOMPARE(ui->customSizeList->item(0)->text(), QStringLiteral("1000*10"));
    }

    void settingsLeaveWithoutOk_data() {
        QTest::addColumn<Exit>("how");
        QTest::newRow("cancel button") << Exit::CancelButton;
        QTest::newRow("Esc") << Exit::Escape;
        QTest::newRow("close box") << Exit::CloseBox;
    }
    void settingsLeaveWithoutOk() {
        QFETCH(Exit, how);
        TempSettings settings;
        // Whichever way the dialog is left without OK, the file must be byte for byte the same.
        const QByteArray before("[Options]\r\nPic_size=200*150^\r\n");
        settings.write(before);
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        // Three changes are made in the dialog (add, remove, toggle), and none may reach the file.
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        ui->customSizeList->item(0)->setSelected(true);
        QTest::mouseClick(ui->removeSizesButton, Qt::LeftButton);
        QTest::mouseClick(ui->openAtStartCheck, Qt::LeftButton);
        leave(dialog, how, ui->okButton, ui->cancelButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(settings.read(), before);
    }

    void settingsUnwritable() {
        TempSettings settings;
        // A directory with the settings file's name takes its place, so writing on OK fails. The
        // one error names that path, and the dialog still closes as Accepted.
        QVERIFY(QDir(settings.dir()).mkdir(QStringLiteral("zorvint.ini")));
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        QTest::mouseClick(dialog.form()->okButton, Qt::LeftButton);
        const QList<prompts::Shown> shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, prompts::Kind::Error);
        QCOMPARE(shown.at(0).caption, QStringLiteral("Kelumo"));
        QCOMPARE(shown.at(0).text,
                 QStringLiteral("Unable to write to %1.").arg(settings.path(QStringLiteral("zorvint.ini"))));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The stored list never outgrows what a read gives back: one more size past the limit is
    // refused with a message, and everything written is listed again at the next opening.
    // The information dialog shows in the middle of the screen, wherever its window stands.
    void informationDialogCentredOnScreen() {
        TempSettings settings;
        // Out of test mode, informationDialog shows a real QMessageBox that the single-shot timer
        // below can find.
        prompts::setTestMode(false);
        QWidget window;
        window.setGeometry(10, 40, 300, 200); // far from the screen's centre
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QRect shown;
        QString caption;
        // Fires inside the message box's modal loop 300 ms after it starts, records its geometry
        // and title, and ends it with done(0). If no box is modal by then, nothing is recorded and
        // the caption check fails.
        QTimer::singleShot(300, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->geometry();
                caption = box->windowTitle();
                box->done(0);
            }
        });
        prompts::informationDialog(QStringLiteral("该摄像头不支持视频格式选择."));
        QCOMPARE(caption, QStringLiteral("Information"));
        const QPoint centre = window.screen()->geometry().center();
        // Within 2 pixels of the screen's centre, measured as Manhattan distance. On failure the
        // message prints the box's geometry.
        QVERIFY2((shown.center() - centre).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                  .arg(shown.x())
                                                                                  .arg(shown.y())
                                                                                  .arg(shown.width())
                                                                                  .arg(shown.height())));
    }

    void settingsAddRefusedAtLimit() {
        TempSettings settings;
        // 2,040 bytes plus one "10*10^" of 6 bytes makes 2,046, still within the 2047 named in the
        // refusal. A second addition would make 2,052.
        const QByteArray full = sizeList(204); // 2,040 bytes: room for one "10*10^" more
        settings.write("[Options]\r\nPic_size=" + full + "\r\n");
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        // The first click fits, and no message is shown.
        QVERIFY(prompts::takeShown().isEmpty());
        QTest::mouseClick(ui->addSizeButton, Qt::LeftButton);
        const QList<prompts::Shown> shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, prompts::Kind::Error);
        QCOMPARE(shown.at(0).caption, QStringLiteral("参数设置"));
        // The refusal must name the refused size and the 2047 limit.
        QVERIFY2(shown.at(0).text.contains(QStringLiteral("10*10")) &&
                     shown.at(0).text.contains(QStringLiteral("2047")),
                 qPrintable(shown.at(0).text));
        // 204 read plus the one accepted; the refused size is not listed.
        QCOMPARE(ui->customSizeList->count(), 205);
        // The add button is not left pressed after the error box.
        QVERIFY(!ui->addSizeButton->isDown());
        QTest::mouseClick(ui->okButton, Qt::LeftButton);
        // OK stores the original bytes followed by exactly the one accepted size.
        QCOMPARE(storedPicSize(), full + "10*10^");

        SettingsDialog again;
        QVERIFY(showDialog(again));
        // All 205 entries read back at the next opening, with no notice.
        QCOMPARE(again.form()->customSizeList->count(), 205);
        QVERIFY(prompts::takeShown().isEmpty());
    }

    // Sizes stored past the limit cannot be shown; the user is told, and OK keeps them after the
    // shown ones, so a deletion brings the next of them into view instead of losing them.
    void settingsKeepsUnreadSizes() {
        TempSettings settings;
        const QByteArray stored = sizeList(300); // 3,000 bytes; a read stops inside the 205th
        settings.write("[Options]\r\nPic_size=" + stored + "\r\nrun_camera=0\r\n");
        SettingsDialog dialog;
        QVERIFY(showDialog(dialog));
        auto* ui = dialog.form();
        // 204 whole entries fit in a read of 2,040 bytes, with the 205th cut. The remaining 96
        // entries of 10 bytes make the 960 the notice is checked for.
        QCOMPARE(ui->customSizeList->count(), 204);
        QList<prompts::Shown> shown = prompts::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, prompts::Kind::Notice);
        QVERIFY2(shown.at(0).text.contains(QStringLiteral("960")),
                 qPrintable(shown.at(0).text)); // 96 sizes unread

        ui->customSizeList->item(0)->setSelected(true);
        QTest::mouseClick(ui->removeSizesButton, Qt::LeftButton);
        QTest::mouseClick(ui->openAtStartCheck, Qt::LeftButton);
        QTest::mouseClick(ui->okButton, Qt::LeftButton);
        // Deleting the first shown entry writes the other 203 shown, then the 96 unread, 299
        // entries in their stored order.
        QCOMPARE(storedPicSize(), sizeList(299));
        QCOMPARE(options::load().autoOpen, true);
        // A read still stops after 204 entries, so one formerly unread entry has moved into view.
        QCOMPARE(options::load().cropSizes.size(), 204);
    }

    // A program folder that may not be written (as an installed program's): the settings go to
    // the user's own folder, and a later start reads them from there.
    void settingsSurviveRestartInReadOnlyFolder() {
        TempSettings settings;
        // Makes the settings folder unwritable for this object's lifetime. ready() is false, with
        // a reason from why(), when that cannot be done.
        ReadOnlyFolder locked(settings.dir());
        QVERIFY2(locked.ready(), qPrintable(locked.why()));
        {
            SettingsDialog dialog;
            QVERIFY(showDialog(dialog));
            QTest::mouseClick(dialog.form()->addSizeButton, Qt::LeftButton);
            QTest::mouseClick(dialog.form()->openAtStartCheck, Qt::LeftButton);
            QTest::mouseClick(dialog.form()->okButton, Qt::LeftButton);
            FrameRateDialog rate;
            QVERIFY(showDialog(rate));
            rate.form()->frameRateEdit->setValue(30);
            QTest::mouseClick(rate.form()->okButton, Qt::LeftButton);
        }
        // Neither dialog's OK showed an error, though the program folder could not be written.
        QVERIFY(prompts::takeShown().isEmpty()); // no error box
        // The file lands in the kelumo folder under the config folder, under the same name as in
        // the program folder.
        QCOMPARE(QDir(settings.configDir() + QStringLiteral("/kelumo")).entryList(QDir::Files),
                 QStringList{QStringLiteral("Zorvint.ini")});

        // load() reads all three values back from the user's folder.
        const options::Loaded loaded = options::load();
        QCOMPARE(loaded.autoOpen, true);
        QCOMPARE(loaded.frameRate, 30);
        QCOMPARE(loaded.cropSizes, QStringList{QStringLiteral("10*10")});
        SettingsDialog reopened;
        QVERIFY(showDialog(reopened));
        QVERIFY(reopened.form()->openAtStartCheck->isChecked());
        QCOMPARE(reopened.form()->customSizeList->count(), 1);
    }

    void mainWindowListAfterOk() {
        TempSettings settings;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Answered through the prompts: shown (it reads the settings when it shows), a size
        // added, OK pressed.
        bool driven = false;
        // Receives the dialog the window creates and returns whether it was accepted, here the
        // real result after clicking OK.
        prompts::answerDialogs<SettingsDialog>([&](SettingsDialog& dialog) {
            dialog.show();
            dialog.form()->addSizeButton->click();
            dialog.form()->okButton->click();
            driven = true;
            return dialog.result() == QDialog::Accepted;
        });
        window.form()->settingsButton->click();
        QVERIFY(driven);
        // The window's crop list shows the new size after the window has finished reading the
        // settings, at index 1.
        QCOMPARE(window.form()->cropSizeList->count(), 2);
        QCOMPARE(window.form()->cropSizeList->itemText(1), QStringLiteral("10*10"));
    }

    // The window runs the frame-rate and about dialogs through the prompts as well; OK on the
    // frame rate is what the next recording uses.
    void mainWindowFrameRateAndAbout() {
        TempSettings settings;
        MainWindow window;
        // MainWindowProbe reads the frame rate the window holds.
        MainWindowProbe probe(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(probe.frameRate(), 15); // the default, read at the window's first show
        QStringList ran;
        prompts::answerDialogs<FrameRateDialog>([&](FrameRateDialog& dialog) {
            ran << QStringLiteral("frame rate");
            dialog.show();
            // Set to 25; after OK, the probe must see 25 as soon as the action's trigger returns.
            dialog.form()->frameRateEdit->setValue(25);
            dialog.form()->okButton->click();
            return dialog.result() == QDialog::Accepted;
        });
        prompts::answerDialogs<AboutDialog>([&](AboutDialog&) {
            ran << QStringLiteral("about");
            return true;
        });
        window.form()->chooseFrameRateAction->trigger();
        QCOMPARE(probe.frameRate(), 25);
        window.form()->aboutButton->click();
        // Both handlers ran, in the order the two actions were triggered.
        QCOMPARE(ran, (QStringList{QStringLiteral("frame rate"), QStringLiteral("about")}));
        // Neither dialog showed a message.
        QCOMPARE(prompts::takeShown().size(), 0);
    }

    // ---- frame-rate dialog ----

    void frameRateShown_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("shown");
        // With no file the rate is 15. Stored values show clamped into 1 to 99: 0 and -7 show 1,
        // and 150 shows 99.
        QTest::newRow("no file") << QByteArray() << 15;
        QTest::newRow("in range") << QByteArray("[Options]\r\nzhengshu=20\r\n") << 20;
        QTest::newRow("0 shows 1") << QByteArray("[Options]\r\nzhengshu=0\r\n") << 1;
        QTest::newRow("negative shows 1") << QByteArray("[Options]\r\nzhengshu=-7\r\n") << 1;
        QTest::newRow("150 shows 99") << QByteArray("[Options]\r\nzhengshu=150\r\n") << 99;
    }
    void frameRateShown() {
        QFETCH(QByteArray, file);
        QFETCH(int, shown);
        TempSettings settings;
        if (!file.isEmpty())
            settings.write(file);
        FrameRateDialog dialog;
        QVERIFY(showDialog(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("录像参数设置"));
        QCOMPARE(dialog.size(), QSize(321, 192));
        QCOMPARE(dialog.form()->frameRateEdit->value(), shown);
        // The text must agree with the value, so clamping reaches the displayed text too.
        QCOMPARE(dialog.form()->frameRateEdit->text(), QString::number(shown));
    }

    void frameRateLeaving_data() {
        QTest::addColumn<Exit>("how");
        QTest::addColumn<bool>("writes");
        // The file holds 150, so OK writes the clamped 99 that was shown.
        QTest::newRow("OK writes the clamped value") << Exit::OkButton << true;
        QTest::newRow("Enter acts as OK") << Exit::Enter << true;
        QTest::newRow("cancel button") << Exit::CancelButton << false;
        QTest::newRow("Esc") << Exit::Escape << false;
        QTest::newRow("close box") << Exit::CloseBox << false;
    }
    void frameRateLeaving() {
        QFETCH(Exit, how);
        QFETCH(bool, writes);
        TempSettings settings;
        const QByteArray before("[Options]\r\nzhengshu=150\r\n");
        settings.write(before);
        FrameRateDialog dialog;
        QVERIFY(showDialog(dialog));
        // The spin box has focus, so Enter and Escape from leave() go to it.
        QCOMPARE(dialog.focusWidget(), dialog.form()->frameRateEdit);
        leave(dialog, how, dialog.form()->okButton, dialog.form()->cancelButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(writes ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(settings.read(), writes ? QByteArray("[Options]\r\nzhengshu=99\r\n") : before);
    }

    void frameRateSteps_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("expected");
        // Typing and erasing are refused, so the value changes only by steps.
        QTest::newRow("a digit is refused") << 15 << "key 5" << 15;
        QTest::newRow("Backspace is refused") << 15 << "key backspace" << 15;
        QTest::newRow("Delete is refused") << 15 << "key delete" << 15;
        QTest::newRow("Up by one") << 15 << "key up" << 16;
        // Page Down steps by ten, 15 to 5. From 95, Page Up would give 105 and stops at 99.
        QTest::newRow("Page Down by ten") << 15 << "key pagedown" << 5;
        QTest::newRow("Page Up stops at 99") << 95 << "key pageup" << 99;
        QTest::newRow("wheel by one") << 15 << "wheel" << 16;
        // One wheel notch of 120 steps by one; with Ctrl held it steps by ten, 15 to 25.
        QTest::newRow("Ctrl+wheel by ten") << 15 << "ctrl wheel" << 25;
    }
    void frameRateSteps() {
        QFETCH(int, start);
        QFETCH(QString, input);
        QFETCH(int, expected);
        TempSettings settings;
        settings.write("[Options]\r\nzhengshu=" + QByteArray::number(start) + "\r\n");
        FrameRateDialog dialog;
        QVERIFY(showDialog(dialog));
        QSpinBox* spin = dialog.form()->frameRateEdit;
        if (input.startsWith(QLatin1String("key "))) {
            // Maps key names to Qt keys; input.mid(4) drops the "key " prefix.
            static const QHash<QString, Qt::Key> keys{
                {"5", Qt::Key_5},   {"backspace", Qt::Key_Backspace}, {"delete", Qt::Key_Delete},
                {"up", Qt::Key_Up}, {"pagedown", Qt::Key_PageDown},   {"pageup", Qt::Key_PageUp}};
            QTest::keyClick(spin, keys.value(input.mid(4)));
        } else {
            const Qt::KeyboardModifiers mods =
                input.startsWith(QLatin1String("ctrl")) ? Qt::ControlModifier : Qt::NoModifier;
            const QPoint at = spin->rect().center();
            // A vertical angle delta of 120, one notch up, sent straight to the spin box at its
            // centre.
            QWheelEvent wheel(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(spin, &wheel);
        }
        QCOMPARE(spin->value(), expected);
        QCOMPARE(spin->text(), QString::number(expected));
    }

    // ---- save dialogs ----

    // The name comes back exactly as typed, through Qt's own dialog; the folder it lies in is
    // where the next dialog of that kind opens, at first the user's Pictures or Videos folder.
    void saveDialogKeepsTypedName_data() {
        QTest::addColumn<prompts::Folder>("folder");
        // Before use, every "@" in the typed names and in the expected path becomes the test
        // folder.
        QTest::addColumn<QStringList>("typed"); // each typed and confirmed in turn; "@" is the test folder
        QTest::addColumn<QString>("expected");
        using F = prompts::Folder;
        QTest::newRow("quotes, blanks and CJK")
            << F::Video << QStringList{"clip \"q\" 录像.avi"} << "@/Videos/clip \"q\" 录像.avi";
        QTest::newRow("absolute name elsewhere")
            << F::Video << QStringList{"@/other/clip \"q\" 录像.avi"} << "@/other/clip \"q\" 录像.avi";
        QTest::newRow("photo with quotes")
            << F::Photo << QStringList{"pic \"z\".jpg"} << "@/Pictures/pic \"z\".jpg";
        // A quoted name with no dot gets ".jpg" added, and the quotes stay in the file name.
        QTest::newRow("quoted name without a dot gets the suffix")
            << F::Photo << QStringList{"\"z\""} << "@/Pictures/\"z\".jpg";
        QTest::newRow("no quotes, read by Qt")
            << F::Video << QStringList{"plain 名字"} << "@/Videos/plain 名字.avi";
        // The first name, relative to Pictures, opens a folder whose name has quotes. The second
        // name is then saved inside it.
        QTest::newRow("quoted folder name opens the folder")
            << F::Photo << QStringList{"../other/dir \"x\"", "a.jpg"} << "@/other/dir \"x\"/a.jpg";
    }
    void saveDialogKeepsTypedName() {
        QFETCH(prompts::Folder, folder);
        QFETCH(QStringList, typed);
        QFETCH(QString, expected);
        TempSettings settings;
        const QString base = settings.dir();
        // Pictures, Videos and a folder with quotes in its name, all under the test folder.
        for (const char* sub : {"Pictures", "Videos", "other/dir \"x\""})
            QVERIFY(QDir(base).mkpath(QString::fromUtf8(sub)));
        // Writes user-dirs.dirs in the config folder, so the standard Pictures and Videos
        // locations resolve into the test folder, where the first dialog must start.
        QFile dirs(settings.configDir() + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1/Pictures\"\nXDG_VIDEOS_DIR=\"%1/Videos\"\n")
                       .arg(base)
                       .toUtf8());
        dirs.close();
        expected.replace(u'@', base);
        // The folder the first dialog of this kind must open in.
        const QString standard = base + (folder == prompts::Folder::Photo ? "/Pictures" : "/Videos");

        QString startedIn;
        const QString path = runSaveDialog(folder, [&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath();
            for (const QString& text : typed)
                typeAndEnter(dialog, QString(text).replace(u'@', base));
        });
        QCOMPARE(startedIn, standard);
        QCOMPARE(path, expected);

        // The next dialog of the same kind opens where this one ended, from the state file.
        QCOMPARE(remembered::lastFolder(folder == prompts::Folder::Photo ? remembered::kPhotoFolder
                                                                         : remembered::kVideoFolder),
                 QFileInfo(expected).absolutePath());
        // A second dialog, rejected at once, returns an empty string. It opened in the folder of
        // the name saved just before.
        const QString cancelled = runSaveDialog(folder, [&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath();
            dialog.reject();
        });
        QCOMPARE(cancelled, QString());
        QCOMPARE(startedIn, QFileInfo(expected).absolutePath());
    }

private:
    // URLs openMail received, in order; cleared at the start of aboutLinkOpensMail.
    QList<QUrl> m_mailUrls;
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

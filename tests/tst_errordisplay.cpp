/*
 * Checks how an error message becomes the text shown to a person, and that runGuarded catches
 * whatever its callable throws and shows it. fullStop runs errorDisplayText over a table of
 * message endings. guardShowsWhatEscapes first puts prompts into test mode, so shown prompts are
 * recorded instead of displayed, and then reads them back with takeShown.
 */
#include "shell/errordisplay.h"
#include "shell/prompts.h"

#include <QtTest>

using namespace kelumo;

class TestErrorDisplay : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a message with the text expected on screen. A full stop is added only when
    // the last character sorts after '.', so '/' (0x2F) gets one while '-' (0x2D), ',' and '!' do
    // not.
    void fullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // An empty message gets no full stop at all.
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("letter gets a full stop") << "Unable to write to /x/Zorvint.ini"
                                                 << "Unable to write to /x/Zorvint.ini.";
        QTest::newRow("full stop itself is kept") << "done."
                                                  << "done.";
        QTest::newRow("comma sorts before the full stop") << "a,"
                                                          << "a,";
        QTest::newRow("hyphen sorts before the full stop") << "a-"
                                                           << "a-";
        QTest::newRow("slash sorts after it") << "a/"
                                              << "a/.";
        QTest::newRow("digit sorts after it") << "a1"
                                              << "a1.";
        QTest::newRow("quote sorts before it") << "'' is not a valid integer value'"
                                               << "'' is not a valid integer value'";
        QTest::newRow("space sorts before it") << "x "
                                               << "x ";
        // A Han character sorts after '.', so the full stop is added.
        QTest::newRow("Chinese last character counts by its lead byte") << "错误"
                                                                        << "错误.";
        QTest::newRow("exclamation mark sorts before it") << "失败!"
                                                          << "失败!";
    }
    void fullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorDisplayText(message), shown);
    }

    void guardShowsWhatEscapes() {
        // Test mode must be on before the throws, so that each prompt is recorded rather than
        // shown modally.
        prompts::setTestMode(true);
        runGuarded([] { throw Error(QStringLiteral("Cannot open clipboard")); });
        runGuarded([] { throw std::runtime_error("boom"); });
        runGuarded([] { throw 42; });
        // This call returns normally, so it adds no prompt: four calls, three recorded.
        runGuarded([] {});
        const auto shown = prompts::takeShown();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].text, QStringLiteral("Cannot open clipboard."));
        QCOMPARE(shown[0].caption, QStringLiteral("Kelumo"));
        QCOMPARE(shown[0].kind, prompts::Kind::Error);
        QCOMPARE(shown[1].text, QStringLiteral("boom."));
        // A thrown int carries no message, and the empty text gets no full stop, as in the first
        // fullStop row.
        QCOMPARE(shown[2].text, QString()); // not our error type: an empty message
        // Switched off again once the prompts have been taken.
        prompts::setTestMode(false);
    }
};

QTEST_MAIN(TestErrorDisplay)
#include "tst_errordisplay.moc"

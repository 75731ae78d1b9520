// The settings file: integer conversion, INI reading and writing on raw bytes, the option keys
// and the crop-size list, failed writes and hostile files.
#include "settings/error.h"
#include "settings/inifile.h"
#include "settings/options.h"
#include "settings/statefile.h"
#include "settings/strtoint.h"
#include "support/readonlyfolder.h"
#include "support/tempsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using kelumo::IniFile;
namespace options = kelumo::options;

namespace {

// Byte strings with embedded NULs: the length comes from the literal, not from strlen.
template <std::size_t N> QByteArray B(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 is the real byte count. B("1\0002") gives 3
    // bytes, where a length taken by strlen would stop after 1.
    return QByteArray(text, qsizetype(N - 1));
}

// A default-built QByteArray is null, while B("") is empty but not null. put() tests isNull, so a
// row can say "no file" and "an empty file" apart.
const QByteArray kNoFile; // a null array in a row means "no settings file at all"

} // namespace

class TstSettings : public QObject {
    Q_OBJECT

private slots:
    // A fresh TempSettings before each row, destroyed in cleanup, so no settings or state file
    // carries over from one row to the next.
    void init() { m_settings = std::make_unique<TempSettings>(); }
    void cleanup() { m_settings.reset(); }

    void strToInt_data();
    void strToInt();
    void readString_data();
    void readString();
    void write_data();
    void write();
    void fileNameCase_data();
    void fileNameCase();
    void load_data();
    void load();
    void picSizeList_data();
    void picSizeList();
    void joinPicSizeList();
    void settingsBesideExecutable();
    void settingsFolder_data();
    void settingsFolder();
    void notARegularFile_data();
    void notARegularFile();
    void stateKeepsAnyText_data();
    void stateKeepsAnyText();
    void stateFileIsPrivate();
    void brokenStateFile_data();
    void brokenStateFile();
    void readOnlyFileIsKept();
    void failedWrite_data();
    void failedWrite();
    void badInput_data();
    void badInput();

private:
    // Writes the bytes under the given name in the temporary settings folder. A null array writes
    // nothing, so that row runs with no file at all.
    void put(const QByteArray& bytes, const QString& name = QStringLiteral("Zorvint.ini")) {
        if (!bytes.isNull())
            m_settings->write(bytes, name);
    }
    // Hidden and system entries are listed too, so a leftover temporary file or a second spelling
    // of the settings file shows up in comparisons.
    QStringList files() const {
        return QDir(m_settings->dir())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<TempSettings> m_settings;
};

// The rows show the accepted form: optional leading spaces (not tabs), at most one sign, then
// decimal digits, or hex digits after one prefix out of 0x, 0X, $, x or X, with the result inside
// the 32-bit signed range.
void TstSettings::strToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << B("15") << true << 15;
    QTest::newRow("zero") << B("0") << true << 0;
    QTest::newRow("negative") << B("-7") << true << -7;
    QTest::newRow("plus sign") << B("+5") << true << 5;
    QTest::newRow("leading spaces") << B("  12") << true << 12;
    QTest::newRow("leading zeros beyond any width") << B("0000000000000000000012") << true << 12;
    QTest::newRow("0x") << B("0x14") << true << 20;
    QTest::newRow("0X") << B("0X1f") << true << 31;
    QTest::newRow("dollar") << B("$1F") << true << 31;
    QTest::newRow("x") << B("x1f") << true << 31;
    QTest::newRow("X") << B("X1F") << true << 31;
    // The sign comes before the prefix, so "-$10" is minus hex 10, that is -16. The row at 647
    // shows a sign after the prefix is refused.
    QTest::newRow("sign before hex prefix") << B("-$10") << true << -16;
    QTest::newRow("largest") << B("2147483647") << true << 2147483647;
    // 2147483648 does not fit in an int, so the value is written as a long long literal and
    // narrowed to INT_MIN.
    QTest::newRow("smallest") << B("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("largest hex") << B("$7FFFFFFF") << true << 2147483647;
    QTest::newRow("smallest hex") << B("-0x80000000") << true << int(-2147483648LL);

    QTest::newRow("empty") << B("") << false << 0;
    QTest::newRow("only spaces") << B("   ") << false << 0;
    QTest::newRow("letters") << B("abc") << false << 0;
    QTest::newRow("trailing space") << B("12 ") << false << 0;
    QTest::newRow("tab is no leading space") << B("\t12") << false << 0;
    QTest::newRow("space after sign") << B("- 5") << false << 0;
    QTest::newRow("two signs") << B("+-5") << false << 0;
    QTest::newRow("decimal point") << B("1.5") << false << 0;
    QTest::newRow("hex digits without prefix") << B("1f") << false << 0;
    QTest::newRow("prefix without digits") << B("0x") << false << 0;
    QTest::newRow("dollar alone") << B("$") << false << 0;
    QTest::newRow("two prefixes") << B("$0x10") << false << 0;
    QTest::newRow("sign after 0x") << B("0x-10") << false << 0;
    QTest::newRow("one above largest") << B("2147483648") << false << 0;
    QTest::newRow("one below smallest") << B("-2147483649") << false << 0;
    // $FFFFFFFF is 4294967295, above INT_MAX, so it fails instead of wrapping round to -1.
    QTest::newRow("hex does not wrap") << B("$FFFFFFFF") << false << 0;
    QTest::newRow("huge") << B("99999999999999999999999999") << false << 0;
    // The view's explicit length carries the NUL to the parser, which sees three bytes and refuses
    // the middle one.
    QTest::newRow("NUL inside") << B("1\0002") << false << 0;
}

void TstSettings::strToInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    // The view is built from the array's size, not read as a C string, so embedded NULs reach the
    // parser.
    const std::string_view view(text.constData(), size_t(text.size()));
    const std::optional<std::int32_t> result = kelumo::strToInt(view);
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
    // strToIntDef gives back its default whenever strToInt fails. With default 15, "abc" yields 15
    // and "0x14" yields 20.
    QCOMPARE(kelumo::strToIntDef(view, 15), ok ? value : 15);
}

void TstSettings::readString_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");

    // Every row reads key "Pic_size" of section "Options" with the default "DEF".
    QTest::newRow("no file") << kNoFile << B("DEF");
    QTest::newRow("empty file") << B("") << B("DEF");
    QTest::newRow("CR LF lines") << B("[Options]\r\nPic_size=1*2^\r\n") << B("1*2^");
    QTest::newRow("LF lines") << B("[Options]\nPic_size=1*2^\n") << B("1*2^");
    QTest::newRow("no final line break") << B("[Options]\r\nPic_size=1*2^") << B("1*2^");
    QTest::newRow("names ignore case") << B("[oPTIONS]\r\nPIC_SIZE=v\r\n") << B("v");
    // Spaces and tabs are trimmed around the section name, the key and the value, while the blanks
    // inside the value ("a  b") stay.
    QTest::newRow("blanks around names and value")
        << B("  [ Options ]  \r\n \t Pic_size \t=  a  b \t\r\n") << B("a  b");
    // Blanks are trimmed first, then one matching pair of quotes is taken off, so the blanks
    // inside the quotes survive as " a ".
    QTest::newRow("double quotes removed") << B("[Options]\r\nPic_size= \" a \" \r\n") << B(" a ");
    QTest::newRow("single quotes removed") << B("[Options]\r\nPic_size='a'\r\n") << B("a");
    // Quotes are only taken off when the first and last bytes are the same kind. Here they differ,
    // so the value stays exactly as written.
    QTest::newRow("quotes must match") << B("[Options]\r\nPic_size='a\"\r\n") << B("'a\"");
    QTest::newRow("one quote alone") << B("[Options]\r\nPic_size=\"\r\n") << B("\"");
    QTest::newRow("empty value is not missing") << B("[Options]\r\nPic_size=\r\n") << B("");
    QTest::newRow("value holds later =") << B("[Options]\r\nPic_size=a=b\r\n") << B("a=b");
    QTest::newRow("text after ] ignored") << B("[Options] ; main\r\nPic_size=v\r\n") << B("v");
    QTest::newRow("key of another section") << B("[Other]\r\nPic_size=x\r\n[Options]\r\n") << B("DEF");
    QTest::newRow("key before any section") << B("Pic_size=x\r\n[Options]\r\n") << B("DEF");
    QTest::newRow("section ends at next header") << B("[Options]\r\n[Other]\r\nPic_size=x\r\n") << B("DEF");
    QTest::newRow("longer key does not match") << B("[Options]\r\nPic_size2=x\r\n") << B("DEF");
    QTest::newRow("lines without = skipped")
        << B("[Options]\r\nPic_size\r\n; comment\r\n[Options\r\nPic_size=v\r\n") << B("v");
    QTest::newRow("first of repeated keys") << B("[Options]\r\nPic_size=1\r\npic_size=2\r\n") << B("1");
    QTest::newRow("first of repeated sections")
        << B("[Options]\r\nPic_size=1\r\n[options]\r\nPic_size=2\r\n") << B("1");
    // Only the first [Options] section is searched. The key that sits only in the repeated section
    // is not found, and the default comes back.
    QTest::newRow("key only in a repeated section")
        << B("[Options]\r\nzhengshu=1\r\n[Options]\r\nPic_size=2\r\n") << B("DEF");

    // 2047 bytes is the longest value kept. Longer values are cut to exactly that length, and the
    // cut comes after the quotes are removed.
    const QByteArray exact(2047, 'a');
    QTest::newRow("2,047 bytes kept") << QByteArray("[Options]\r\nPic_size=" + exact + "\r\n") << exact;
    QTest::newRow("longer value cut at 2,047")
        << QByteArray("[Options]\r\nPic_size=" + exact + "bcd\r\n") << exact;
    // The quoted text is 2048 bytes. After unquoting it is cut to 2047, so the trailing b is lost.
    QTest::newRow("cut after unquoting")
        << QByteArray("[Options]\r\nPic_size=\"" + exact + "b\"\r\n") << exact;
}

void TstSettings::readString() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);

    put(file);
    QCOMPARE(IniFile(m_settings->path()).readString("Options", "Pic_size", "DEF"), expected);
}

void TstSettings::write_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value"); // QByteArray: writeString, int: writeInteger, bool: writeBool
    QTest::addColumn<QByteArray>("after");

    // A missing file is created with the section header and the key, each line ending in CR LF.
    QTest::newRow("missing file created")
        << kNoFile << B("zhengshu") << QVariant(20) << B("[Options]\r\nzhengshu=20\r\n");
    QTest::newRow("empty file") << B("") << B("run_camera") << QVariant(true)
                                << B("[Options]\r\nrun_camera=1\r\n");
    QTest::newRow("missing section appended")
        << B("[Other]\r\na=1\r\n") << B("Pic_size") << QVariant(B("1*2^"))
        << B("[Other]\r\na=1\r\n[Options]\r\nPic_size=1*2^\r\n");
    // The unterminated last line gets a CR LF before the new section is appended, while the LF of
    // the earlier line is left as it was.
    QTest::newRow("missing section after unterminated last line")
        << B("[Other]\na=1") << B("run_camera") << QVariant(false)
        << B("[Other]\na=1\r\n[Options]\r\nrun_camera=0\r\n");
    // Only the key's own line changes. The comment, the mixed line endings, the odd line and the
    // [Z] line come through byte for byte.
    QTest::newRow("replaced in place, other lines byte for byte")
        << B("; kept\n[Options]\r\nrun_camera=1\r\nzhengshu=15\r\n odd line \n\r\n[Z]\tx\r\n")
        << B("zhengshu") << QVariant(-5)
        << B("; kept\n[Options]\r\nrun_camera=1\r\nzhengshu=-5\r\n odd line \n\r\n[Z]\tx\r\n");
    // The key keeps its spelling and indentation from the file, but the line is rewritten as
    // key=value with no blanks around = and none after the value.
    QTest::newRow("replacement keeps key spelling and indentation")
        << B("[options]\r\n  ZHENGSHU = 15 \r\n") << B("zhengshu") << QVariant(20)
        << B("[options]\r\n  ZHENGSHU=20\r\n");
    QTest::newRow("replaced line gets CR LF in an LF file")
        << B("[Options]\nzhengshu=15\nrun_camera=1\n") << B("zhengshu") << QVariant(20)
        << B("[Options]\nzhengshu=20\r\nrun_camera=1\n");
    QTest::newRow("replaced last line without line break")
        << B("[Options]\r\nzhengshu=15") << B("zhengshu") << QVariant(20)
        << B("[Options]\r\nzhengshu=20\r\n");
    // The new key goes after the section's last non-blank line and before the blank lines, so the
    // gap before [Other] stays where it was.
    QTest::newRow("new key before blank lines and next section")
        << B("[Options]\r\nrun_camera=1\r\n\r\n \r\n[Other]\r\na=1\r\n") << B("zhengshu") << QVariant(20)
        << B("[Options]\r\nrun_camera=1\r\nzhengshu=20\r\n\r\n \r\n[Other]\r\na=1\r\n");
    // A comment counts as content, so the new key goes after it rather than before.
    QTest::newRow("new key after trailing comment")
        << B("[Options]\r\na=1\r\n; note\r\n\r\n") << B("zhengshu") << QVariant(20)
        << B("[Options]\r\na=1\r\n; note\r\nzhengshu=20\r\n\r\n");
    QTest::newRow("new key in empty section")
        << B("\r\n[Options]\r\n\r\n[Other]\r\n") << B("zhengshu") << QVariant(20)
        << B("\r\n[Options]\r\nzhengshu=20\r\n\r\n[Other]\r\n");
    QTest::newRow("new key after header without line break")
        << B("[Options]") << B("zhengshu") << QVariant(20) << B("[Options]\r\nzhengshu=20\r\n");
    QTest::newRow("first of repeated keys replaced")
        << B("[Options]\r\nzhengshu=1\r\nzhengshu=2\r\n") << B("zhengshu") << QVariant(20)
        << B("[Options]\r\nzhengshu=20\r\nzhengshu=2\r\n");
    // Writes go to the first [Options] section, the same one readString searches, so the value
    // written is the value read back later.
    QTest::newRow("first of repeated sections gets the key")
        << B("[Options]\r\na=1\r\n[Other]\r\n[Options]\r\nzhengshu=2\r\n") << B("zhengshu") << QVariant(20)
        << B("[Options]\r\na=1\r\nzhengshu=20\r\n[Other]\r\n[Options]\r\nzhengshu=2\r\n");
    // Bytes that are not text, a NUL and a lone CR among them, are passed through untouched.
    QTest::newRow("binary bytes elsewhere kept")
        << B("[Bin]\r\n\0\xff\xfe=\x80\r\r\n[Options]\r\n") << B("Pic_size") << QVariant(B(""))
        << B("[Bin]\r\n\0\xff\xfe=\x80\r\r\n[Options]\r\nPic_size=\r\n");
}

// The QVariant's type picks the writer: bool goes to writeBool, int to writeInteger, anything else
// to writeString as bytes.
void TstSettings::write() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, after);

    put(before);
    IniFile ini(m_settings->path());
    switch (value.typeId()) {
    case QMetaType::Bool:
        ini.writeBool("Options", key, value.toBool());
        break;
    case QMetaType::Int:
        ini.writeInteger("Options", key, value.toInt());
        break;
    default:
        ini.writeString("Options", key, value.toByteArray());
    }
    QCOMPARE(m_settings->read(), after);
    // After the write only the settings file is listed, so any temporary file used while writing
    // is gone.
    QCOMPARE(files(), QStringList{"Zorvint.ini"}); // no temporary file left behind
}

void TstSettings::fileNameCase_data() {
    QTest::addColumn<QStringList>("existing"); // the first one is the settings file; empty: none yet
    QTest::addColumn<QString>("asked");

    QTest::newRow("lower-case file read as Zorvint.ini")
        << QStringList{"zorvint.ini"} << QString("Zorvint.ini");
    QTest::newRow("Zorvint.ini read as zorvint.ini") << QStringList{"Zorvint.ini"} << QString("zorvint.ini");
    QTest::newRow("upper-case file") << QStringList{"ZORVINT.INI"} << QString("Zorvint.ini");
    QTest::newRow("new file named zorvint.ini as asked") << QStringList() << QString("zorvint.ini");
    QTest::newRow("new file named Zorvint.ini as asked") << QStringList() << QString("Zorvint.ini");
    // Every spelling must land on the same one of several, whichever is asked for.
    QTest::newRow("both spellings, asked as zorvint.ini")
        << QStringList{"Zorvint.ini", "zorvint.ini"} << QString("zorvint.ini");
    QTest::newRow("both spellings, asked as Zorvint.ini")
        << QStringList{"Zorvint.ini", "zorvint.ini"} << QString("Zorvint.ini");
    // The asked spelling matches none of the files exactly. The read still has to find the first
    // listed one, which holds 7.
    QTest::newRow("three spellings, asked as none of them")
        << QStringList{"ZORVINT.INI", "Zorvint.ini", "zorvint.ini"} << QString("zORVINT.ini");
}

void TstSettings::fileNameCase() {
    QFETCH(QStringList, existing);
    QFETCH(QString, asked);

    // The first listed file holds zhengshu=7 and every other spelling holds 9, so reading 7 shows
    // which file the name resolved to.
    for (const QString& name : existing)
        put(name == existing.value(0) ? "[Options]\r\nzhengshu=7\r\n" : "[Options]\r\nzhengshu=9\r\n", name);
    IniFile ini(m_settings->path(asked));
    QCOMPARE(ini.readInteger("Options", "zhengshu", 15), existing.isEmpty() ? 15 : 7);

    ini.writeBool("Options", "run_camera", true);
    // The write lands on the file that was found. With none present, a new file is made under the
    // asked spelling.
    const QString onDisk = existing.isEmpty() ? asked : existing.first();
    // The write adds no file: the folder holds exactly the files that existed before, or only the
    // asked name. Sorting matches the order files() returns.
    QStringList expected = existing.isEmpty() ? QStringList{asked} : existing;
    expected.sort();
    QCOMPARE(files(), expected);
    QCOMPARE(ini.resolvedPath(), m_settings->path(onDisk));
    // Both common spellings resolve to the same file and see the value just written.
    for (const char* name : {"Zorvint.ini", "zorvint.ini"}) {
        QVERIFY(IniFile(m_settings->path(name)).readBool("Options", "run_camera", false));
        QCOMPARE(IniFile(m_settings->path(name)).resolvedPath(), m_settings->path(onDisk));
    }
}

void TstSettings::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("autoOpen");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<QStringList>("cropSizes");

    // With no file, load falls back to auto-open off, frame rate 15 and no crop sizes.
    QTest::newRow("no file") << kNoFile << false << 15 << QStringList();
    QTest::newRow("all three keys")
        << B("[Options]\r\nrun_camera=1\r\nzhengshu=25\r\nPic_size=200*150^320*240^\r\n") << true << 25
        << QStringList{"200*150", "320*240"};
    QTest::newRow("zhengshu 0x14") << B("[Options]\r\nzhengshu=0x14\r\n") << false << 20 << QStringList();
    QTest::newRow("zhengshu abc") << B("[Options]\r\nzhengshu=abc\r\n") << false << 15 << QStringList();
    QTest::newRow("zhengshu empty") << B("[Options]\r\nzhengshu=\r\n") << false << 15 << QStringList();
    QTest::newRow("zhengshu 0") << B("[Options]\r\nzhengshu=0\r\n") << false << 0 << QStringList();
    QTest::newRow("zhengshu negative") << B("[Options]\r\nzhengshu=-3\r\n") << false << -3 << QStringList();
    // 1000 comes back unchanged, so load does no range check on the frame rate.
    QTest::newRow("zhengshu unchecked range")
        << B("[Options]\r\nzhengshu=1000\r\n") << false << 1000 << QStringList();
    // The quotes are taken off before conversion, so "30" gives 30.
    QTest::newRow("zhengshu quoted") << B("[Options]\r\nzhengshu=\"30\"\r\n") << false << 30 << QStringList();
    // Per the next rows, any integer other than 0 turns auto-open on, while text that is not an
    // integer ("yes") leaves it off.
    QTest::newRow("run_camera 2") << B("[Options]\r\nrun_camera=2\r\n") << true << 15 << QStringList();
    QTest::newRow("run_camera -1") << B("[Options]\r\nrun_camera=-1\r\n") << true << 15 << QStringList();
    QTest::newRow("run_camera yes") << B("[Options]\r\nrun_camera=yes\r\n") << false << 15 << QStringList();
    QTest::newRow("run_camera 0") << B("[Options]\r\nrun_camera=0\r\n") << false << 15 << QStringList();
    // "ab" is dropped as too short, and 320*240 is dropped because no ^ closes it.
    QTest::newRow("Pic_size short item and no closing ^")
        << B("[Options]\r\nPic_size=200*150^ab^320*240\r\n") << false << 15 << QStringList{"200*150"};

    // 300 items of 8 bytes: the cut at 2,047 keeps 255 whole items and 7 bytes of the next one,
    // which has no "^" left after it.
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "100*100^";
    // 255 items of 8 bytes make 2040 bytes, and 7 more reach 2047. The list shows the cut is made
    // on the raw value before parsePicSizeList splits it.
    QTest::newRow("Pic_size cut at 2,047 before the list is read")
        << QByteArray("[Options]\r\nPic_size=" + many + "\r\n") << false << 15 << QStringList(255, "100*100");
}

// options::load reads from the folder TempSettings prepares, so put() has to place the file there
// first.
void TstSettings::load() {
    QFETCH(QByteArray, file);
    QFETCH(bool, autoOpen);
    QFETCH(int, frameRate);
    QFETCH(QStringList, cropSizes);

    put(file);
    const options::Loaded loaded = options::load();
    QCOMPARE(loaded.autoOpen, autoOpen);
    QCOMPARE(loaded.frameRate, frameRate);
    QCOMPARE(loaded.cropSizes, cropSizes);
}

// Items end at ^. Those of 2 characters or fewer are dropped, and everything else is kept as text,
// with no check that it is a size.
void TstSettings::picSizeList_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("empty") << B("") << QStringList();
    QTest::newRow("two items") << B("200*150^320*240^") << QStringList{"200*150", "320*240"};
    QTest::newRow("tail without ^ dropped") << B("200*150^320*240") << QStringList{"200*150"};
    // "ab", "" and "a" are all 2 characters or fewer, so only "abc" remains.
    QTest::newRow("items of 2 characters or fewer dropped") << B("ab^^a^abc^") << QStringList{"abc"};
    QTest::newRow("duplicates and non-sizes kept")
        << B("1*1^1*1^hello^") << QStringList{"1*1", "1*1", "hello"};
}

void TstSettings::picSizeList() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, items);
    QCOMPARE(options::parsePicSizeList(value), items);
}

void TstSettings::joinPicSizeList() {
    // A ^ follows every item, the last one included, so parsePicSizeList turns the joined text
    // back into the same list.
    QCOMPARE(options::joinPicSizeList({"200*150", "320*240"}), QByteArray("200*150^320*240^"));
    QCOMPARE(options::joinPicSizeList({}), QByteArray());
}

void TstSettings::settingsBesideExecutable() {
    // An empty folder for testing goes back to the default, the folder of the running executable.
    options::setSettingsDirForTesting(QString());
    QCOMPARE(options::settingsPath(), QCoreApplication::applicationDirPath() + "/Zorvint.ini");
    // kDialogFileName resolves to the same path as the default name here.
    QCOMPARE(options::settingsPath(options::kDialogFileName),
             QCoreApplication::applicationDirPath() + "/Zorvint.ini"); // the name a new file gets
}

// The program's folder keeps the settings when it holds them or may be written; otherwise they
// go to the user's config folder. A write goes where the reads look, and one that cannot is an
// error, never a file elsewhere.
void TstSettings::settingsFolder_data() {
    QTest::addColumn<bool>("readOnly");     // the program's folder takes no new file
    QTest::addColumn<QString>("existing");  // a settings file already in it
    QTest::addColumn<bool>("fileWritable"); // that file may be written
    QTest::addColumn<bool>("inUserFolder"); // where the settings are expected
    QTest::addColumn<bool>("writeFails");

    // Columns in order: read-only program folder, existing file, that file writable, settings
    // expected in the user folder, write expected to fail.
    QTest::newRow("writable program folder") << false << QString() << true << false << false;
    QTest::newRow("read-only program folder: the user's folder")
        << true << QString() << true << true << false;
    // The existing writable file is used in place and under its own spelling, even though the
    // folder itself takes no new file.
    QTest::newRow("read-only program folder with a writable zorvint.ini: written in place")
        << true << QString("zorvint.ini") << true << false << false;
    // A read-only file in a read-only folder makes the write fail, and no copy appears in the user
    // folder instead.
    QTest::newRow("read-only program folder with a read-only file: an error, not another file")
        << true << QString("Zorvint.ini") << false << false << true;
}

void TstSettings::settingsFolder() {
    QFETCH(bool, readOnly);
    QFETCH(QString, existing);
    QFETCH(bool, fileWritable);
    QFETCH(bool, inUserFolder);
    QFETCH(bool, writeFails);

    const QString program = m_settings->dir() + "/program";
    QVERIFY(QDir().mkpath(program));
    // The program folder is pointed at a subfolder of the temporary tree.
    options::setSettingsDirForTesting(program);
    if (!existing.isEmpty()) {
        QFile file(program + "/" + existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Options]\r\nzhengshu=7\r\n");
    }
    // Held in a unique_ptr so that whatever ReadOnlyFolder sets up lasts through every check below
    // and ends when the function returns.
    std::unique_ptr<ReadOnlyFolder> locked;
    if (readOnly) {
        const QStringList writable =
            fileWritable && !existing.isEmpty() ? QStringList{existing} : QStringList();
        locked = std::make_unique<ReadOnlyFolder>(program, writable);
        // When ready() is false, why() goes into the failure message.
        QVERIFY2(locked->ready(), qPrintable(locked->why()));
    }

    // When the settings go to the user's folder, the expected place is the config folder's kelumo
    // subfolder.
    const QString folder = inUserFolder ? m_settings->configDir() + "/kelumo" : program;
    QCOMPARE(options::settingsDir(), folder);
    // Reads find the existing file's 7, or fall back to 15 when there is none.
    QCOMPARE(options::load().frameRate, existing.isEmpty() ? 15 : 7);

    QString error;
    try {
        // A failed write comes back as kelumo::Error. Its message is caught here and compared
        // below.
        IniFile(options::settingsPath(options::kDialogFileName)).writeInteger("Options", "zhengshu", 42);
    } catch (const kelumo::Error& e) {
        error = e.message();
    }
    if (writeFails) {
        // The error names the existing file in the program folder, and the user's config subfolder
        // was not made as a fallback. The old value 7 is still read.
        QCOMPARE(error, "Unable to write to " + program + "/" + existing);
        QVERIFY(!QFileInfo::exists(m_settings->configDir() + "/kelumo"));
        QCOMPARE(options::load().frameRate, 7);
        return;
    }
    QCOMPARE(error, QString());
    // A later start finds the value where the first one left it.
    QCOMPARE(options::settingsDir(), folder);
    // The 42 written a moment ago is read back from the same folder.
    QCOMPARE(options::load().frameRate, 42);
    const QString onDisk = folder + "/" + (existing.isEmpty() ? QString("Zorvint.ini") : existing);
    // Exactly one file remains in that folder, so the write made no second spelling and left no
    // temporary file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(onDisk).fileName()});
}

// Something under the settings file's name that is no regular file is neither read (a pipe
// would block the reader) nor passed by: a write fails on it instead of making a second file.
void TstSettings::notARegularFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pipe"); // else a folder

    QTest::newRow("pipe as Zorvint.ini") << QString("Zorvint.ini") << true;
    QTest::newRow("pipe as zorvint.ini") << QString("zorvint.ini") << true;
    QTest::newRow("folder as zorvint.ini") << QString("zorvint.ini") << false;
}

void TstSettings::notARegularFile() {
    QFETCH(QString, name);
    QFETCH(bool, pipe);

    const QString path = m_settings->path(name);
    // mkfifo returns 0 on success. The pipe's mode only has to allow opening it, since the test
    // checks that nothing reads it.
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else
        QVERIFY(QDir(m_settings->dir()).mkdir(name));

    // Both names are tried. Each read returns the default 15 without waiting on the pipe, and each
    // write throws instead of making a file beside it.
    for (const char* asked : {options::kFileName, options::kDialogFileName}) {
        IniFile ini(options::settingsPath(asked));
        QCOMPARE(ini.readInteger("Options", "zhengshu", 15), 15);
        QVERIFY_THROWS_EXCEPTION(kelumo::Error, ini.writeBool("Options", "run_camera", true));
    }
    QCOMPARE(options::load().autoOpen, false);
    // The pipe or folder is still the only entry, so no second settings file was made.
    QCOMPARE(files(), QStringList{name});
}

// What the state file keeps comes back exactly: any text, in any section, key or value.
void TstSettings::stateKeepsAnyText_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("a folder with CJK and quotes") << "photo"
                                                  << "/照片 \"2026\"";
    QTest::newRow("line breaks and a backslash") << "video"
                                                 << "/a\nb\r\\c";
    QTest::newRow("blanks at both ends, control characters") << "x" << QString(" \t\x01 v \x7f ");
    // Brackets, = and # must come back as part of the key and value, not be taken as a section
    // line, an assignment or a comment.
    QTest::newRow("a camera name like a section line") << "[USB Camera] = #1"
                                                       << "YUY2 640x480 30/1";
    QTest::newRow("a key like a comment") << "#; key=value"
                                          << "=";
}

void TstSettings::stateKeepsAnyText() {
    QFETCH(QString, key);
    QFETCH(QString, value);

    // The state is saved, loaded back as a new object, and compared value by value and as a whole.
    kelumo::StateFile state;
    state.setValue("Formats", key, value);
    state.setValue("Folders", "photo", "/p");
    QVERIFY(state.save());
    const kelumo::StateFile loaded = kelumo::StateFile::load();
    QCOMPARE(loaded.value("Formats", key), value);
    QCOMPARE(loaded.value("Folders", "photo"), QString("/p"));
    QVERIFY(loaded == state);

    // A folder is offered while it is one.
    namespace remembered = kelumo::remembered;
    // The folder name takes the key's first character plus the value without slashes, so each
    // row's odd characters end up in a real path. The last row gives the temporary folder plus
    // "/#=".
    const QString folder = m_settings->dir() + "/" + key.left(1) + QString(value).remove('/');
    QVERIFY(QDir().mkpath(folder));
    remembered::rememberFolder(remembered::kPhotoFolder, folder);
    QCOMPARE(remembered::lastFolder(remembered::kPhotoFolder), folder);
    QCOMPARE(remembered::lastFolder(remembered::kVideoFolder), QString());
    // Once the folder is removed, lastFolder returns empty, so a remembered folder is offered only
    // while it exists.
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(remembered::lastFolder(remembered::kPhotoFolder), QString());
    QVERIFY(!QFileInfo::exists(m_settings->path())); // the settings file is never made for it
}

// The state folder is made 0700 and the file 0600; a folder that exists already (the recording
// journal's) is left as it is.
void TstSettings::stateFileIsPrivate() {
    const QString folder = QFileInfo(m_settings->statePath()).path();
    // The first remembered value makes the state folder and the state file.
    kelumo::remembered::rememberCamera({"cam", "/dev/video0"});
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Masking with 0777 compares only the permission bits, leaving out the file type and the
    // special bits.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(m_settings->statePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);

    QVERIFY(QFile::remove(m_settings->statePath()));
    // The folder is opened to 0755 and the file removed, so the next save has to make a new file
    // in a folder that already exists.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    kelumo::remembered::rememberMicrophone({"mic", "hw:1"}, false);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0755u);
    // The new file holds only what was remembered after the removal: the microphone and sound off.
    QCOMPARE(kelumo::remembered::chosenMicrophone().name, QString("mic"));
    QVERIFY(!kelumo::remembered::recordSound());
    QCOMPARE(kelumo::remembered::chosenCamera().name, QString()); // went with the removed file
}

namespace {
// Counts the warnings logged while it lives.
struct WarningCounter {
    WarningCounter() {
        lines().clear();
        // A lambda that captures nothing converts to a QtMessageHandler. It reaches the list
        // through the static lines(), and only warnings are kept.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                lines() << text;
        });
    }
    // Puts back whichever handler was installed before, so later tests log as usual.
    ~WarningCounter() { qInstallMessageHandler(previous); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    // The handler that was in place when the counter was made, restored by the destructor.
    QtMessageHandler previous;
};
} // namespace

// A state file that cannot be used gives the defaults and one log line, and never blocks: a
// pipe is not waited on. A change is then written over what can be replaced; a pipe or a
// folder stays, the change is logged and lost.
void TstSettings::brokenStateFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaceable");
    // Columns: how the state path is broken, and whether a later save may replace what is there.
    QTest::newRow("missing") << "missing" << true;
    QTest::newRow("unreadable (a link loop)") << "loop" << false;
    QTest::newRow("a pipe") << "fifo" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("random bytes") << "random" << true;
    QTest::newRow("not UTF-8") << "latin1" << true;
    QTest::newRow("a line of no known form") << "stray" << true;
    QTest::newRow("a key before any section") << "nosection" << true;
    QTest::newRow("larger than any state") << "huge" << true;
}

void TstSettings::brokenStateFile() {
    QFETCH(QString, kind);
    QFETCH(bool, replaceable);

    const QString path = m_settings->statePath();
    const QByteArray file = QFile::encodeName(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == "loop") {
        // A symbolic link pointing at its own path, so opening it fails because the links never
        // end.
        QCOMPARE(::symlink(file.constData(), file.constData()), 0);
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(file.constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind != "missing") {
        QByteArray bytes = "[Devices]\ncamera_name=cam\n";
        if (kind == "random") {
            // 4096 bytes from a generator with a fixed seed, so each run sees the same bytes.
            // fillRange writes 1024 32-bit words to cover them.
            bytes = QByteArray(4096, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        } else if (kind == "latin1") {
            bytes += "camera_node=\xe9t\xe9\n";
        } else if (kind == "stray") {
            bytes += "just words\n";
        } else if (kind == "nosection") {
            bytes.prepend("camera_node=/dev/video0\n");
        } else if (kind == "huge") {
            // One line of 2 MiB, larger than any state the program keeps.
            bytes += "camera_node=" + QByteArray(2 * 1024 * 1024, 'x') + "\n";
        }
        m_settings->writeState(bytes);
    }

    // The counter starts after the setup, so only warnings from load and the calls after it are
    // counted.
    WarningCounter warnings;
    QVERIFY(kelumo::StateFile::load().isEmpty());
    QCOMPARE(kelumo::remembered::chosenCamera().name, QString());
    // With the broken file ignored, recording sound is on, which is the default.
    QVERIFY(kelumo::remembered::recordSound());
    // A missing file is normal and logs nothing. Any other broken kind logs exactly one warning.
    QCOMPARE(warnings.lines().size(), kind == "missing" ? 0 : 1);

    kelumo::remembered::rememberCamera({"cam", "/dev/video0"});
    // Replaceable kinds are written over with the new camera. For the others the change is lost
    // and nothing is remembered.
    QCOMPARE(kelumo::remembered::chosenCamera().name, replaceable ? QString("cam") : QString());
    if (!replaceable) {
        // Load's one warning plus exactly one for the failed write.
        QCOMPARE(warnings.lines().size(), 2); // the failed write, once
        // The obstacle is left in place: still a folder, still the link, or still the pipe.
        QVERIFY(kind == "folder" ? QFileInfo(path).isDir() : QFileInfo(path).isSymLink() || kind == "fifo");
    }
}

// Making the settings file read-only is how a user locks the settings: a write fails with the
// error of the settings file and the file keeps its bytes and mode, also for the super-user.
void TstSettings::readOnlyFileIsKept() {
    const QByteArray old = "[Options]\r\nzhengshu=25\r\n";
    put(old);
    const QByteArray path = QFile::encodeName(m_settings->path());
    // 0444 makes the file read-only for owner, group and others.
    QCOMPARE(::chmod(path.constData(), 0444), 0);
    struct stat before {};
    QCOMPARE(::stat(path.constData(), &before), 0);

    for (const char* asked : {options::kFileName, options::kDialogFileName}) {
        IniFile ini(options::settingsPath(asked));
        // Both names have to refuse the write, since both resolve to the same read-only file.
        QVERIFY_THROWS_EXCEPTION(kelumo::Error, ini.writeInteger("Options", "zhengshu", 30));
        try {
            ini.writeBool("Options", "run_camera", true);
        } catch (const kelumo::Error& e) {
            // The message names the settings file's own path, not a temporary or fallback file.
            QCOMPARE(e.message(), "Unable to write to " + m_settings->path());
        }
    }
    struct stat after {};
    QCOMPARE(::stat(path.constData(), &after), 0);
    QCOMPARE(m_settings->read(), old);
    QCOMPARE(after.st_mode, before.st_mode);
    // Same inode: the file was not swapped for a newly written copy under the same name.
    QCOMPARE(after.st_ino, before.st_ino); // not replaced by a new file either
    QCOMPARE(files(), QStringList{"Zorvint.ini"});
}

void TstSettings::failedWrite_data() {
    QTest::addColumn<bool>("diskFull"); // false: the file's name is taken by a directory

    QTest::newRow("name taken by a directory") << false;
    QTest::newRow("disk full") << true;
}

// Runs as root in CI, where permissions stop nothing: a directory under the file's name and a
// file-size limit (what a full disk looks like to the writer) make the write fail instead.
void TstSettings::failedWrite() {
    QFETCH(bool, diskFull);

    const QByteArray old = "[Options]\r\nzhengshu=25\r\n";
    if (diskFull)
        put(old);
    else
        QVERIFY(QDir(m_settings->dir()).mkdir("Zorvint.ini"));
    const QStringList before = files();

    IniFile ini(m_settings->path());
    QString message;
    {
        // The current file-size limit and the SIGXFSZ handler are saved first. With SIGXFSZ
        // ignored, a write past the limit fails with an error instead of ending the process.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (diskFull) {
            rlimit small = saved;
            // 1024 bytes is well below the 4000-byte value written next, so that write is cut
            // short.
            small.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        try {
            ini.writeString("Options", "Pic_size", QByteArray(4000, '1'));
        } catch (const kelumo::Error& e) {
            message = e.message();
        }
        // The limit and the handler are restored before any check, so the later comparisons run
        // with the normal limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }

    // Both ways of failing give the same message, naming the settings file.
    QCOMPARE(message, "Unable to write to " + m_settings->path());
    // Listing the folder again shows that no temporary file from the failed write was left behind.
    QCOMPARE(files(), before); // no temporary file left behind
    if (diskFull)
        QCOMPARE(m_settings->read(), old);
    // Reading never throws: the old value, or the default when the name is a directory.
    QCOMPARE(options::load().frameRate, diskFull ? 25 : 15);
}

void TstSettings::badInput_data() {
    QTest::addColumn<QByteArray>("junk"); // ahead of a good "Options" section

    // A fixed seed, so each run gets the same 10 MiB of noise.
    QRandomGenerator random(2024);
    QByteArray noise(10 * 1024 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("10 MB of random bytes") << noise;

    // "[Options\0]" is not taken as the Options section. If it were, the first-section rule would
    // give the default 15 instead of the expected 33.
    QTest::newRow("NUL bytes") << B("\0\0[Options\0]\0\r\nzhengshu\0=1\r\n\0");
    QTest::newRow("line of 100,000 characters") << QByteArray(100000, 'x');
    // With no line break here, the key sits in [Other]. The CR LF added by badInput ends its line
    // before the good section starts.
    QTest::newRow("value of 100,000 characters")
        << QByteArray("[Other]\r\nzhengshu=" + QByteArray(100000, '9'));
    QTest::newRow("lines without = or name") << B("[Other]\r\nzhengshu\r\n=\r\n==x\r\n[\r\n]\r\n[]\r\n");

    QByteArray sections;
    // 5000 sections each holding a zhengshu key, all ahead of [Options], whose value is still the
    // one found.
    for (int i = 0; i < 5000; ++i)
        sections += "[S" + QByteArray::number(i) + "]\r\nzhengshu=" + QByteArray::number(i) + "\r\n";
    QTest::newRow("thousands of sections") << sections;
}

void TstSettings::badInput() {
    QFETCH(QByteArray, junk);

    // The CR LF makes sure [Options] starts a line of its own even when the junk ends mid-line.
    const QByteArray good = junk + "\r\n[Options]\r\nzhengshu=33\r\n";
    put(good);
    QCOMPARE(options::load().frameRate, 33);

    // The new key goes after the last line of [Options], which is the end of the file, and all the
    // junk bytes ahead of it stay as they were.
    IniFile(m_settings->path()).writeBool("Options", "run_camera", true);
    QVERIFY(m_settings->read() == good + "run_camera=1\r\n"); // QCOMPARE would print 10 MB
    QCOMPARE(options::load().autoOpen, true);
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"

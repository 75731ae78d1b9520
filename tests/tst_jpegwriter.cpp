// The JPEG encoder against cjpeg from the same libjpeg, and the atomic file write, including a
// full disk (a small tmpfs) and a folder that takes no new file.
#include "photo/jpegwriter.h"
#include "settings/error.h"
#include "support/readonlyfolder.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Builds a reproducible test picture. The generator's seed of 1234 gives the same noise on every
// run, and both encoders read the same pixels. Any kind other than gradient or noise gives one
// flat colour.
QImage makeImage(const QString& kind, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(1234);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QRgb p = qRgb(90, 160, 200);
            if (kind == "gradient")
                p = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), (x + y) % 256);
            else if (kind == "noise")
                p = random.generate() | 0xff000000u;
            image.setPixel(x, y, p);
        }
    return image;
}

// Writes a binary P6 PPM for cjpeg to read: a text header with width, height and maxval 255, then
// three bytes per pixel, row by row. Alpha is dropped.
QByteArray toPpm(const QImage& image) {
    QByteArray ppm = QString("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ppm.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    return ppm;
}

// On a failed open it returns a marker rather than an empty array. An absent file then never
// matches expected empty or short contents.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Returns the message of the kelumo::Error that writeFileAtomically throws, or an empty string if
// the write succeeds. Other exception types are not caught here.
QString errorOf(const QString& path, const QByteArray& bytes) {
    try {
        kelumo::writeFileAtomically(path, bytes);
    } catch (const kelumo::Error& e) {
        return e.message();
    }
    return {};
}

// A tmpfs of the given size mounted on a folder for the life of the object.
class SmallDisk {
public:
    // Mounts a 64 KiB tmpfs over dir. It counts as mounted only if mount exits normally with code
    // 0 within 10 s. Its stderr is kept for the skip message.
    explicit SmallDisk(const QString& dir) : m_dir(dir) {
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir});
        m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
        m_why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    // Unmounts only what was mounted. In fullDisk the SmallDisk is declared after the
    // QTemporaryDir, so it is destroyed first and the folder is unmounted before it is removed.
    ~SmallDisk() {
        if (m_mounted)
            QProcess::execute("umount", {m_dir});
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

private:
    QString m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace

class TestJpegWriter : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsCjpeg_data();
    void sameBytesAsCjpeg();
    void emptyPicture();
    void writesAndReplaces();
    void keepsLinkAndMode();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void cannotCreate_data();
    void cannotCreate();
    void fullDisk_data();
    void fullDisk();
};

// Besides plain sizes, the rows use widths and heights that do not divide evenly into JPEG blocks
// (145x175, 17x3) and a single pixel. These exercise the encoder's edge padding.
void TestJpegWriter::sameBytesAsCjpeg_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::newRow("flat") << "flat" << QSize(64, 48);
    QTest::newRow("gradient") << "gradient" << QSize(320, 241);
    QTest::newRow("noise, default crop") << "noise" << QSize(144, 176);
    QTest::newRow("noise, odd size") << "noise" << QSize(145, 175);
    QTest::newRow("gradient, odd size") << "gradient" << QSize(145, 175);
    QTest::newRow("one pixel") << "noise" << QSize(1, 1);
    QTest::newRow("17 x 3") << "gradient" << QSize(17, 3);
}

void TestJpegWriter::sameBytesAsCjpeg() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    const QImage image = makeImage(kind, size.width(), size.height());

    QTemporaryDir dir;
    const QString ppm = dir.filePath("in.ppm"), jpg = dir.filePath("out.jpg");
    writeFile(ppm, toPpm(image));
    QProcess cjpeg;
    // These options fix quality 90, baseline output and the float DCT. encodeJpeg must match all
    // three to produce the same bytes.
    cjpeg.start("/usr/bin/cjpeg", {"-quality", "90", "-baseline", "-dct", "float", "-outfile", jpg, ppm});
    // If cjpeg is absent or hangs, the test fails here with a hint instead of comparing against a
    // missing file.
    QVERIFY2(cjpeg.waitForFinished(30000), "cjpeg did not run (libjpeg-turbo-progs missing?)");
    QCOMPARE(cjpeg.exitCode(), 0);

    const QByteArray expected = readFile(jpg);
    const QByteArray ours = kelumo::encodeJpeg(image);
    // Checks the output's fixed leading bytes before any comparison with cjpeg.
    QVERIFY(ours.startsWith("\xFF\xD8\xFF\xE0\x00\x10JFIF"));
    // Sizes are compared first so a mismatch reports both lengths. The full byte comparison
    // follows.
    QCOMPARE(ours.size(), expected.size());
    QVERIFY(ours == expected);
    // The pixel format of the picture does not matter, only its pixels.
    QVERIFY(kelumo::encodeJpeg(image.convertToFormat(QImage::Format_RGB888)) == expected);
}

// An empty QImage makes encodeJpeg return an empty array, while encodeJpegChecked throws instead.
void TestJpegWriter::emptyPicture() {
    QVERIFY(kelumo::encodeJpeg(QImage()).isEmpty());
    QVERIFY_THROWS_EXCEPTION(kelumo::Error, kelumo::encodeJpegChecked(QImage()));
    // Beyond the format's 65,500-pixel side: libjpeg's error comes back as an Error, not an exit.
    try {
        kelumo::encodeJpegChecked(QImage(70000, 1, QImage::Format_RGB32));
        QFAIL("no error");
    } catch (const kelumo::Error& e) {
        // libjpeg's own reason follows.
        QVERIFY2(e.message().startsWith("照片无法编码为 JPEG: ") && e.message().size() > 20,
                 qPrintable(e.message()));
    }
}

// Each write is shorter or longer than the one before. "3" must read back alone after "second,
// longer", so any leftover tail of an earlier write would fail the test.
void TestJpegWriter::writesAndReplaces() {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    kelumo::writeFileAtomically(path, "first");
    QCOMPARE(readFile(path), QByteArray("first"));
    kelumo::writeFileAtomically(path, "second, longer");
    QCOMPARE(readFile(path), QByteArray("second, longer"));
    kelumo::writeFileAtomically(path, "3");
    QCOMPARE(readFile(path), QByteArray("3"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"photo.jpg"}); // no temporary left
}

// Writing through a symlink must change the target's contents while the link stays a link. The
// target's mode must also survive the write.
void TestJpegWriter::keepsLinkAndMode() {
    QTemporaryDir dir;
    const QString target = dir.filePath("real.jpg"), link = dir.filePath("link.jpg");
    writeFile(target, "old");
    // Owner read and write only. This mode would not normally come from a newly created file, so a
    // replaced file losing its mode shows up.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(target, link));
    kelumo::writeFileAtomically(link, "new");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u); // a replaced file keeps its permissions
}

// A photo that cannot be created says why, after the path.
void TestJpegWriter::cannotCreate_data() {
    // Each row gives a path relative to the temporary folder and the reason text that must follow
    // the path in the error.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/photo.jpg"
                                    << "没有那个文件或目录";
    QTest::newRow("a file as the folder") << "plain.txt/photo.jpg"
                                          << "不是目录";
    QTest::newRow("a folder as the file") << "folder"
                                          << "是一个目录";
    // The writer must reject the FIFO without opening it. Opening a FIFO for writing blocks until
    // a reader appears, which would hang the test.
    QTest::newRow("a pipe as the file, never opened") << "pipe"
                                                      << "不是普通文件";
}

// Sets up a regular file, a folder and a FIFO. After each refused write, plain.txt must keep its
// bytes and no new entry may appear.
void TestJpegWriter::cannotCreate() {
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeFile(dir.filePath("plain.txt"), "keep me");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0644), 0);
    const QString path = dir.filePath(relative);
    QCOMPARE(errorOf(path, "data"), QString("Cannot create file %1: %2").arg(path, reason));
    QCOMPARE(readFile(dir.filePath("plain.txt")), QByteArray("keep me"));
    // System and Hidden are listed too, so a leftover hidden temporary or special file would show
    // up.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
        (QStringList{"folder", "pipe", "plain.txt"}));
}

// The folder refuses the temporary file; the photo itself may be written, so it is, in place,
// to exactly the new bytes whether they are fewer or more than the old ones.
void TestJpegWriter::readOnlyFolder_data() {
    // The in-place write must cut 5000 bytes down to 3 and grow 1 byte to 70000, leaving exactly
    // the new bytes.
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("fresh");
    QTest::newRow("shorter than before") << QByteArray(5000, 'o') << QByteArray("new");
    QTest::newRow("longer than before") << QByteArray("o") << QByteArray(70000, 'n');
}

void TestJpegWriter::readOnlyFolder() {
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, fresh);
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + "/photo.jpg", old);
    // The test needs the ReadOnlyFolder ready and fails with its why() otherwise. Only photo.jpg
    // is named to it.
    ReadOnlyFolder locked(folder, {"photo.jpg"});
    QVERIFY2(locked.ready(), qPrintable(locked.why()));

    kelumo::writeFileAtomically(folder + "/photo.jpg", fresh);
    QVERIFY(readFile(folder + "/photo.jpg") == fresh);
    // A new name in the locked folder must fail. Either of two reasons is accepted after the path,
    // as the check shows.
    const QString error = errorOf(folder + "/new.jpg", fresh);
    QVERIFY2(error.startsWith(QString("Cannot create file %1: ").arg(folder + "/new.jpg")) &&
                 (error.endsWith("只读文件系统") || error.endsWith("权限不够")),
             qPrintable(error));
    // No temporary or new file may be left in the folder after either write.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"photo.jpg"});
}

void TestJpegWriter::fullDisk_data() {
    QTest::addColumn<int>("filler"); // bytes already taking room on the 64 KiB disk
    QTest::addColumn<int>("size");   // bytes to write
    // 200 KiB cannot fit on a 64 KiB disk, so the write itself runs out of room.
    QTest::newRow("a write larger than the disk") << 0 << 200 * 1024;
    // The 56 KiB filler plus the 4 KiB photo leave about 4 KiB free. The 12 KiB write does not
    // fit, and the row's name says this failure comes at the flush.
    QTest::newRow("a small write that fails when flushed") << 56 * 1024 << 12 * 1024;
}

// Needs a real full disk, so it skips where mounting a tmpfs is not allowed.
void TestJpegWriter::fullDisk() {
    QFETCH(int, filler);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString root = dir.filePath("disk");
    QVERIFY(QDir(dir.path()).mkdir("disk"));
    SmallDisk disk(root);
    if (!disk.mounted())
        QSKIP(qPrintable("a small tmpfs cannot be mounted here (needs root): " + disk.why()));

    const QString existing = root + "/photo.jpg", fresh = root + "/new.jpg";
    const QByteArray old(4096, 'o');
    writeFile(existing, old);
    if (filler)
        writeFile(root + "/filler", QByteArray(filler, 'f'));
    const QByteArray data(size, 'd');

    // Replacing an existing photo reports a write failure, not a create failure. The old 4096
    // bytes must stay as they were.
    const QString replaceError = errorOf(existing, data);
    QCOMPARE(replaceError, QString("Cannot write file %1: 设备上没有空间").arg(existing));
    QCOMPARE(readFile(existing), old); // the existing photo is untouched
    const QString freshError = errorOf(fresh, data);
    QCOMPARE(freshError, QString("Cannot write file %1: 设备上没有空间").arg(fresh));

    // Only the files put there by the test remain; neither failed write leaves a temporary behind.
    const QStringList expected = filler ? QStringList{"filler", "photo.jpg"} : QStringList{"photo.jpg"};
    QCOMPARE(QDir(root).entryList(QDir::Files, QDir::Name), expected);
    // Nothing left behind holds room: once space is made, the write goes through.
    QFile::remove(root + "/filler");
    kelumo::writeFileAtomically(fresh, QByteArray(40 * 1024, 'n'));
    QCOMPARE(readFile(fresh).size(), 40 * 1024);
}

// Needs no display, only a QCoreApplication.
QTEST_GUILESS_MAIN(TestJpegWriter)
#include "tst_jpegwriter.moc"

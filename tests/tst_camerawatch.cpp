// Cameras as several camera stacks list them, and cameras plugged in and pulled out while a
// watch runs (the test camera's plug knob).
#include "engine/camerawatch.h"
#include "engine/devices.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelumo;

namespace {

const char* const kKnobs[] = {"KELUMO_TESTCAM_COUNT", "KELUMO_TESTCAM_PIPEWIRE", "KELUMO_TESTCAM_LIBCAMERA",
                              "KELUMO_TESTCAM_PLUGGED_FILE", "KELUMO_TESTCAM_NO_MIC"};

QStringList describe(const std::vector<CameraDevice>& cameras) {
    QStringList out;
    for (const CameraDevice& c : cameras) {
        const gst::Structure props{gst_device_get_properties(c.device.get())};
        const gchar* api = props ? gst_structure_get_string(props.get(), "device.api") : nullptr;
        out << QStringLiteral("%1|%2|%3").arg(c.name, c.key, QString::fromUtf8(api ? api : "-"));
    }
    return out;
}

void plug(const QString& file, const QByteArray& numbers) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(numbers);
}

} // namespace

class TestCameraWatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void cleanup() {
        for (const char* knob : kKnobs)
            qunsetenv(knob);
    }

    // One physical camera, one entry: V4L2's listing of a node wins over PipeWire's, whichever
    // comes first; a camera only PipeWire or only libcamera sees is listed through it, libcamera's
    // keyed by its name.
    void eachCameraListedOnce_data() {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QByteArray>("pipewire");
        QTest::addColumn<QByteArray>("libcamera");
        QTest::addColumn<QStringList>("listed");
        const QString first = QStringLiteral("Kelumo Test Camera|/dev/kelumo-test0|kelumotest");
        const QString second = QStringLiteral("Kelumo Test Camera 2|/dev/kelumo-test1|kelumotest");
        QTest::newRow("V4L2 alone") << QByteArray("2") << QByteArray() << QByteArray()
                                    << QStringList{first, second};
        QTest::newRow("PipeWire lists the same nodes first")
            << QByteArray("2") << QByteArray("1,2") << QByteArray() << QStringList{first, second};
        QTest::newRow("a camera only PipeWire sees")
            << QByteArray("1") << QByteArray("1,2") << QByteArray()
            << QStringList{first, QStringLiteral("Kelumo Test Camera 2|/dev/kelumo-test1|v4l2")};
        QTest::newRow("libcamera: the same name, and one only it sees")
            << QByteArray("1") << QByteArray() << QByteArray("1,3")
            << QStringList{first, QStringLiteral("Kelumo Test Camera 3|Kelumo Test Camera 3|-")};
    }
    void eachCameraListedOnce() {
        QFETCH(QByteArray, count);
        QFETCH(QByteArray, pipewire);
        QFETCH(QByteArray, libcamera);
        QFETCH(QStringList, listed);
        qputenv("KELUMO_TESTCAM_COUNT", count);
        qputenv("KELUMO_TESTCAM_PIPEWIRE", pipewire);
        qputenv("KELUMO_TESTCAM_LIBCAMERA", libcamera);
        QCOMPARE(describe(listCameras()), listed);
    }

    // The plug knob through a running watch: what is plugged in at the start is reported, a
    // camera pulled out is reported removed, and plugged back in, added again.
    void plugAndPull() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plugged"));
        plug(file, "1\n2\n");
        qputenv("KELUMO_TESTCAM_PLUGGED_FILE", file.toUtf8());
        qputenv("KELUMO_TESTCAM_NO_MIC", "1");
        QCOMPARE(listCameras().size(), std::size_t(2));

        CameraWatch watch;
        QSignalSpy added(&watch, &CameraWatch::cameraAdded);
        QSignalSpy removed(&watch, &CameraWatch::cameraRemoved);
        QVERIFY(watch.start());
        QTRY_COMPARE(added.size(), 2);

        plug(file, "1\n");
        QTRY_COMPARE(removed.size(), 1);
        const auto gone = removed.takeFirst().at(0).value<DeviceChoice>();
        QCOMPARE(gone.name, QStringLiteral("Kelumo Test Camera 2"));
        QCOMPARE(gone.key, QStringLiteral("/dev/kelumo-test1"));
        QCOMPARE(listCameras().size(), std::size_t(1)); // a listing while the watch runs leaves it hearing

        plug(file, "2\n1\n");
        QTRY_COMPARE(added.size(), 3);
        QCOMPARE(added.last().at(0).value<DeviceChoice>().name, QStringLiteral("Kelumo Test Camera 2"));

        watch.stop();
        plug(file, "");
        QTest::qWait(300);
        QCOMPARE(removed.size(), 0); // nothing reported once stopped
    }

    // The lost camera comes back: pulled out and plugged in again, it is reported once; another
    // camera plugged in is not; after forget() nothing is.
    void lostCameraComesBack() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plugged"));
        plug(file, "1\n2\n");
        qputenv("KELUMO_TESTCAM_PLUGGED_FILE", file.toUtf8());
        const DeviceChoice first{QStringLiteral("Kelumo Test Camera"), QStringLiteral("/dev/kelumo-test0")};

        CameraReturn back;
        QSignalSpy spy(&back, &CameraReturn::cameraBack);
        plug(file, "2\n");
        back.cameraLost(first);
        QVERIFY(back.isWaiting());
        plug(file, "2\n3\n"); // another camera
        QTest::qWait(400);
        QCOMPARE(spy.size(), 0);
        plug(file, "1\n2\n3\n");
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.takeFirst().at(0).value<DeviceChoice>().key, first.key);

        back.forget();
        plug(file, "2\n");
        plug(file, "1\n2\n");
        QTest::qWait(400);
        QCOMPARE(spy.size(), 0);
    }

    // A camera whose driver failed while it stays listed is taken back only once it has gone
    // and come back, so a camera that keeps failing is not reopened over and over.
    void stillListedCameraNeedsToReturn() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plugged"));
        plug(file, "1\n");
        qputenv("KELUMO_TESTCAM_PLUGGED_FILE", file.toUtf8());
        CameraReturn back;
        QSignalSpy spy(&back, &CameraReturn::cameraBack);
        back.cameraLost({QStringLiteral("Kelumo Test Camera"), QStringLiteral("/dev/kelumo-test0")});
        QTest::qWait(400);
        QCOMPARE(spy.size(), 0);
        plug(file, "");
        QTest::qWait(300);
        plug(file, "1\n");
        QTRY_COMPARE(spy.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCameraWatch)
#include "tst_camerawatch.moc"

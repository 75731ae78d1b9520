// The recording readout's text: time and size, the camera's rate when it strays from the file's,
// and the low-disk warning.
#include "engine/recordingreadout.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelumo;

class TestReadout : public QObject {
    Q_OBJECT
private slots:
    void text_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("cameraFps");
        QTest::addColumn<int>("fileFps");
        QTest::addColumn<qint64>("freeBytes"); // -1: plenty
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<QString>("text");
        QTest::newRow("the start") << 0LL << 0LL << 0.0 << 15 << -1LL << 0.0 << "00:00:00 · 0.0 MB";
        QTest::newRow("minutes, camera on time")
            << 83LL << 45'200'000LL << 15.2 << 15 << -1LL << 0.0 << "00:01:23 · 45.2 MB";
        QTest::newRow("5 % off is still on time")
            << 3600LL << 999'949'999LL << 14.25 << 15 << -1LL << 0.0 << "01:00:00 · 999.9 MB";
        QTest::newRow("a slow camera, gigabytes") << 7322LL << 4'600'000'000LL << 9.8 << 15 << -1LL << 0.0
                                                  << "02:02:02 · 4.60 GB · 摄像头 9.8 fps → 15 fps";
        QTest::newRow("a fast camera") << 5LL << 1'000'000LL << 30.0 << 25 << -1LL << 0.0
                                       << "00:00:05 · 1.0 MB · 摄像头 30.0 fps → 25 fps";
        QTest::newRow("disk lasts 3.9 minutes")
            << 10LL << 20'000'000LL << 15.0 << 15 << 468'000'000LL << 2'000'000.0
            << "00:00:10 · 20.0 MB · 磁盘空间仅够约 3 分钟";
        QTest::newRow("disk lasts exactly 5 minutes")
            << 10LL << 1LL << 15.0 << 15 << 600'000'000LL << 2'000'000.0 << "00:00:10 · 0.0 MB";
        QTest::newRow("disk full already, slow camera")
            << 10LL << 2'000'000LL << 7.0 << 15 << 0LL << 2'000'000.0
            << "00:00:10 · 2.0 MB · 摄像头 7.0 fps → 15 fps · 磁盘空间仅够约 1 分钟";
    }
    void text() {
        QFETCH(qint64, seconds);
        QFETCH(qint64, bytes);
        QFETCH(double, cameraFps);
        QFETCH(int, fileFps);
        QFETCH(qint64, freeBytes);
        QFETCH(double, bytesPerSecond);
        QFETCH(QString, text);
        RecordingFigures f;
        f.seconds = seconds;
        f.bytes = bytes;
        f.cameraFps = cameraFps;
        f.fileFps = fileFps;
        if (freeBytes >= 0)
            f.minutesLeft = minutesOfSpaceLeft(freeBytes, bytesPerSecond);
        QCOMPARE(recordingReadout(f), text);
    }

    void nothingWrittenNeverWarns() { QVERIFY(!minutesOfSpaceLeft(0, 0)); }

    void firstGuessOfTheRate() {
        // 1080p Motion JPEG at 15 fps with sound: about 4 MB/s; raw kept as it is: 62 MB/s.
        QCOMPARE(qRound(estimatedBytesPerSecond(1920, 1080, 15, false, true)), 3'888'000 + 176'400);
        QCOMPARE(qRound(estimatedBytesPerSecond(1920, 1080, 15, true, false)), 62'208'000);
    }

    // The meter over a running "recording": the camera's rate from the frames it delivers, the
    // size from the file, and the warning when the disk holds less than five minutes.
    void meterMeasures() {
        QTemporaryDir dir;
        quint64 frames = 0;
        QTimer camera; // a camera at 10 fps
        camera.setInterval(100);
        QObject::connect(&camera, &QTimer::timeout, [&] { ++frames; });
        camera.start();

        RecordingMeter meter;
        QSignalSpy texts(&meter, &RecordingMeter::textChanged);
        RecordingMeter::Source source;
        source.bytesWritten = [] { return qint64(45'200'000); };
        source.framesDelivered = [&] { return frames; };
        source.folder = dir.path();
        source.fileFps = 15;
        source.estimatedBytesPerSecond = 1e12; // any real disk fills within minutes at this rate
        meter.start(source);
        QCOMPARE(meter.text(), QStringLiteral("00:00:00 · 45.2 MB · 磁盘空间仅够约 1 分钟"));
        QTRY_VERIFY_WITH_TIMEOUT(meter.text().contains(QStringLiteral("摄像头 ")), 4000);
        QVERIFY2(meter.text().contains(QStringLiteral(" fps → 15 fps")), qPrintable(meter.text()));
        QVERIFY(meter.text().startsWith(QStringLiteral("00:00:0")));

        meter.stop();
        QCOMPARE(meter.text(), QString());
        QCOMPARE(texts.last().at(0).toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestReadout)
#include "tst_readout.moc"

// The shutter sound: the stored WAV's format, and playback that returns at once and cleans up
// after itself on a machine without a sound device.
#include "photo/shuttersound.h"

#include <QtEndian>
#include <QtTest>

#include <gst/gst.h>

class TestShutterSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void header_data();
    void header();
    void isAShortSound();
    void playReturnsAndFinishes();
    void replacedAndDestroyedWhilePlaying();
};

void TestShutterSound::header_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bytes"); // 4: text or 32-bit value, 2: 16-bit value
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("value");
    QTest::newRow("RIFF") << 0 << 4 << QByteArray("RIFF") << 0u;
    QTest::newRow("RIFF size") << 4 << 4 << QByteArray() << 9256u;
    QTest::newRow("WAVE") << 8 << 4 << QByteArray("WAVE") << 0u;
    QTest::newRow("fmt") << 12 << 4 << QByteArray("fmt ") << 0u;
    QTest::newRow("fmt size") << 16 << 4 << QByteArray() << 16u;
    QTest::newRow("PCM") << 20 << 2 << QByteArray() << 1u;
    QTest::newRow("channels") << 22 << 2 << QByteArray() << 1u;
    QTest::newRow("samples per second") << 24 << 4 << QByteArray() << 22255u;
    QTest::newRow("bytes per second") << 28 << 4 << QByteArray() << 22255u;
    QTest::newRow("block align") << 32 << 2 << QByteArray() << 1u;
    QTest::newRow("bits per sample") << 34 << 2 << QByteArray() << 8u;
    QTest::newRow("data") << 36 << 4 << QByteArray("data") << 0u;
    QTest::newRow("data size") << 40 << 4 << QByteArray() << 9220u;
}

void TestShutterSound::header() {
    QFETCH(int, offset);
    QFETCH(int, bytes);
    QFETCH(QByteArray, text);
    QFETCH(uint, value);
    const QByteArray wave = kelumo::ShutterSound::wave();
    QCOMPARE(wave.size(), 9264);
    const auto* at = reinterpret_cast<const uchar*>(wave.constData()) + offset;
    if (!text.isEmpty())
        QCOMPARE(wave.mid(offset, bytes), text);
    else if (bytes == 2)
        QCOMPARE(uint(qFromLittleEndian<quint16>(at)), value);
    else
        QCOMPARE(qFromLittleEndian<quint32>(at), value);
}

void TestShutterSound::isAShortSound() {
    // Audible at the start, silent (8-bit silence is 128) at the end.
    const QByteArray samples = kelumo::ShutterSound::wave().mid(44);
    int loudest = 0;
    for (int i = 0; i < 2000; ++i)
        loudest = std::max(loudest, std::abs(int(uchar(samples[i])) - 128));
    QVERIFY2(loudest > 60, qPrintable(QString::number(loudest)));
    QVERIFY(samples.right(500) == QByteArray(500, char(128)));
}

void TestShutterSound::playReturnsAndFinishes() {
    kelumo::ShutterSound sound;
    sound.play();
    QVERIFY(sound.isPlaying());
    // Ends by itself (end of stream, or an error with no audio output) and releases the pipeline.
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 20000);
    sound.play(); // and plays again
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 20000);
}

void TestShutterSound::replacedAndDestroyedWhilePlaying() {
    {
        kelumo::ShutterSound sound;
        for (int i = 0; i < 5; ++i)
            sound.play();
        QTest::qWait(50);
        sound.play();
    } // destroyed while playing: no crash, no call into a dead object afterwards
    QTest::qWait(1000);
}

QTEST_GUILESS_MAIN(TestShutterSound)
#include "tst_shuttersound.moc"

// The compression dialog: what it lists and what OK or Cancel hands back, for a camera that sends
// Motion JPEG and for one that does not.
#include "capture/compressiondialog.h"
#include "engine/compressors.h"
#include "engine/recordingrequest.h"
#include "shell/prompts.h"

#include <QSlider>
#include <QtTest>

using namespace kelumo;

class TestCompressionDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void cleanup() { prompts::answerDialogs<CompressionDialog>(nullptr); }

    void compressionDialog() {
        // Cancel keeps the choice; OK returns what the dialog shows, with Motion JPEG's quality.
        QStringList listed;
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([&](CompressionDialog& d) {
            listed = d.listed();
            d.select(QStringLiteral("raw"));
            return false;
        });
        QVERIFY(!CompressionDialog::choose(defaultCompressor(), false, nullptr));
        QCOMPARE(listed.value(0), QStringLiteral("Motion JPEG"));
        QCOMPARE(listed.value(1), QStringLiteral("未压缩 (I420)"));

        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([](CompressionDialog& d) {
            d.select(QStringLiteral("mjpeg"));
            d.setQuality(55);
            return true;
        });
        auto chosen = CompressionDialog::choose(defaultCompressor(), false, nullptr);
        QVERIFY(chosen);
        QCOMPARE(chosen->key, QStringLiteral("mjpeg"));
        QCOMPARE(chosen->quality, 55);

        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([](CompressionDialog& d) {
            d.select(QStringLiteral("raw"));
            return true;
        });
        chosen = CompressionDialog::choose(*chosen, false, nullptr);
        QVERIFY(chosen);
        QCOMPARE(chosen->key, QStringLiteral("raw"));
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>(nullptr);
    }

    // The camera's own frames are offered only when it sends Motion JPEG, and are what a recorder
    // uses until the user chooses otherwise; their entry has no quality to set.
    void compressionDialogForTheCamera_data() {
        QTest::addColumn<bool>("cameraSendsJpeg");
        QTest::addColumn<QString>("current"); // empty: the recorder's own default
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("quality");
        QTest::addColumn<QString>("kept"); // the choice after OK
        QTest::newRow("Motion JPEG camera, nothing chosen")
            << true << QString() << "mjpeg-camera" << false << "mjpeg-camera";
        // OK on the encoder shown in its place keeps the camera's frames for a later JPEG camera.
        QTest::newRow("raw camera, nothing chosen")
            << false << QString() << "mjpeg" << true << "mjpeg-camera";
        QTest::newRow("Motion JPEG camera, uncompressed chosen") << true << "raw"
                                                                 << "raw" << false << "raw";
        QTest::newRow("Motion JPEG camera, encoder chosen") << true << "mjpeg"
                                                            << "mjpeg" << true << "mjpeg";
    }
    void compressionDialogForTheCamera() {
        QFETCH(bool, cameraSendsJpeg);
        QFETCH(QString, current);
        QFETCH(QString, shown);
        QFETCH(bool, quality);
        QFETCH(QString, kept);
        Compressor start = RecordingRequest().compressor;
        for (const Compressor& c : availableCompressors(true))
            if (c.key == current)
                start = c;
        const QString ownFrames = passThroughCompressor().name;
        QVERIFY(ownFrames.contains(QStringLiteral("不重新编码")));
        QStringList listed;
        QString selected;
        bool qualityOn = false;
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>([&](CompressionDialog& d) {
            listed = d.listed();
            selected = d.selected().key;
            qualityOn = d.findChild<QSlider*>(QStringLiteral("QualitySlider"))->isEnabled();
            d.setQuality(70);
            return true;
        });
        const auto chosen = CompressionDialog::choose(start, cameraSendsJpeg, nullptr);
        kelumo::prompts::answerDialogs<kelumo::CompressionDialog>(nullptr);
        QCOMPARE(selected, shown);
        QCOMPARE(listed.contains(ownFrames), cameraSendsJpeg);
        if (cameraSendsJpeg)
            QCOMPARE(listed.value(0), ownFrames);
        QCOMPARE(qualityOn, quality);
        QVERIFY(chosen);
        QCOMPARE(chosen->key, kept);
        if (quality)
            QCOMPARE(chosen->quality, 70);
    }
};

QTEST_MAIN(TestCompressionDialog)
#include "tst_compressiondialog.moc"

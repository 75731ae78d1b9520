// The failure type of the GStreamer layer: which kind and which user text each domain and code
// give, and what a bus message's failure carries. No display, no camera.
#include "gstreamer/errors.h"
#include "gstreamer/handles.h"

#include <QTest>

using kelumo::gst::Failure;

// Each data row of kindAndText_data feeds one run of kindAndText. The other slots cover the cases
// without a GError: a bus message, Kelumo's own failures, and an EOS message.
class TestGstErrors : public QObject {
    Q_OBJECT
private slots:
    // Runs before any other slot. The error-domain macros and gst_element_factory_make in
    // fromMessage need GStreamer initialised, or there is no fakesink to send the message from.
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Each row pairs a domain and a code with the Kind and user text Failure::fromGError must
    // give. Codes without their own row fall to Kind::Other and the generic device-error text.
    void kindAndText_data() {
        QTest::addColumn<quint32>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<Failure::Kind>("kind");
        QTest::addColumn<QString>("text");
        // The domain macros yield GQuarks, which are 32-bit. Holding them as quint32 fits the
        // column type, and the cast back at the GQuark comparison in kindAndText is lossless.
        const quint32 resource = GST_RESOURCE_ERROR, stream = GST_STREAM_ERROR, core = GST_CORE_ERROR;
        QTest::newRow("not found") << resource << int(GST_RESOURCE_ERROR_NOT_FOUND)
                                   << Failure::Kind::DeviceGone << QStringLiteral("设备已不存在");
        QTest::newRow("busy") << resource << int(GST_RESOURCE_ERROR_BUSY) << Failure::Kind::DeviceBusy
                              << QStringLiteral("设备正被其他程序使用");
        QTest::newRow("open read") << resource << int(GST_RESOURCE_ERROR_OPEN_READ)
                                   << Failure::Kind::CannotOpenDevice << QStringLiteral("无法打开设备");
        QTest::newRow("open read write") << resource << int(GST_RESOURCE_ERROR_OPEN_READ_WRITE)
                                         << Failure::Kind::CannotOpenDevice << QStringLiteral("无法打开设备");
        QTest::newRow("read") << resource << int(GST_RESOURCE_ERROR_READ) << Failure::Kind::CannotReadDevice
                              << QStringLiteral("无法从设备读取画面,设备可能已拔出");
        QTest::newRow("no space") << resource << int(GST_RESOURCE_ERROR_NO_SPACE_LEFT)
                                  << Failure::Kind::DiskFull << QStringLiteral("磁盘已满");
        QTest::newRow("open write") << resource << int(GST_RESOURCE_ERROR_OPEN_WRITE)
                                    << Failure::Kind::CannotWrite << QStringLiteral("无法写入文件");
        QTest::newRow("write") << resource << int(GST_RESOURCE_ERROR_WRITE) << Failure::Kind::CannotWrite
                               << QStringLiteral("无法写入文件");
        QTest::newRow("not authorized")
            << resource << int(GST_RESOURCE_ERROR_NOT_AUTHORIZED) << Failure::Kind::NotAuthorized
            << QStringLiteral("没有使用设备的权限");
        // SEEK is a resource code with no row of its own, so it must take the fallback kind and
        // text.
        QTest::newRow("other resource")
            << resource << int(GST_RESOURCE_ERROR_SEEK) << Failure::Kind::Other << QStringLiteral("设备出错");
        // NOT_IMPLEMENTED, FORMAT and WRONG_TYPE all map to the same kind and text.
        QTest::newRow("not implemented")
            << stream << int(GST_STREAM_ERROR_NOT_IMPLEMENTED) << Failure::Kind::FormatUnsupported
            << QStringLiteral("设备不支持所选的格式");
        QTest::newRow("format") << stream << int(GST_STREAM_ERROR_FORMAT) << Failure::Kind::FormatUnsupported
                                << QStringLiteral("设备不支持所选的格式");
        QTest::newRow("wrong type") << stream << int(GST_STREAM_ERROR_WRONG_TYPE)
                                    << Failure::Kind::FormatUnsupported
                                    << QStringLiteral("设备不支持所选的格式");
        QTest::newRow("codec not found")
            << stream << int(GST_STREAM_ERROR_CODEC_NOT_FOUND) << Failure::Kind::CannotDecode
            << QStringLiteral("无法解码摄像头的画面");
        QTest::newRow("decode") << stream << int(GST_STREAM_ERROR_DECODE) << Failure::Kind::CannotDecode
                                << QStringLiteral("无法解码摄像头的画面");
        QTest::newRow("other stream")
            << stream << int(GST_STREAM_ERROR_FAILED) << Failure::Kind::Other << QStringLiteral("设备出错");
        QTest::newRow("missing plugin")
            << core << int(GST_CORE_ERROR_MISSING_PLUGIN) << Failure::Kind::MissingPlugin
            << QStringLiteral("缺少 GStreamer 组件");
        QTest::newRow("other core") << core << int(GST_CORE_ERROR_NEGOTIATION) << Failure::Kind::Other
                                    << QStringLiteral("设备出错");
        // The same code in another domain means something else.
        QTest::newRow("no space, stream domain") << stream << int(GST_RESOURCE_ERROR_NO_SPACE_LEFT)
                                                 << Failure::Kind::Other << QStringLiteral("设备出错");
        // A domain made from an arbitrary string, paired with NOT_FOUND's number, must still give
        // Other. A match needs both the domain and the code, not the code alone.
        QTest::newRow("foreign domain")
            << quint32(g_quark_from_static_string("elsewhere")) << int(GST_RESOURCE_ERROR_NOT_FOUND)
            << Failure::Kind::Other << QStringLiteral("设备出错");
    }
    void kindAndText() {
        QFETCH(quint32, domain);
        QFETCH(int, code);
        QFETCH(Failure::Kind, kind);
        QFETCH(QString, text);
        // The GError is built with a fixed message. Its words must reach detail unchanged, while
        // userText comes only from the mapping.
        const kelumo::gst::GErr error(g_error_new_literal(domain, code, "GStreamer's own words"));
        const Failure f = Failure::fromGError(error.get());
        QCOMPARE(f.kind, kind);
        QCOMPARE(f.userText, text);
        QCOMPARE(f.domain, GQuark(domain));
        QCOMPARE(f.code, code);
        QCOMPARE(f.detail, QStringLiteral("GStreamer's own words"));
        // isDiskFull must agree with the kind in every row, so it is true only for the no-space
        // resource row.
        QCOMPARE(f.isDiskFull(), kind == Failure::Kind::DiskFull);
    }

    // A null GError must not fail. It gives the fallback kind and text with an empty detail.
    void withoutError() {
        const Failure f = Failure::fromGError(nullptr);
        QCOMPARE(f.kind, Failure::Kind::Other);
        QCOMPARE(f.userText, QStringLiteral("设备出错"));
        QVERIFY(f.detail.isEmpty());
    }

    // A bus message is read once: kind, texts, source and debug details all come from it.
    void fromMessage_data() {
        QTest::addColumn<bool>("warning");
        QTest::newRow("error") << false;
        QTest::newRow("warning") << true;
    }
    // An error message and a warning message built from the same GError must give the same
    // Failure. The GError's text goes to detail, the debug string to debug, and the sending
    // element's name to source.
    void fromMessage() {
        QFETCH(bool, warning);
        // The sink is named "the-file" so that source can be checked. The QVERIFY stops the test
        // if fakesink cannot be made.
        const auto sink = kelumo::gst::Element::sink(gst_element_factory_make("fakesink", "the-file"));
        QVERIFY(sink);
        const kelumo::gst::GErr error(g_error_new_literal(
            GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, "No space left on device"));
        GstMessage* raw =
            warning ? gst_message_new_warning(GST_OBJECT(sink.get()), error.get(), "written 12 bytes of 4096")
                    : gst_message_new_error(GST_OBJECT(sink.get()), error.get(), "written 12 bytes of 4096");
        // After this line only message is used; raw is not touched again.
        const auto message = kelumo::gst::Message::adopt(raw);
        const Failure f = Failure::fromMessage(message.get());
        QVERIFY(f.isDiskFull());
        QCOMPARE(f.userText, QStringLiteral("磁盘已满"));
        QCOMPARE(f.detail, QStringLiteral("No space left on device"));
        QCOMPARE(f.debug, QStringLiteral("written 12 bytes of 4096"));
        QCOMPARE(f.source, QStringLiteral("the-file"));
    }

    // Kelumo's own failures carry the caller's words, or their kind's; a success is none at all.
    void ownFailures() {
        // When user words are given they become userText. describe() joins them with the detail in
        // parentheses, as the comparison shows.
        const Failure given =
            Failure::own(Failure::Kind::FileInUse, QStringLiteral("另一个程序正在写入 a.avi"),
                         QStringLiteral("a.avi is locked by another process"));
        QCOMPARE(given.userText, QStringLiteral("另一个程序正在写入 a.avi"));
        QCOMPARE(given.describe(),
                 QStringLiteral("另一个程序正在写入 a.avi (a.avi is locked by another process)"));
        QVERIFY(!given.isNone());
        // With empty user words, userText falls back to the kind's own text; for NoCamera that is
        // the text compared below.
        const Failure bare = Failure::own(Failure::Kind::NoCamera, {}, QStringLiteral("no camera found"));
        QCOMPARE(bare.userText, QStringLiteral("没有找到摄像头"));
        QVERIFY(!bare.isDiskFull());
        QVERIFY(Failure().isNone());
        QVERIFY(!Failure::fromGError(nullptr).isNone()); // an error without words is still an error
    }

    // EOS carries no error and was made without a source object. The result is Other with empty
    // detail and source.
    void fromOtherMessage() {
        const auto message = kelumo::gst::Message::adopt(gst_message_new_eos(nullptr));
        const Failure f = Failure::fromMessage(message.get());
        QCOMPARE(f.kind, Failure::Kind::Other);
        QVERIFY(f.detail.isEmpty());
        QVERIFY(f.source.isEmpty());
    }
};

// The test needs only a QCoreApplication, no window system.
QTEST_GUILESS_MAIN(TestGstErrors)
#include "tst_gsterrors.moc"

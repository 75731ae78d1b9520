// The test camera plugin that every camera test stands on: its devices, formats, moving picture,
// picture controls and simulated unplugging; the format listings it replays and their reader.
#include <QtTest>

#include "testcam/listing.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/colorbalance.h>

#include <list>
#include <memory>

namespace {

// Deleter for GstPtr: it drops the one reference the pointer holds, so a GstPtr must own a
// reference of its own.
struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T> using GstPtr = std::unique_ptr<T, GstUnref>;

// Deleter for SamplePtr: it drops the sample's reference, and with it the sample's buffer and
// caps.
struct SampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

// Sets an environment variable (none when the name is empty) for the lifetime of the guard.
class EnvGuard {
public:
    // With an empty name nothing is set. On destruction the variable is unset, not restored, so
    // any value of that name that existed before the guard is gone afterwards.
    EnvGuard(const QByteArray& name, const QByteArray& value) : m_name(name) {
        if (!m_name.isEmpty())
            qputenv(m_name.constData(), value);
    }
    ~EnvGuard() {
        if (!m_name.isEmpty())
            qunsetenv(m_name.constData());
    }

private:
    QByteArray m_name;
};

// Each device becomes "class | display name". When properties names a property, " | " and that
// property's string value are appended. Devices keep the order in which the monitor returns them.
QStringList listDevices(const char* properties = nullptr) {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    QStringList found;
    // The list holds one reference per device, and g_list_free_full releases them all together.
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item; item = item->next) {
        gchar* deviceClass = gst_device_get_device_class(GST_DEVICE(item->data));
        gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
        found << QString::fromUtf8(deviceClass) + " | " + QString::fromUtf8(name);
        if (properties) {
            GstStructure* props = gst_device_get_properties(GST_DEVICE(item->data));
            found.last() += QStringLiteral(" | ") + gst_structure_get_string(props, properties);
            gst_structure_free(props);
        }
        g_free(deviceClass);
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return found;
}

// Takes a reference of its own to the video source at index before the list and its references are
// freed. Returns null when there are no more than index video sources.
GstPtr<GstDevice> findCamera(guint index = 0) {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    GList* wanted = g_list_nth(devices, index);
    GstPtr<GstDevice> camera(wanted ? GST_DEVICE(gst_object_ref(wanted->data)) : nullptr);
    g_list_free_full(devices, gst_object_unref);
    return camera;
}

GstPtr<GstElement> makeCamera(guint index = 0) {
    GstPtr<GstDevice> device = findCamera(index);
    if (!device)
        return nullptr;
    // ref_sink turns the new element's floating reference into one that the GstPtr owns.
    return GstPtr<GstElement>(
        GST_ELEMENT(gst_object_ref_sink(gst_device_create_element(device.get(), nullptr))));
}

// Returns -1 when the buffer cannot be mapped. The frame is taken as YUY2 (Y U Y V), where luma
// sits at every even byte, so a 320x240 frame of 153600 bytes sums 76800 values and divides the
// sum by 76800.
double meanLuma(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return -1;
    double sum = 0;
    for (gsize i = 0; i < map.size; i += 2) // YUY2: every other byte is a luma sample
        sum += map.data[i];
    gst_buffer_unmap(buffer, &map);
    return sum / double(map.size / 2);
}

// A deep copy of the mapped data, so it stays valid after the unmap. It is empty when mapping
// fails.
QByteArray bytes(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    QByteArray copy(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    return copy;
}

// camera ! capsfilter [! decoder] ! appsink, the way the capture layer puts a chosen format after
// the camera.
class Rig {
public:
    Rig(GstPtr<GstElement> camera, const char* caps, const char* decoder = nullptr)
        : m_camera(std::move(camera)), m_pipeline(gst_pipeline_new(nullptr)) {
        m_filter = gst_element_factory_make("capsfilter", nullptr);
        m_sink = gst_element_factory_make("appsink", nullptr);
        // The sink keeps only the newest frame and does not wait for the clock, so pull returns
        // the latest frame as soon as one exists.
        g_object_set(m_sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
        setCaps(caps);
        // Once added, the filter and the sink are owned by the bin. The camera is held by the bin
        // and also by m_camera.
        gst_bin_add_many(GST_BIN(m_pipeline.get()), m_camera.get(), m_filter, m_sink, nullptr);
        // With a decoder the chain is camera, filter, decoder, sink; the decoder turns the
        // filtered format into raw frames before the sink.
        if (decoder) {
            GstElement* decode = gst_element_factory_make(decoder, nullptr);
            gst_bin_add(GST_BIN(m_pipeline.get()), decode);
            gst_element_link_many(m_camera.get(), m_filter, decode, m_sink, nullptr);
        } else {
            gst_element_link_many(m_camera.get(), m_filter, m_sink, nullptr);
        }
    }
    // The pipeline goes to NULL, which releases the device, before the member destructors drop the
    // pipeline's and the camera's references.
    ~Rig() { gst_element_set_state(m_pipeline.get(), GST_STATE_NULL); }

    // The capsfilter keeps a reference of its own, so the parsed caps are released here. "ANY"
    // leaves the choice of format to the camera.
    void setCaps(const char* caps) {
        GstCaps* parsed = gst_caps_from_string(caps);
        g_object_set(m_filter, "caps", parsed, nullptr);
        gst_caps_unref(parsed);
    }
    // Only an outright failure counts. An asynchronous change is taken as success, and the frames
    // are then awaited in pull.
    bool play() {
        return gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    // The state to drop to, NULL or READY; the next play starts again from there.
    void stop(GstState to) { gst_element_set_state(m_pipeline.get(), to); }
    SamplePtr pull() {
        // Waits up to 10 seconds for a frame and gives null when none arrives or the stream has
        // ended.
        return SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 10 * GST_SECOND));
    }
    // A frame produced after this call: the one waiting in the sink may predate a change.
    SamplePtr pullFresh() {
        // With one buffer kept in the sink, the two pulls thrown away use up a frame that may be
        // old and the next one, so the third was made after the change.
        pull();
        pull();
        return pull();
    }
    GstElement* camera() const { return m_camera.get(); }
    GstElement* pipeline() const { return m_pipeline.get(); }

private:
    // Declared before m_pipeline, so it is destroyed after it: the pipeline drops its hold on the
    // camera first, then this reference goes.
    GstPtr<GstElement> m_camera;
    GstPtr<GstElement> m_pipeline;
    // Borrowed pointers; the pipeline owns these elements.
    GstElement* m_filter;
    GstElement* m_sink;
};

// Gives the media type, the size and the whole-number frame rate num/den. For example 30000/1001
// prints "@29" and 15/2 prints "@7". den starts at 1, so caps without a framerate print "@0".
QString describe(GstSample* sample) {
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0, num = 0, den = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "framerate", &num, &den);
    return QStringLiteral("%1 %2x%3@%4").arg(gst_structure_get_name(s)).arg(width).arg(height).arg(num / den);
}

} // namespace

class TestCam : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void devices_data();
    void devices();
    void secondCameraHasItsOwnPicture();
    void listing_data();
    void listing();
    void listingErrors_data();
    void listingErrors();
    void replayedListing_data();
    void replayedListing();
    void unreadableListing();
    void deviceDescription();
    void frames_data();
    void frames();
    void formatSwitch();
    void colourBalance();
    void failAfter();
};

// A GST_PLUGIN_PATH that is already set is kept; otherwise the build's test camera folder is used.
// It has to be set before gst_init, which reads it.
void TestCam::initTestCase() {
    if (qEnvironmentVariableIsEmpty("GST_PLUGIN_PATH"))
        qputenv("GST_PLUGIN_PATH", KELUMO_TESTCAM_DIR);
    gst_init(nullptr, nullptr);
    // The lookup gives null when the plugin was not found. The feature it returns is a reference,
    // dropped right after the check.
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "kelumotestcamsrc");
    QVERIFY2(feature, "the test camera plugin is not on GST_PLUGIN_PATH");
    gst_object_unref(feature);
}

void TestCam::devices_data() {
    // Each variable is set only for its own row. The expected lines follow the monitor's order,
    // each camera before its microphone.
    QTest::addColumn<QByteArrayList>("variables"); // NAME=value
    QTest::addColumn<QStringList>("expected");     // class | name | device.path
    const QString camera = "Video/Source | Kelumo Test Camera | /dev/kelumo-test0";
    const QString mic = "Audio/Source | Kelumo Test Microphone | kelumo-test-mic0";
    const QString camera2 = "Video/Source | Kelumo Test Camera 2 | /dev/kelumo-test1";
    const QString mic2 = "Audio/Source | Kelumo Test Microphone 2 | kelumo-test-mic1";
    QTest::newRow("camera and microphone, no real device") << QByteArrayList() << QStringList{camera, mic};
    QTest::newRow("no microphone") << QByteArrayList{"KELUMO_TESTCAM_NO_MIC=1"} << QStringList{camera};
    QTest::newRow("no device at all") << QByteArrayList{"KELUMO_TESTCAM_ABSENT=1"} << QStringList{};
    QTest::newRow("two cameras, each with its microphone")
        << QByteArrayList{"KELUMO_TESTCAM_COUNT=2"} << QStringList{camera, mic, camera2, mic2};
    QTest::newRow("the second unplugged")
        << QByteArrayList{"KELUMO_TESTCAM_COUNT=2", "KELUMO_TESTCAM_UNPLUGGED=2"} << QStringList{camera, mic};
    QTest::newRow("the first unplugged")
        << QByteArrayList{"KELUMO_TESTCAM_COUNT=2", "KELUMO_TESTCAM_UNPLUGGED=1"}
        << QStringList{camera2, mic2};
}

void TestCam::devices() {
    QFETCH(QByteArrayList, variables);
    QFETCH(QStringList, expected);
    // A list rather than a vector, because growing must not relocate the guards: a relocated
    // guard's old copy would unset its variable too early.
    std::list<EnvGuard> env;
    for (const QByteArray& v : variables)
        env.emplace_back(v.left(v.indexOf('=')), v.mid(v.indexOf('=') + 1));
    QCOMPARE(listDevices("device.path"), expected);
}

void TestCam::secondCameraHasItsOwnPicture() {
    EnvGuard env("KELUMO_TESTCAM_COUNT", "2");
    double luma[2];
    for (guint i = 0; i < 2; ++i) {
        // Each camera gets its own Rig in turn, and that Rig is torn down before the next camera
        // opens.
        Rig rig(makeCamera(i), "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
        QVERIFY(rig.play());
        SamplePtr sample = rig.pull();
        QVERIFY(sample);
        luma[i] = meanLuma(sample.get());
    }
    // The two pictures' mean luma, on a 0 to 255 scale, must differ by more than 30.
    QVERIFY2(qAbs(luma[0] - luma[1]) > 30, qPrintable(QString("mean %1 and %2").arg(luma[0]).arg(luma[1])));
}

void TestCam::listing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("caps");
    // Each row pairs a format listing with the caps it must parse to, in the listing's order. An
    // interval of 7.5 fps becomes the exact fraction 15/2.
    QTest::newRow("newer layout, discrete sizes and rates, 7.5 fps as 15/2")
        << QByteArray("ioctl: VIDIOC_ENUM_FMT\n\tType: Video Capture\n\n"
                      "\t[0]: 'YUYV' (YUYV 4:2:2)\n"
                      "\t\tSize: Discrete 640x480\n"
                      "\t\t\tInterval: Discrete 0.033s (30.000 fps)\n"
                      "\t\t\tInterval: Discrete 0.133s (7.500 fps)\n"
                      "\t[1]: 'MJPG' (Motion-JPEG, compressed)\n"
                      "\t\tSize: Discrete 1280x720\n"
                      "\t\t\tInterval: Discrete 0.033s (30.000 fps)\n")
        << QByteArray("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1; "
                      "video/x-raw,format=YUY2,width=640,height=480,framerate=15/2; "
                      "image/jpeg,width=1280,height=720,framerate=30/1");
    QTest::newRow("older layout, a one-rate stepwise interval")
        << QByteArray("ioctl: VIDIOC_ENUM_FMT\n"
                      "\tIndex       : 0\n\tType        : Video Capture\n"
                      "\tPixel Format: 'MJPG' (compressed)\n\tName        : Motion-JPEG\n"
                      "\t\tSize: Discrete 1280x720\n"
                      "\t\t\tInterval: Stepwise 0.033s - 0.033s with step 0.000s (30.000-30.000 fps)\n\n"
                      "\tIndex       : 1\n\tType        : Video Capture\n"
                      "\tPixel Format: 'YUYV'\n\tName        : YUYV 4:2:2\n"
                      "\t\tSize: Stepwise 16x16 - 1920x1080 with step 8/8\n"
                      "\t\t\tInterval: Stepwise 0.033s - 1.000s with step 0.000s (1.000-30.000 fps)\n")
        << QByteArray("image/jpeg,width=1280,height=720,framerate=30/1; "
                      "video/x-raw,format=YUY2,width=[16,1920,8],height=[16,1080,8],framerate=[1/1,30/1]");
    // Without fps figures the rates come from the intervals: 0.033 s to 0.200 s gives 30 down to 5
    // fps, and 0.067 s gives 15/1.
    QTest::newRow("continuous, no step and no figures: rates from the intervals")
        << QByteArray("[0]: 'NV12' (Y/CbCr 4:2:0)\n"
                      "Size: Continuous 160x120 - 640x480\n"
                      "Interval: Continuous 0.033s - 0.200s\n"
                      "Size: Discrete 320x240\n"
                      "Interval: Discrete 0.067s\n")
        << QByteArray("video/x-raw,format=NV12,width=[160,640],height=[120,480],framerate=[5/1,30/1]; "
                      "video/x-raw,format=NV12,width=320,height=240,framerate=15/1");
    QTest::newRow("fractional rates exactly")
        << QByteArray("[0]: 'MJPG' (Motion-JPEG, compressed)\n\tSize: Discrete 1920x1080\n"
                      "\t\tInterval: Discrete 0.033s (29.970 fps)\n"
                      "\t\tInterval: Discrete 0.036s (27.500 fps)\n"
                      "\t\tInterval: Discrete 0.042s (23.976 fps)\n")
        << QByteArray("image/jpeg,width=1920,height=1080,framerate=30000/1001; "
                      "image/jpeg,width=1920,height=1080,framerate=55/2; "
                      "image/jpeg,width=1920,height=1080,framerate=24000/1001");
    // A fourcc that GStreamer has no name for is left out along with its sizes. A size with no
    // interval gives caps without a framerate.
    QTest::newRow("H.264 kept, a fourcc GStreamer cannot name left out, CR LF, a size without rate")
        << QByteArray("\t[0]: 'S910' (GSPCA SN9C10X)\r\n\t\tSize: Discrete 352x288\r\n"
                      "\t\t\tInterval: Discrete 0.033s (30.000 fps)\r\n"
                      "\t[1]: 'H264' (H.264, compressed)\r\n\t\tSize: Discrete 1920x1080\r\n"
                      "\t\t\tInterval: Discrete 0.033s (30.000 fps)\r\n"
                      "\t[2]: 'UYVY' (UYVY 4:2:2)\r\n\t\tSize: Discrete 640x480\r\n")
        << QByteArray("video/x-h264,stream-format=byte-stream,alignment=au,width=1920,height=1080,"
                      "framerate=30/1; video/x-raw,format=UYVY,width=640,height=480");
    // A header with no formats parses to empty caps, not to an error.
    QTest::newRow("nothing listed") << QByteArray("ioctl: VIDIOC_ENUM_FMT\n") << QByteArray("EMPTY");
}

void TestCam::listing() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, caps);
    gchar* error = nullptr;
    // On failure the parser returns null and sets error, which QVERIFY2 then shows.
    GstCaps* parsed = kelumo_listing_parse(text.constData(), &error);
    QVERIFY2(parsed, error);
    GstCaps* expected = gst_caps_from_string(caps.constData());
    QVERIFY(expected);
    gchar *got = gst_caps_to_string(parsed), *want = gst_caps_to_string(expected);
    const QByteArray gotText(got), wantText(want);
    g_free(got);
    g_free(want);
    gst_caps_unref(parsed);
    gst_caps_unref(expected);
    QCOMPARE(gotText, wantText); // the order of the listing is kept too
}

void TestCam::listingErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // Each message gives the line's number, counted from 1, and the offending line with its
    // leading tabs removed.
    QTest::newRow("a mistyped size")
        << QByteArray("[0]: 'YUYV' (YUYV 4:2:2)\n\tSize: Discrete 640by480\n")
        << R"x(line 2: not a line of a format listing: "Size: Discrete 640by480")x";
    QTest::newRow("the shell's prompt copied along")
        << QByteArray("$ v4l2-ctl --list-formats-ext\nioctl: VIDIOC_ENUM_FMT\n")
        << R"x(line 1: not a line of a format listing: "$ v4l2-ctl --list-formats-ext")x";
    QTest::newRow("a size before any format")
        << QByteArray("ioctl: VIDIOC_ENUM_FMT\n\t\tSize: Discrete 640x480\n")
        << R"x(line 2: a size before any pixel format: "Size: Discrete 640x480")x";
    QTest::newRow("an interval before any size")
        << QByteArray("[0]: 'MJPG'\n\t\tInterval: Discrete 0.033s (30.000 fps)\n")
        << R"x(line 2: an interval before any size: "Interval: Discrete 0.033s (30.000 fps)")x";
    QTest::newRow("an empty size") << QByteArray("[0]: 'MJPG'\nSize: Discrete 0x480\n")
                                   << R"x(line 2: not a size a camera can send: "Size: Discrete 0x480")x";
    QTest::newRow("no frames per second")
        << QByteArray("[0]: 'MJPG'\nSize: Discrete 640x480\nInterval: Discrete 0.000s (0.000 fps)\n")
        << R"x(line 3: not an interval a camera can use: "Interval: Discrete 0.000s (0.000 fps)")x";
    // The fps range is written high to low, which the parser rejects as a backward range.
    QTest::newRow("a rate range upside down")
        << QByteArray("[0]: 'MJPG'\nSize: Discrete 640x480\n"
                      "Interval: Stepwise 0.033s - 1.000s with step 0.000s (30.000-1.000 fps)\n")
        << R"x(line 3: the interval's range runs backwards: )x"
           R"x("Interval: Stepwise 0.033s - 1.000s with step 0.000s (30.000-1.000 fps)")x";
}

void TestCam::listingErrors() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    gchar* error = nullptr;
    GstCaps* parsed = kelumo_listing_parse(text.constData(), &error);
    // The error is read and freed before any check, so a failing check does not skip the clean-up.
    const QString got = QString::fromUtf8(error);
    g_free(error);
    if (parsed)
        gst_caps_unref(parsed);
    QVERIFY(!parsed);
    QCOMPARE(got, message);
}

// Exactly the listed formats, at their rates: the device's caps are the listing's, and frames are
// stamped at the listed rate, also for H.264 (made by x264enc) and a raw layout other than YUY2.
void TestCam::replayedListing_data() {
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<QByteArray>("decoder");
    QTest::addColumn<QString>("produced");
    QTest::addColumn<int>("fpsNum");
    QTest::addColumn<int>("fpsDen");
    // produced is the whole-number rate that describe prints, while fpsNum and fpsDen give the
    // exact rate the timestamps must follow.
    QTest::newRow("raw at 7.5") << "wide-169.txt"
                                << QByteArray("video/x-raw,format=YUY2,width=1280,height=720,framerate=15/2")
                                << QByteArray() << "video/x-raw 1280x720@7" << 15 << 2;
    QTest::newRow("Motion JPEG at 27.5")
        << "wide-169.txt" << QByteArray("image/jpeg,width=640,height=360,framerate=55/2") << QByteArray()
        << "image/jpeg 640x360@27" << 55 << 2;
    QTest::newRow("Motion JPEG at 29.97")
        << "mjpeg-only.txt" << QByteArray("image/jpeg,width=1920,height=1080,framerate=30000/1001")
        << QByteArray("jpegdec") << "video/x-raw 1920x1080@29" << 30000 << 1001;
    QTest::newRow("H.264, decoded") << "c920-like.txt"
                                    << QByteArray("video/x-h264,width=640,height=480,framerate=15/1")
                                    << QByteArray("avdec_h264") << "video/x-raw 640x480@15" << 15 << 1;
    QTest::newRow("NV12 from a stepwise range")
        << "older-stepwise.txt" << QByteArray("video/x-raw,format=NV12,width=800,height=600,framerate=10/1")
        << QByteArray() << "video/x-raw 800x600@10" << 10 << 1;
}

void TestCam::replayedListing() {
    QFETCH(QString, listing);
    QFETCH(QByteArray, caps);
    QFETCH(QByteArray, decoder);
    QFETCH(QString, produced);
    QFETCH(int, fpsNum);
    QFETCH(int, fpsDen);
    // The listings are read from the tests/data folder of the source tree.
    const QByteArray path = (QStringLiteral(KELUMO_SOURCE_DIR "/tests/data/") + listing).toUtf8();
    // With this variable set, the test camera offers the formats of the given listing file.
    EnvGuard env("KELUMO_TESTCAM_FORMATS", path);

    GstPtr<GstDevice> device = findCamera();
    QVERIFY(device);
    // The same file loaded directly must give caps strictly equal to those the device offers.
    // listed is null when loading fails, and the test then fails.
    GstCaps* listed = kelumo_listing_load(path.constData(), nullptr);
    GstCaps* offered = gst_device_get_caps(device.get());
    const bool same = listed && gst_caps_is_strictly_equal(listed, offered);
    gst_caps_unref(offered);
    if (listed)
        gst_caps_unref(listed);
    QVERIFY(same);

    Rig rig(makeCamera(), caps.constData(), decoder.isEmpty() ? nullptr : decoder.constData());
    QVERIFY(rig.play());
    SamplePtr first = rig.pull();
    // Two frames are needed to measure how far apart their timestamps are.
    SamplePtr second = rig.pull();
    QVERIFY(first && second);
    QCOMPARE(describe(second.get()), produced);
    const GstClockTime step = GST_BUFFER_PTS(gst_sample_get_buffer(second.get())) -
                              GST_BUFFER_PTS(gst_sample_get_buffer(first.get()));
    // One frame apart, or a whole number of frames when the sink dropped some.
    const GstClockTime frame = gst_util_uint64_scale(GST_SECOND, fpsDen, fpsNum);
    // The gap is rounded to the nearest whole number of frames and may differ from that multiple
    // by at most 1 ns, which covers the rounding of each timestamp.
    QVERIFY2(step > 0 && qAbs(qint64(step) - qint64(frame) * qRound(double(step) / frame)) <= 1,
             qPrintable(QString("%1 ns apart, frames of %2 ns").arg(step).arg(frame)));
}

// A listing that cannot be read: the camera is still listed, and opening it fails with an error
// that names the file and the line.
void TestCam::unreadableListing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("cam.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The interval is written as a fraction, which the listing reader does not accept.
    file.write("[0]: 'YUYV' (YUYV 4:2:2)\n\tSize: Discrete 640x480\n\t\tInterval: Discrete 1/30\n");
    file.close();
    EnvGuard env("KELUMO_TESTCAM_FORMATS", path.toUtf8());

    // An unreadable listing does not hide the camera: exactly one test camera is still listed.
    QCOMPARE(listDevices().filter("Kelumo Test Camera").size(), 1);
    Rig rig(makeCamera(), "ANY");
    // The fault appears only when the pipeline plays. Its error is then taken from the bus,
    // waiting up to 5 seconds.
    QVERIFY(!rig.play());
    GstPtr<GstBus> bus(gst_element_get_bus(rig.pipeline()));
    GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GST_MESSAGE_ERROR);
    QVERIFY(message);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    gst_message_unref(message);
    // The message has the form "path, line N: reason" followed by the quoted line.
    QCOMPARE(text, path + R"x(, line 3: not a line of a format listing: "Interval: Discrete 1/30")x");
}

void TestCam::deviceDescription() {
    GstPtr<GstDevice> device = findCamera();
    QVERIFY(device);
    GstCaps* caps = gst_device_get_caps(device.get());
    // The default device offers 16 caps structures, including the two checked below.
    QCOMPARE(gst_caps_get_size(caps), 16u);
    for (const char* wanted : {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
                               "image/jpeg,width=1920,height=1080,framerate=15/1"}) {
        GstCaps* one = gst_caps_from_string(wanted);
        QVERIFY2(gst_caps_is_subset(one, caps), wanted);
        gst_caps_unref(one);
    }
    gst_caps_unref(caps);

    GstStructure* props = gst_device_get_properties(device.get());
    // The properties mark the device as this plugin's own.
    QCOMPARE(gst_structure_get_string(props, "device.api"), "kelumotest");
    QVERIFY(gst_structure_get_string(props, "device.path"));
    gst_structure_free(props);

    // Real devices stay out of every device monitor's list.
    GstPtr<GstDeviceProvider> provider(
        gst_device_provider_factory_get_by_name("kelumotestcamdeviceprovider"));
    QVERIFY(provider);
    gchar** hidden = gst_device_provider_get_hidden_providers(provider.get());
    QVERIFY(hidden && g_strv_contains(hidden, "v4l2deviceprovider") &&
            g_strv_contains(hidden, "pulsedeviceprovider"));
    g_strfreev(hidden);
}

void TestCam::frames_data() {
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<QByteArray>("decoder");
    QTest::addColumn<QString>("produced");
    QTest::newRow("raw 640x480 at 30")
        << QByteArray("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1") << QByteArray()
        << "video/x-raw 640x480@30";
    QTest::newRow("JPEG 1280x720 at 30, decoded")
        << QByteArray("image/jpeg,width=1280,height=720,framerate=30/1") << QByteArray("jpegdec")
        << "video/x-raw 1280x720@30";
    QTest::newRow("JPEG 320x240 at 15") << QByteArray("image/jpeg,width=320,height=240,framerate=15/1")
                                        << QByteArray() << "image/jpeg 320x240@15";
    // With "ANY" the camera picks its own format, which must be raw 640x480 at 30.
    QTest::newRow("any format: raw 640x480 at 30")
        << QByteArray("ANY") << QByteArray() << "video/x-raw 640x480@30";
}

void TestCam::frames() {
    QFETCH(QByteArray, caps);
    QFETCH(QByteArray, decoder);
    QFETCH(QString, produced);
    Rig rig(makeCamera(), caps.constData(), decoder.isEmpty() ? nullptr : decoder.constData());
    QVERIFY(rig.play());
    SamplePtr first = rig.pull();
    QVERIFY(first);
    QCOMPARE(describe(first.get()), produced);
    SamplePtr second = rig.pull();
    QVERIFY(second);
    // Two consecutive frames must differ in their bytes, which shows the picture moves.
    QVERIFY2(bytes(first.get()) != bytes(second.get()), "the picture does not move");
}

// The capture layer changes format by stopping to NULL or READY, changing its capsfilter and
// playing again, on the same camera element.
void TestCam::formatSwitch() {
    Rig rig(makeCamera(), "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
    // Both stop states are covered, NULL first and then READY twice, switching between raw and
    // JPEG each time.
    const struct {
        GstState stopTo;
        const char* caps;
        const char* produced;
    } steps[] = {
        {GST_STATE_NULL, "image/jpeg,width=1280,height=720,framerate=30/1", "image/jpeg 1280x720@30"},
        {GST_STATE_READY, "video/x-raw,format=YUY2,width=1920,height=1080,framerate=15/1",
         "video/x-raw 1920x1080@15"},
        {GST_STATE_READY, "image/jpeg,width=640,height=480,framerate=15/1", "image/jpeg 640x480@15"},
    };
    QVERIFY(rig.play());
    // One frame is taken in the starting format before any switch.
    QVERIFY(rig.pull());
    for (const auto& step : steps) {
        rig.stop(step.stopTo);
        rig.setCaps(step.caps);
        QVERIFY(rig.play());
        SamplePtr sample = rig.pull();
        QVERIFY2(sample, step.caps);
        QCOMPARE(describe(sample.get()), QString(step.produced));
    }
}

void TestCam::colourBalance() {
    Rig rig(makeCamera(), "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
    QVERIFY(GST_IS_COLOR_BALANCE(rig.camera()));
    GstColorBalance* balance = GST_COLOR_BALANCE(rig.camera());
    GstColorBalanceChannel* brightness = nullptr;
    QStringList labels;
    // The camera element itself provides the colour balance. The channel list belongs to the
    // element and is not freed here.
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        labels << channel->label;
        if (labels.last() == "BRIGHTNESS")
            brightness = channel;
    }
    // Sorted, since only which channels exist is checked, not their order.
    labels.sort();
    QCOMPARE(labels, (QStringList{"BRIGHTNESS", "CONTRAST", "HUE", "SATURATION"}));

    QVERIFY(rig.play());
    SamplePtr before = rig.pullFresh();
    QVERIFY(before);
    const double normal = meanLuma(before.get());

    // Half the maximum brightness must read back as exactly the value set and must raise the mean
    // luma by more than 20.
    gst_color_balance_set_value(balance, brightness, brightness->max_value / 2);
    QCOMPARE(gst_color_balance_get_value(balance, brightness), brightness->max_value / 2);
    SamplePtr brighter = rig.pullFresh();
    QVERIFY(brighter);
    QVERIFY2(meanLuma(brighter.get()) > normal + 20,
             qPrintable(QString("mean %1 -> %2").arg(normal).arg(meanLuma(brighter.get()))));

    // 0 is taken as the normal brightness: the mean luma must come back to within 2 of the first
    // measurement.
    gst_color_balance_set_value(balance, brightness, 0);
    SamplePtr restored = rig.pullFresh();
    QVERIFY(restored);
    QVERIFY(qAbs(meanLuma(restored.get()) - normal) < 2);
}

void TestCam::failAfter() {
    const guint frames = 5;
    GstPtr<GstElement> camera;
    {
        // The variable exists only while the element is made, so the limit must be taken at
        // creation; it is gone by the time the pipeline plays.
        EnvGuard env("KELUMO_TESTCAM_FAIL_AFTER", QByteArray::number(frames));
        camera = makeCamera();
    }
    QVERIFY(camera);
    GstPad* pad = gst_element_get_static_pad(camera.get(), "src");
    guint passed = 0;
    // A buffer probe on the camera's src pad counts every frame that leaves it. The count is
    // atomic because the probe runs on the streaming thread while the test thread reads it.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer counter) {
            g_atomic_int_inc(static_cast<guint*>(counter));
            return GST_PAD_PROBE_OK;
        },
        &passed, nullptr);
    // The probe stays on the pad after this reference to the pad is dropped.
    gst_object_unref(pad);

    Rig rig(std::move(camera), "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
    QVERIFY(rig.play());
    GstPtr<GstBus> bus(gst_element_get_bus(rig.pipeline()));
    // Waits up to 20 seconds for the error that follows the last allowed frame.
    GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), 20 * GST_SECOND, GST_MESSAGE_ERROR);
    QVERIFY2(message, "no error after the frames ran out");
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const bool fromCamera = GST_MESSAGE_SRC(message) == GST_OBJECT(rig.camera());
    // Unplugging is reported as a resource read error, and it must come from the camera element
    // itself.
    const bool unplugged = g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ);
    g_error_free(error);
    gst_message_unref(message);
    QVERIFY(fromCamera);
    QVERIFY(unplugged);
    // Exactly the allowed five frames left the camera before the error.
    QCOMPARE(g_atomic_int_get(&passed), frames);

    // An unplugged camera does not come back by itself.
    rig.stop(GST_STATE_NULL);
    // After going back to NULL, the camera must refuse to play again.
    QVERIFY(!rig.play());
}

// The test needs no GUI application; GStreamer is set up in initTestCase.
QTEST_GUILESS_MAIN(TestCam)
#include "tst_testcam.moc"

// The test camera plugin that every camera test stands on: its devices, formats, moving picture,
// picture controls and simulated unplugging.
#include <QtTest>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/colorbalance.h>

#include <memory>

namespace {

struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T> using GstPtr = std::unique_ptr<T, GstUnref>;

struct SampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

// Sets an environment variable (none when the name is empty) for the lifetime of the guard.
class EnvGuard {
public:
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

QStringList listDevices() {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    QStringList found;
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item; item = item->next) {
        gchar* deviceClass = gst_device_get_device_class(GST_DEVICE(item->data));
        gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
        found << QString::fromUtf8(deviceClass) + " | " + QString::fromUtf8(name);
        g_free(deviceClass);
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return found;
}

GstPtr<GstDevice> findCamera() {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    GstPtr<GstDevice> camera(devices ? GST_DEVICE(gst_object_ref(devices->data)) : nullptr);
    g_list_free_full(devices, gst_object_unref);
    return camera;
}

GstPtr<GstElement> makeCamera() {
    GstPtr<GstDevice> device = findCamera();
    if (!device)
        return nullptr;
    return GstPtr<GstElement>(
        GST_ELEMENT(gst_object_ref_sink(gst_device_create_element(device.get(), nullptr))));
}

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

QByteArray bytes(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    QByteArray copy(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    return copy;
}

// camera ! capsfilter [! jpegdec] ! appsink, the way the capture layer puts a chosen format after
// the camera.
class Rig {
public:
    Rig(GstPtr<GstElement> camera, const char* caps, bool decode = false)
        : m_camera(std::move(camera)), m_pipeline(gst_pipeline_new(nullptr)) {
        m_filter = gst_element_factory_make("capsfilter", nullptr);
        m_sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(m_sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
        setCaps(caps);
        gst_bin_add_many(GST_BIN(m_pipeline.get()), m_camera.get(), m_filter, m_sink, nullptr);
        if (decode) {
            GstElement* decoder = gst_element_factory_make("jpegdec", nullptr);
            gst_bin_add(GST_BIN(m_pipeline.get()), decoder);
            gst_element_link_many(m_camera.get(), m_filter, decoder, m_sink, nullptr);
        } else {
            gst_element_link_many(m_camera.get(), m_filter, m_sink, nullptr);
        }
    }
    ~Rig() { gst_element_set_state(m_pipeline.get(), GST_STATE_NULL); }

    void setCaps(const char* caps) {
        GstCaps* parsed = gst_caps_from_string(caps);
        g_object_set(m_filter, "caps", parsed, nullptr);
        gst_caps_unref(parsed);
    }
    bool play() {
        return gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    void stop(GstState to) { gst_element_set_state(m_pipeline.get(), to); }
    SamplePtr pull() {
        return SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 10 * GST_SECOND));
    }
    // A frame produced after this call: the one waiting in the sink may predate a change.
    SamplePtr pullFresh() {
        pull();
        pull();
        return pull();
    }
    GstElement* camera() const { return m_camera.get(); }
    GstElement* pipeline() const { return m_pipeline.get(); }

private:
    GstPtr<GstElement> m_camera;
    GstPtr<GstElement> m_pipeline;
    GstElement* m_filter;
    GstElement* m_sink;
};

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
    void deviceDescription();
    void frames_data();
    void frames();
    void formatSwitch();
    void colourBalance();
    void failAfter();
};

void TestCam::initTestCase() {
    if (qEnvironmentVariableIsEmpty("GST_PLUGIN_PATH"))
        qputenv("GST_PLUGIN_PATH", KELUMO_TESTCAM_DIR);
    gst_init(nullptr, nullptr);
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "kelumotestcamsrc");
    QVERIFY2(feature, "the test camera plugin is not on GST_PLUGIN_PATH");
    gst_object_unref(feature);
}

void TestCam::devices_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QStringList>("expected");
    const QString camera = "Video/Source | Kelumo Test Camera";
    const QString mic = "Audio/Source | Kelumo Test Microphone";
    QTest::newRow("camera and microphone, no real device") << QByteArray() << QStringList{camera, mic};
    QTest::newRow("no microphone") << QByteArray("KELUMO_TESTCAM_NO_MIC") << QStringList{camera};
    QTest::newRow("no device at all") << QByteArray("KELUMO_TESTCAM_ABSENT") << QStringList{};
}

void TestCam::devices() {
    QFETCH(QByteArray, variable);
    QFETCH(QStringList, expected);
    EnvGuard env(variable, "1");
    QCOMPARE(listDevices(), expected);
}

void TestCam::deviceDescription() {
    GstPtr<GstDevice> device = findCamera();
    QVERIFY(device);
    GstCaps* caps = gst_device_get_caps(device.get());
    QCOMPARE(gst_caps_get_size(caps), 16u);
    for (const char* wanted : {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
                               "image/jpeg,width=1920,height=1080,framerate=15/1"}) {
        GstCaps* one = gst_caps_from_string(wanted);
        QVERIFY2(gst_caps_is_subset(one, caps), wanted);
        gst_caps_unref(one);
    }
    gst_caps_unref(caps);

    GstStructure* props = gst_device_get_properties(device.get());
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
    QTest::addColumn<bool>("decode");
    QTest::addColumn<QString>("produced");
    QTest::newRow("raw 640x480 at 30")
        << QByteArray("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1") << false
        << "video/x-raw 640x480@30";
    QTest::newRow("JPEG 1280x720 at 30, decoded")
        << QByteArray("image/jpeg,width=1280,height=720,framerate=30/1") << true << "video/x-raw 1280x720@30";
    QTest::newRow("JPEG 320x240 at 15")
        << QByteArray("image/jpeg,width=320,height=240,framerate=15/1") << false << "image/jpeg 320x240@15";
    QTest::newRow("any format: raw 640x480 at 30") << QByteArray("ANY") << false << "video/x-raw 640x480@30";
}

void TestCam::frames() {
    QFETCH(QByteArray, caps);
    QFETCH(bool, decode);
    QFETCH(QString, produced);
    Rig rig(makeCamera(), caps.constData(), decode);
    QVERIFY(rig.play());
    SamplePtr first = rig.pull();
    QVERIFY(first);
    QCOMPARE(describe(first.get()), produced);
    SamplePtr second = rig.pull();
    QVERIFY(second);
    QVERIFY2(bytes(first.get()) != bytes(second.get()), "the picture does not move");
}

// The capture layer changes format by stopping to NULL or READY, changing its capsfilter and
// playing again, on the same camera element.
void TestCam::formatSwitch() {
    Rig rig(makeCamera(), "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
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
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        labels << channel->label;
        if (labels.last() == "BRIGHTNESS")
            brightness = channel;
    }
    labels.sort();
    QCOMPARE(labels, (QStringList{"BRIGHTNESS", "CONTRAST", "HUE", "SATURATION"}));

    QVERIFY(rig.play());
    SamplePtr before = rig.pullFresh();
    QVERIFY(before);
    const double normal = meanLuma(before.get());

    gst_color_balance_set_value(balance, brightness, brightness->max_value / 2);
    QCOMPARE(gst_color_balance_get_value(balance, brightness), brightness->max_value / 2);
    SamplePtr brighter = rig.pullFresh();
    QVERIFY(brighter);
    QVERIFY2(meanLuma(brighter.get()) > normal + 20,
             qPrintable(QString("mean %1 -> %2").arg(normal).arg(meanLuma(brighter.get()))));

    gst_color_balance_set_value(balance, brightness, 0);
    SamplePtr restored = rig.pullFresh();
    QVERIFY(restored);
    QVERIFY(qAbs(meanLuma(restored.get()) - normal) < 2);
}

void TestCam::failAfter() {
    const guint frames = 5;
    GstPtr<GstElement> camera;
    {
        EnvGuard env("KELUMO_TESTCAM_FAIL_AFTER", QByteArray::number(frames));
        camera = makeCamera();
    }
    QVERIFY(camera);
    GstPad* pad = gst_element_get_static_pad(camera.get(), "src");
    guint passed = 0;
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer counter) {
            g_atomic_int_inc(static_cast<guint*>(counter));
            return GST_PAD_PROBE_OK;
        },
        &passed, nullptr);
    gst_object_unref(pad);

    Rig rig(std::move(camera), "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
    QVERIFY(rig.play());
    GstPtr<GstBus> bus(gst_element_get_bus(rig.pipeline()));
    GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), 20 * GST_SECOND, GST_MESSAGE_ERROR);
    QVERIFY2(message, "no error after the frames ran out");
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const bool fromCamera = GST_MESSAGE_SRC(message) == GST_OBJECT(rig.camera());
    const bool unplugged = g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ);
    g_error_free(error);
    gst_message_unref(message);
    QVERIFY(fromCamera);
    QVERIFY(unplugged);
    QCOMPARE(g_atomic_int_get(&passed), frames);

    // An unplugged camera does not come back by itself.
    rig.stop(GST_STATE_NULL);
    QVERIFY(!rig.play());
}

QTEST_GUILESS_MAIN(TestCam)
#include "tst_testcam.moc"

/*
 * Holds the table of video encoders for recordings and the functions built on it: which
 * compressors to offer, what replaces pass-through when the camera sends no JPEG, and a bin that
 * converts and encodes frames for a chosen one. Each Kind names an element factory (or none, for
 * raw frames), optional output caps forced with a capsfilter, property strings, and two flags.
 * availableCompressors() offers a Kind only when its factory is installed and its output caps can
 * meet avimux's video sink pad template. Pass-through is not in the table: it has its own key, and
 * makeEncoder() refuses it.
 */
#include "engine/compressors.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <utility>

namespace kelumo {

namespace {

struct Kind {
    const char* key;
    const char* name;
    const char* factory; // null: no encoder, raw frames in the caps below
    const char* caps;    // what leaves the chain; null: whatever the encoder gives
    bool hasQuality;
    bool intraOnly;
    // Set with gst_util_set_object_arg, which parses each string into the property's own type,
    // such as an enum nick or an integer.
    std::vector<std::pair<const char*, const char*>> properties;
};

// B-frames stay off: AVI keeps no presentation times, so frames must arrive in display order.
const std::vector<Kind>& kinds() {
    // Built once, on the first call; the first entry is the default compressor, and this order is
    // the order compressors are offered in.
    static const std::vector<Kind> all = {
        {"mjpeg", "Motion JPEG", "jpegenc", nullptr, true, true, {}},
        {"raw",
         QT_TRANSLATE_NOOP("kelumo::Compressors", "未压缩 (I420)"),
         nullptr,
         "video/x-raw,format=I420",
         false,
         true,
         {}},
        {"h264",
         "H.264 (x264)",
         "x264enc",
         "video/x-h264,stream-format=byte-stream,alignment=au",
         false,
         false,
         {{"speed-preset", "superfast"},
          {"pass", "qual"},
          {"quantizer", "21"},
          {"bframes", "0"},
          {"key-int-max", "60"}}},
        {"mpeg4",
         "MPEG-4 Part 2",
         "avenc_mpeg4",
         nullptr,
         false,
         false,
         {{"pass", "quant"}, {"quantizer", "3"}, {"max-bframes", "0"}, {"gop-size", "60"}}},
        {"huffyuv",
         QT_TRANSLATE_NOOP("kelumo::Compressors", "HuffYUV (无损)"),
         "avenc_huffyuv",
         nullptr,
         false,
         true,
         {}},
    };
    return all;
}

// Linear search by key; null for any key not in the table, the pass-through key included.
const Kind* findKind(const QString& key) {
    for (const Kind& k : kinds())
        if (key == QLatin1String(k.key))
            return &k;
    return nullptr;
}

constexpr const char* kPassThroughKey = "mjpeg-camera";

// The names marked with QT_TRANSLATE_NOOP in the table are translated only here, in the same
// context.
QString translated(const char* text) {
    return QCoreApplication::translate("kelumo::Compressors", text);
}

// Only the key, the translated name and the two flags come from the table; the other fields keep
// Compressor's defaults.
Compressor toCompressor(const Kind& k) {
    Compressor c;
    c.key = QString::fromLatin1(k.key);
    c.name = translated(k.name);
    c.hasQuality = k.hasQuality;
    c.intraOnly = k.intraOnly;
    return c;
}

// Returns the caps of the first static pad template matching the direction and, when nameTemplate
// is non-null, that name; empty caps when the factory is not installed or nothing matches.
gst::Caps padTemplateCaps(const char* factoryName, GstPadDirection direction, const char* nameTemplate) {
    const auto factory = gst::ElementFactory::adopt(gst_element_factory_find(factoryName));
    if (!factory)
        return {};
    gst::Caps caps;
    for (const GList* l = gst_element_factory_get_static_pad_templates(factory.get()); l; l = l->next) {
        auto* t = static_cast<GstStaticPadTemplate*>(l->data);
        if (t->direction == direction && (!nameTemplate || g_str_equal(t->name_template, nameTemplate))) {
            caps = gst::Caps::adopt(gst_static_pad_template_get_caps(t));
            break;
        }
    }
    return caps;
}

// Installed, and avimux takes what it produces.
bool usable(const Kind& k, GstCaps* muxerCaps) {
    // Kinds with fixed caps are tested by those caps alone; otherwise the encoder's whole source
    // template is tested, so "can intersect" means some of its output fits the muxer.
    gst::Caps out;
    if (k.caps)
        out = gst::Caps::adopt(gst_caps_from_string(k.caps));
    else
        out = padTemplateCaps(k.factory, GST_PAD_SRC, nullptr);
    return out && muxerCaps && gst_caps_can_intersect(out.get(), muxerCaps);
}

} // namespace

Compressor defaultCompressor() {
    return toCompressor(kinds().front());
}

Compressor passThroughCompressor() {
    Compressor c;
    c.key = QString::fromLatin1(kPassThroughKey);
    c.name = translated(QT_TRANSLATE_NOOP("kelumo::Compressors", "Motion JPEG (摄像头原始数据,不重新编码)"));
    c.passThrough = true;
    return c;
}

// Example: pass-through chosen, camera sending raw frames: the default Motion JPEG compressor is
// used instead, keeping the chosen quality.
Compressor compressorFor(const Compressor& chosen, bool cameraSendsJpeg) {
    if (!chosen.passThrough || cameraSendsJpeg)
        return chosen;
    Compressor c = defaultCompressor();
    c.quality = chosen.quality;
    return c;
}

std::vector<Compressor> availableCompressors(bool cameraSendsJpeg) {
    std::vector<Compressor> out;
    if (cameraSendsJpeg)
        out.push_back(passThroughCompressor());
    // Empty when avimux is not installed; usable() then fails every kind, and only pass-through
    // can be offered.
    gst::Caps muxer = padTemplateCaps("avimux", GST_PAD_SINK, "video_%u");
    for (const Kind& k : kinds()) {
        // Needed for kinds with fixed caps, since usable() then never looks at the factory.
        if (k.factory) {
            if (!gst::ElementFactory::adopt(gst_element_factory_find(k.factory)))
                continue;
        }
        if (usable(k, muxer.get()))
            out.push_back(toCompressor(k));
    }
    return out;
}

gst::Element makeEncoder(const Compressor& compressor, QString* error) {
    // Pass-through has no encoder bin: it is reported as unknown, like any key missing from the
    // table.
    const Kind* kind = compressor.passThrough ? nullptr : findKind(compressor.key);
    if (!kind) {
        *error =
            QCoreApplication::translate("kelumo::Compressors", "未知的视频压缩程序: %1").arg(compressor.key);
        return {};
    }
    auto bin = gst::Element::sink(gst_bin_new("encoder"));
    gst::Element convert = gst::makeElement("videoconvert");
    gst::Element encoder = kind->factory ? gst::makeElement(kind->factory) : gst::Element();
    gst::Element filter = kind->caps ? gst::makeElement("capsfilter") : gst::Element();
    // The message names the kind's factory, or videoconvert for the kind that has none.
    if (!convert || (kind->factory && !encoder) || (kind->caps && !filter)) {
        *error =
            QCoreApplication::translate("kelumo::Compressors", "视频压缩程序 %1 未安装 (%2)")
                .arg(compressor.name, QString::fromLatin1(kind->factory ? kind->factory : "videoconvert"));
        return {};
    }
    if (encoder) {
        for (const auto& [name, value] : kind->properties)
            gst_util_set_object_arg(G_OBJECT(encoder.get()), name, value);
        // The quality is clamped, so 0 becomes 1 and 150 becomes 100.
        if (kind->hasQuality)
            g_object_set(encoder.get(), "quality", qBound(1, compressor.quality, 100), nullptr);
    }
    if (filter) {
        auto caps = gst::Caps::adopt(gst_caps_from_string(kind->caps));
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    }
    // The chain is videoconvert, then the encoder if any, then the capsfilter if any; the raw kind
    // is videoconvert followed by the capsfilter.
    std::vector<GstElement*> chain{convert.get()};
    if (encoder)
        chain.push_back(encoder.get());
    if (filter)
        chain.push_back(filter.get());
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(bin.get()), e);
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            *error = QCoreApplication::translate("kelumo::Compressors", "视频压缩程序 %1 无法连接")
                         .arg(compressor.name);
            return {};
        }
    }
    // Ghost pads expose the first element's sink and the last one's source as the bin's own "sink"
    // and "src", so the bin links like a single element.
    auto sinkPad = gst::Pad::adopt(gst_element_get_static_pad(chain.front(), "sink"));
    auto srcPad = gst::Pad::adopt(gst_element_get_static_pad(chain.back(), "src"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", sinkPad.get()));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", srcPad.get()));
    return bin;
}

} // namespace kelumo

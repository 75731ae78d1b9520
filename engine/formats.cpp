/*
 * Turns a camera's caps into a flat, sorted list of concrete VideoFormat entries and picks the one
 * a camera opens in. formatsFromCaps walks each caps structure held in system memory and expands
 * its width, height, framerate and raw layout into one entry per combination: single values and
 * lists are taken as given, and ranges are sampled against kCommonSizes and kCommonRates. The
 * result is then sorted and stripped of duplicates. chooseDefaultFormat works on that list, while
 * capsFor, formatText and findFormat turn an entry into fixed caps or a settings line and back.
 * h264Decoder is looked up once; it decides whether H.264 entries are kept and is the name
 * decoderFor hands back.
 */
#include "engine/formats.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <tuple>

namespace kelumo {

namespace {

struct Size {
    int w, h;
};
struct Rate {
    int num, den;
};

// Sizes and rates tried inside a range a camera reports instead of a list.
constexpr Size kCommonSizes[] = {{160, 120},   {176, 144},   {320, 240},   {352, 288},   {640, 360},
                                 {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 960},
                                 {1280, 1024}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
// Only whole rates are tried, each as r/1.
constexpr int kCommonRates[] = {5, 10, 15, 20, 24, 25, 30, 60};

// Accepts a single int or a list; list entries that are not ints are skipped. A range gives an
// empty result, so callers check intRange separately.
std::vector<int> intValues(const GValue* v) {
    std::vector<int> out;
    if (!v)
        return out;
    if (G_VALUE_HOLDS_INT(v)) {
        out.push_back(g_value_get_int(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(e))
                out.push_back(g_value_get_int(e));
        }
    }
    return out;
}

struct IntRange {
    int min, max, step;
};
// A step below 1 is raised to 1, so the modulo in inRange never divides by zero.
std::optional<IntRange> intRange(const GValue* v) {
    if (!v || !GST_VALUE_HOLDS_INT_RANGE(v))
        return std::nullopt;
    return IntRange{gst_value_get_int_range_min(v), gst_value_get_int_range_max(v),
                    std::max(1, gst_value_get_int_range_step(v))};
}

// Example: with a range of 160..1920 in steps of 16, 640 passes because (640-160)%16 is 0, while
// 360 fails because 200%16 is 8.
bool inRange(int x, const IntRange& r) {
    return x >= r.min && x <= r.max && (x - r.min) % r.step == 0;
}

// Two lists give their full cross product: widths {640,1280} and heights {480,720} yield four
// sizes. If either side is a range, only the common sizes that fit both sides are kept. A missing
// or differently typed field yields no sizes, so that structure contributes no formats.
std::vector<Size> sizesOf(const GstStructure* s) {
    const GValue* wv = gst_structure_get_value(s, "width");
    const GValue* hv = gst_structure_get_value(s, "height");
    std::vector<Size> out;
    const auto ws = intValues(wv), hs = intValues(hv);
    const auto wr = intRange(wv), hr = intRange(hv);
    if (!ws.empty() && !hs.empty()) {
        for (int w : ws)
            for (int h : hs)
                out.push_back({w, h});
    } else if ((wr || !ws.empty()) && (hr || !hs.empty())) {
        for (const Size& c : kCommonSizes) {
            const bool wOk = wr ? inRange(c.w, *wr) : std::find(ws.begin(), ws.end(), c.w) != ws.end();
            const bool hOk = hr ? inRange(c.h, *hr) : std::find(hs.begin(), hs.end(), c.h) != hs.end();
            if (wOk && hOk)
                out.push_back(c);
        }
    }
    return out;
}

// A missing framerate gives 0/1, meaning no rate. Example for a range 5/1..30000/1001: min is 5
// and max is about 29.97, so 5, 10, 15, 20, 24 and 25 are taken (30 is above max), and 30000/1001
// is then appended because it is a real rate of 240 or less.
std::vector<Rate> ratesOf(const GstStructure* s) {
    const GValue* v = gst_structure_get_value(s, "framerate");
    std::vector<Rate> out;
    if (!v) {
        out.push_back({0, 1});
    } else if (GST_VALUE_HOLDS_FRACTION(v)) {
        out.push_back({gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)});
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (GST_VALUE_HOLDS_FRACTION(e))
                out.push_back({gst_value_get_fraction_numerator(e), gst_value_get_fraction_denominator(e)});
        }
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        const GValue* lo = gst_value_get_fraction_range_min(v);
        const GValue* hi = gst_value_get_fraction_range_max(v);
        const double min =
            double(gst_value_get_fraction_numerator(lo)) / gst_value_get_fraction_denominator(lo);
        const int hiNum = gst_value_get_fraction_numerator(hi),
                  hiDen = gst_value_get_fraction_denominator(hi);
        // A zero denominator in the top makes max 0, so no common rate passes and the top itself
        // is not appended.
        const double max = hiDen ? double(hiNum) / hiDen : 0.0;
        for (int r : kCommonRates)
            if (r >= min && r <= max)
                out.push_back({r, 1});
        // A range such as 0/1..MAX says nothing useful about the top; keep only real rates.
        if (max > 0 && max <= 240 && std::find_if(out.begin(), out.end(), [&](const Rate& x) {
                                         return x.num == hiNum && x.den == hiDen;
                                     }) == out.end())
            out.push_back({hiNum, hiDen});
    }
    // 0/1 in a list means "variable"; only keep it when nothing else is known.
    std::erase_if(out, [&](const Rate& r) { return r.den <= 0 || (r.num <= 0 && out.size() > 1); });
    return out;
}

// Accepts one string or a list of strings. A missing field, or names unknown to GStreamer's video
// library, leave a "video/x-raw" structure with no layouts and so with no formats.
std::vector<QString> rawNamesOf(const GstStructure* s) {
    const GValue* v = gst_structure_get_value(s, "format");
    std::vector<QString> out;
    if (v && G_VALUE_HOLDS_STRING(v)) {
        out.push_back(QString::fromUtf8(g_value_get_string(v)));
    } else if (v && GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(e))
                out.push_back(QString::fromUtf8(g_value_get_string(e)));
        }
    }
    // Only layouts videoconvert understands are usable for the preview.
    std::erase_if(out, [](const QString& name) {
        return gst_video_format_from_string(name.toUtf8().constData()) == GST_VIDEO_FORMAT_UNKNOWN;
    });
    return out;
}

// A structure with no features, or with only system memory, counts; formatsFromCaps skips any
// other memory kind.
bool systemMemory(const GstCaps* caps, guint i) {
    const GstCapsFeatures* f = gst_caps_get_features(caps, i);
    return !f || gst_caps_features_is_equal(f, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
}

// The H.264 decoder of this installation, looked up once: avdec_h264 when present, else the
// highest-ranked decoder that takes a webcam's byte stream.
const QByteArray& h264Decoder() {
    // The static is initialised on first use only. An empty name means no usable decoder:
    // formatsFromCaps then drops H.264 structures and decoderFor returns empty.
    static const QByteArray name = [] {
        QByteArray found;
        // Only whether the factory exists matters; the handle is released at once.
        if (gst::ElementFactory::adopt(gst_element_factory_find("avdec_h264")))
            return QByteArrayLiteral("avdec_h264");
        GList* all = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
        auto caps =
            gst::Caps::adopt(gst_caps_from_string("video/x-h264, stream-format=byte-stream, alignment=au"));
        // The filter keeps decoders whose sink pads can take byte-stream, AU-aligned H.264;
        // sorting by rank puts the highest-ranked first.
        GList* usable = g_list_sort(gst_element_factory_list_filter(all, caps.get(), GST_PAD_SINK, FALSE),
                                    gst_plugin_feature_rank_compare_func);
        // Both lists hold a reference to each factory: held, and released with the lists.
        const auto allHeld = gst::adoptList<GstElementFactory>(all);
        const auto usableHeld = gst::adoptList<GstElementFactory>(usable);
        if (!usableHeld.empty())
            found = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(usableHeld.front().get()));
        return found;
    }();
    return name;
}

// Encoding compares as Raw < Jpeg < H264. The negated rate puts faster entries first within one
// size, encoding and layout.
auto sortKey(const VideoFormat& f) {
    return std::make_tuple(f.width, f.height, f.encoding, f.rawFormat, -f.fps());
}

} // namespace

QString VideoFormat::pixelFormatText() const {
    return isJpeg() ? QStringLiteral("Motion JPEG") : isH264() ? QStringLiteral("H.264") : rawFormat;
}

QString VideoFormat::fpsText() const {
    if (fpsNum <= 0)
        return QStringLiteral("-");
    // 30/1 gives "30"; 15/2 goes on to the decimal form.
    if (fpsNum % fpsDen == 0)
        return QString::number(fpsNum / fpsDen);
    QString text = QString::number(fps(), 'f', 2); // 7.50 -> 7.5, 29.97 stays
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QByteArray decoderFor(const VideoFormat& format) {
    switch (format.encoding) {
    case VideoFormat::Encoding::Jpeg:
        return QByteArrayLiteral("jpegdec");
    case VideoFormat::Encoding::H264:
        return h264Decoder();
    case VideoFormat::Encoding::Raw:
        break;
    }
    return {};
}

// ANY caps give an empty list, since they name no concrete format.
std::vector<VideoFormat> formatsFromCaps(const GstCaps* caps) {
    std::vector<VideoFormat> out;
    if (!caps || gst_caps_is_any(caps))
        return out;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        if (!systemMemory(caps, i))
            continue;
        const GstStructure* s = gst_caps_get_structure(caps, i);
        VideoFormat proto;
        std::vector<QString> raws;
        if (gst_structure_has_name(s, "video/x-raw")) {
            raws = rawNamesOf(s);
        } else if (gst_structure_has_name(s, "image/jpeg")) {
            proto.encoding = VideoFormat::Encoding::Jpeg;
            // JPEG and H.264 carry one empty layout name so the loops below still run once per
            // size and rate.
            raws.push_back(QString());
        } else if (gst_structure_has_name(s, "video/x-h264") && !h264Decoder().isEmpty()) {
            proto.encoding = VideoFormat::Encoding::H264;
            raws.push_back(QString());
        } else {
            continue; // other compressed streams cannot be previewed
        }
        const auto sizes = sizesOf(s);
        const auto rates = ratesOf(s);
        for (const QString& raw : raws)
            for (const Size& sz : sizes)
                for (const Rate& r : rates) {
                    VideoFormat f = proto;
                    f.rawFormat = raw;
                    f.width = sz.w;
                    f.height = sz.h;
                    f.fpsNum = r.num;
                    f.fpsDen = r.den;
                    // Zero sizes are dropped here.
                    if (f.isValid())
                        out.push_back(f);
                }
    }
    // The stable sort keeps caps order among entries with equal keys, so the first listing of a
    // duplicate survives.
    std::stable_sort(out.begin(), out.end(),
                     [](const VideoFormat& a, const VideoFormat& b) { return sortKey(a) < sortKey(b); });
    // std::unique removes only adjacent, fully equal entries. 30/1 and 60/2 have the same sort key
    // but are not equal, so both stay.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Before any size is picked, H.264 is removed; if nothing else is offered, the result is nullopt.
std::optional<VideoFormat> chooseDefaultFormat(const std::vector<VideoFormat>& formats) {
    // H.264 costs a decoder's work on every frame and is not what a webcam is opened in.
    std::vector<VideoFormat> usable;
    std::copy_if(formats.begin(), formats.end(), std::back_inserter(usable),
                 [](const VideoFormat& f) { return !f.isH264(); });
    if (usable.empty())
        return std::nullopt;

    // The size: 640x480, else the nearest by area (then by shape).
    auto distance = [](const VideoFormat& f) {
        const long long area = std::llabs(static_cast<long long>(f.width) * f.height - 640LL * 480);
        return std::make_pair(area, std::abs(f.width * 3 - f.height * 4));
    };
    // Ties keep the earlier entry because the comparison is strict. Example: with 1280x720 and
    // 320x240 on offer, the area differences are 614400 and 230400, so 320x240 is chosen. Shape
    // breaks area ties, and 4:3 scores 0.
    const VideoFormat* nearest = &usable.front();
    for (const VideoFormat& f : usable)
        if (distance(f) < distance(*nearest))
            nearest = &f;
    const int w = nearest->width, h = nearest->height;

    // Best of one encoding at that size: the highest rate up to 30, else the lowest above it.
    // Among raw layouts of equal rate YUY2 wins, being what webcams send natively.
    auto best = [&](VideoFormat::Encoding enc) -> const VideoFormat* {
        const VideoFormat* pick = nullptr;
        auto better = [](const VideoFormat& a, const VideoFormat& b) {
            const bool aOk = a.fps() <= 30.0 + 1e-9, bOk = b.fps() <= 30.0 + 1e-9;
            if (aOk != bOk)
                return aOk;
            if (a.fps() != b.fps())
                return aOk ? a.fps() > b.fps() : a.fps() < b.fps();
            return a.rawFormat == QLatin1String("YUY2") && b.rawFormat != QLatin1String("YUY2");
        };
        for (const VideoFormat& f : usable)
            if (f.width == w && f.height == h && f.encoding == enc && (!pick || better(f, *pick)))
                pick = &f;
        return pick;
    };
    const VideoFormat* raw = best(VideoFormat::Encoding::Raw);
    const VideoFormat* jpeg = best(VideoFormat::Encoding::Jpeg);
    // Example: raw at 10 fps with JPEG at 30 picks JPEG; raw at 15 fps keeps raw. At least one of
    // raw and jpeg is non-null, because nearest's own encoding matches at that size.
    if (raw && (raw->fps() >= 15.0 || raw->fpsNum == 0 || !jpeg || jpeg->fps() <= raw->fps()))
        return *raw;
    return jpeg ? *jpeg : *raw;
}

// Without a rate the framerate field is left out, so the camera picks one. The structure passes to
// the caps on append, and the caps to the returned handle.
gst::Caps capsFor(const VideoFormat& f) {
    GstStructure* s = gst_structure_new_empty(f.isJpeg()   ? "image/jpeg"
                                              : f.isH264() ? "video/x-h264"
                                                           : "video/x-raw");
    if (f.encoding == VideoFormat::Encoding::Raw)
        gst_structure_set(s, "format", G_TYPE_STRING, f.rawFormat.toUtf8().constData(), nullptr);
    gst_structure_set(s, "width", G_TYPE_INT, f.width, "height", G_TYPE_INT, f.height, nullptr);
    if (f.fpsNum > 0)
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, f.fpsNum, f.fpsDen, nullptr);
    GstCaps* caps = gst_caps_new_empty();
    gst_caps_append_structure(caps, s);
    return gst::Caps::adopt(caps);
}

// The fraction is written unreduced: 30000/1001 stays 30000/1001, so a saved text matches only the
// same fraction.
QString formatText(const VideoFormat& format) {
    const QString kind = format.isJpeg()   ? QStringLiteral("MJPG")
                         : format.isH264() ? QStringLiteral("H264")
                                           : format.rawFormat;
    return QStringLiteral("%1 %2x%3 %4/%5")
        .arg(kind)
        .arg(format.width)
        .arg(format.height)
        .arg(format.fpsNum)
        .arg(format.fpsDen);
}

// The first entry whose formatText equals text exactly wins; empty text never matches.
std::optional<VideoFormat> findFormat(const std::vector<VideoFormat>& formats, const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (const VideoFormat& f : formats)
        if (formatText(f) == text)
            return f;
    return std::nullopt;
}

} // namespace kelumo

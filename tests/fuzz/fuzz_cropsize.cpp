// The crop size text ("W*H" as typed or stored): parseSize never crashes, stores what the
// reference stores and fails with the reference's message; the sizes it yields then go through
// the frame geometry without overflow.
#include "photo/cropframe.h"
#include "settings/error.h"
#include "tests/fuzz/reference.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// What parseSize should do: the default entry is 144 by 176; otherwise the text splits at "*",
// every piece but the last is the width and the last the height, each stored as soon as it
// converts; the first piece that does not convert ends it with an error naming that piece.
struct Outcome {
    std::int32_t width, height;
    std::optional<QString> error;
};

Outcome reference(const QString& text, std::int32_t width, std::int32_t height) {
    if (text == QStringView(kelumo::crop::kDefaultSizeText))
        return {144, 176, std::nullopt};
    const QStringList pieces = text.split(u'*');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<std::int32_t> value = fuzzref::strToInt(pieces[i].toUtf8(), false);
        if (!value)
            return {width, height,
                    QLatin1Char('\'') + pieces[i] + QLatin1String("' is not a valid integer value")};
        (i + 1 < pieces.size() ? width : height) = *value;
    }
    return {width, height, std::nullopt};
}

// The frame around a centre the drag clamp gives, for a picture of the given extent: the rect
// and its sides must be computable for any size (UBSan stops on an overflow).
void geometry(std::int32_t width, std::int32_t height) {
    for (const std::int32_t extent : {0, 320, 1920, kMax}) {
        for (const std::int32_t delta : {kMin, -1000, 0, 1000, kMax}) {
            const std::int32_t cx = kelumo::crop::clampCentre(extent / 2, delta, width, extent);
            const std::int32_t cy = kelumo::crop::clampCentre(extent / 2, delta, height, extent);
            const kelumo::crop::Rect r = kelumo::crop::rectAround(cx, cy, width, height);
            volatile std::int64_t sides = std::int64_t(r.width()) + r.height();
            (void)sides;
            (void)r.contains(cx, cy);
            if (width >= 0 && width <= extent) {
                fuzzref::check(cx >= width / 2 && cx <= extent - width / 2, "drag clamp left the picture");
                fuzzref::check(r.left >= 0 && r.right <= extent, "frame of a fitting size left the picture");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome want = reference(text, 7, 9);

    std::int32_t width = 7, height = 9;
    std::optional<QString> error;
    try {
        kelumo::crop::parseSize(text, width, height);
    } catch (const kelumo::Error& e) {
        error = e.message();
    }
    fuzzref::check(error.has_value() == want.error.has_value(),
                   "parseSize succeeds where the reference fails, or fails where it succeeds");
    if (error)
        fuzzref::check(*error == *want.error, "parseSize's message differs from the reference");
    fuzzref::check(width == want.width && height == want.height,
                   "parseSize stored other sizes than the reference");
    geometry(width, height);
    return 0;
}

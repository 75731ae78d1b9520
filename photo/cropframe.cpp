#include "photo/cropframe.h"

#include "settings/error.h"
#include "settings/strtoint.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace kelumo::crop {

namespace {

// Sums and differences are taken in 64 bits and saturated, so sizes and centres from a
// hand-edited settings file can never overflow; for every real size the result is exact.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t convertPiece(const QString& piece) {
    const QByteArray utf8 = piece.toUtf8();
    // Hexadecimal only without a sign: "-$10" and "+0x10" are no crop size.
    if (const auto value = strToInt(std::string_view(utf8.constData(), utf8.size()), HexSign::Refused))
        return *value;
    throw Error(QString("'%1' is not a valid integer value").arg(piece));
}

} // namespace

QString defaultSizeLabel() {
    return QCoreApplication::translate("kelumo::crop", "144*176 (默认)");
}

void parseSize(const QString& text, std::int32_t& width, std::int32_t& height) {
    if (text == QStringView(kDefaultSizeText) || text == defaultSizeLabel()) {
        width = 144;
        height = 176;
        return;
    }
    QString piece;
    for (const QChar c : text) {
        if (c == u'*') {
            width = convertPiece(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    height = convertPiece(piece);
}

Rect rectAround(std::int32_t cx, std::int32_t cy, std::int32_t width, std::int32_t height) {
    const std::int64_t hw = width / 2, hh = height / 2;
    return Rect{saturate(cx - hw), saturate(cy - hh), saturate(cx + hw), saturate(cy + hh)};
}

std::int32_t clampCentre(std::int32_t pressCentre, std::int32_t delta, std::int32_t size,
                         std::int32_t extent) {
    const std::int64_t half = size / 2;
    const std::int64_t c = std::int64_t(pressCentre) + delta;
    // This order matters for a frame larger than the picture (half > extent - half): the first
    // test alone then decides, and the frame jumps between its two edge positions.
    if (c <= half)
        return saturate(half);
    if (c < extent - half)
        return saturate(c);
    return saturate(extent - half);
}

} // namespace kelumo::crop

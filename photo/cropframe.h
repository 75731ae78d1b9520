#pragma once
// The crop frame on plain values: the size text, the rectangle around a centre, the press-inside
// rule and the drag clamp. No widgets; halving is integer division truncated toward zero.
#include <QString>
#include <cstdint>
#include <optional>

namespace kelumo::crop {

inline constexpr char16_t kDefaultSizeText[] = u"144*176 (默认)";
// The default entry as the crop-size list shows it, in the window's language.
QString defaultSizeLabel();

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(std::int32_t x, std::int32_t y) const {
        return left <= x && x < right && top <= y && y < bottom;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Parses the size text into width and height, starting from the current values; the default
// entry, in either language, is 144*176. Each piece is stored as soon as it converts; a piece
// that does not convert throws
// Error("'<piece>' is not a valid integer value"), leaving what was stored before it.
void parseSize(const QString& text, std::int32_t& width, std::int32_t& height);

// Left = cx - w/2, Top = cy - h/2, Right = cx + w/2, Bottom = cy + h/2.
Rect rectAround(std::int32_t cx, std::int32_t cy, std::int32_t width, std::int32_t height);

// The clamp of a drag move along one axis: c = pressCentre + delta, kept within [half, extent - half]
// by the order of tests: c <= half -> half; c < extent - half -> c; else extent - half.
std::int32_t clampCentre(std::int32_t pressCentre, std::int32_t delta, std::int32_t size,
                         std::int32_t extent);

} // namespace kelumo::crop

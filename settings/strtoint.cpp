#include "settings/strtoint.h"

#include <limits>

namespace kelumo {

// One function serves the settings file and the crop size pieces.
//
// The settings file's own rule ("longer than 2 characters and beginning with 0x or 0X: the rest
// is hexadecimal") needs no branch of its own: such a text has no leading space and no sign, so
// the general path below reads it exactly the same way.
//
// A sign in front of a hexadecimal prefix is taken for the settings file: "-$10" is -16 and
// "+0x10" is 16, as its rule takes the sign first and only then looks for decimal or
// hexadecimal digits. A crop size piece refuses it (HexSign::Refused). The range check applies to the signed
// result, so "-$80000000" is the smallest value and "$80000000" fails: hexadecimal text never wraps into
// negative numbers.
std::optional<std::int32_t> strToInt(std::string_view text, HexSign hexSign) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;

    bool negative = false;
    bool signed_ = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        signed_ = true;
        ++i;
    }

    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (base == 16 && signed_ && hexSign == HexSign::Refused)
        return std::nullopt;

    if (i == n)
        return std::nullopt; // empty, a lone sign or a prefix without digits

    // Magnitude limit: 2^31 for a negative number, 2^31 - 1 otherwise. Accumulating in 64 bits
    // and stopping at the limit keeps any number of digits (leading zeros included) safe.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit =
            base == 16 ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t strToIntDef(std::string_view text, std::int32_t fallback) {
    return strToInt(text).value_or(fallback);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace kelumo

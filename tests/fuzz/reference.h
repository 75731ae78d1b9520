#pragma once
// Reference models for the fuzz targets: the documented rules written out the plain way. They
// share no code with what they check, so a difference points at one side or the other.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace fuzzref {

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

// settings/strtoint.h: leading spaces, an optional sign, then decimal digits, or hexadecimal
// digits after "0x", "0X", "$", "x" or "X"; nothing else after them; the signed value must fit
// 32 bits ("-$80000000" does, "$80000000" does not). signedHex false: a crop size piece, where a
// hexadecimal number takes no sign.
inline std::optional<std::int32_t> strToInt(std::string_view s, bool signedHex = true) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool negative = false;
    bool sign = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        sign = true;
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) {
        base = 16;
        s.remove_prefix(1);
    }
    if (s.empty() || (base == 16 && sign && !signedHex))
        return std::nullopt;
    const auto digit = [base](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (const char c : s) {
        if (digit(c) < 0)
            return std::nullopt;
    }
    // Leading zeros never matter; past 10 decimal or 8 hexadecimal digits nothing fits.
    while (s.size() > 1 && s.front() == '0')
        s.remove_prefix(1);
    if (s.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : s)
        magnitude = magnitude * base + unsigned(digit(c));
    if (magnitude > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    return negative ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
}

inline std::optional<std::int32_t> strToInt(const QByteArray& bytes, bool signedHex = true) {
    return strToInt(std::string_view(bytes.constData(), std::size_t(bytes.size())), signedHex);
}

// The settings file's value rules: blanks (space, tab, CR, VT, FF) off both ends, then one pair
// of matching quotes (" or ') around the rest removed, then at most 2,047 bytes.
inline QByteArray iniValueAsRead(QByteArrayView value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!value.isEmpty() && blank(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && blank(value.back()))
        value.chop(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.first(qMin<qsizetype>(value.size(), 2047)).toByteArray();
}

} // namespace fuzzref

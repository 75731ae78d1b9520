#pragma once
// The integer conversion shared by the settings file and the crop size text.
//  - leading spaces are skipped, then an optional "+" or "-";
//  - decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
//  - nothing else may follow, and the value must fit a signed 32-bit integer.
// The settings file takes a sign before a hexadecimal number ("-$10" is -16); a crop size piece
// does not: there a hexadecimal number stands without a sign.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelumo {

enum class HexSign { Allowed, Refused };

std::optional<std::int32_t> strToInt(std::string_view text, HexSign hexSign = HexSign::Allowed);
std::int32_t strToIntDef(std::string_view text, std::int32_t fallback);

// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigit(char c);

} // namespace kelumo

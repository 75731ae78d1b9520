// The integer conversion against the reference model of its rules: same answer for any bytes.
#include "settings/strtoint.h"
#include "tests/fuzz/reference.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> got = kelumo::strToInt(text);
    const std::optional<std::int32_t> want = fuzzref::strToInt(text);
    fuzzref::check(got == want, "strToInt differs from the reference");
    // The fallback form answers the same, whatever the fallback.
    fuzzref::check(kelumo::strToIntDef(text, -7) == want.value_or(-7), "strToIntDef differs");
    fuzzref::check(kelumo::strToIntDef(text, 2147483647) == want.value_or(2147483647), "strToIntDef differs");
    return 0;
}

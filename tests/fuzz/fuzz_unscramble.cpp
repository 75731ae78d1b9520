// The about box's text restoring: unscrambling undoes the rotation the stored texts get (and the
// other way round), matches a bit-by-bit rotation to the right, and never touches the byte after
// the text. The buffer holds exactly the text and one guard byte, so AddressSanitizer sees any
// access beyond them.
#include "dialogs/scrambledtext.h"
#include "tests/fuzz/reference.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

int bitAt(const std::uint8_t* text, std::size_t i) {
    return (text[i / 8] >> (7 - i % 8)) & 1; // bit 0 is the most significant bit of byte 0
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const int n = int(size);
    const std::uint8_t guard = size ? std::uint8_t(data[0] ^ 0xa5) : 0x5a;
    const auto buffer = std::make_unique<unsigned char[]>(size + 1);
    unsigned char* text = buffer.get();
    const auto reset = [&] {
        if (size)
            std::memcpy(text, data, size);
        text[size] = guard;
    };
    const auto same = [&] {
        return (size == 0 || std::memcmp(text, data, size) == 0) && text[size] == guard;
    };

    reset();
    kelumo::rotateTextLeft(text, size);
    kelumo::unscrambleText(text, n);
    fuzzref::check(same(), "rotate left then unscramble is not the original");

    reset();
    kelumo::unscrambleText(text, n);
    fuzzref::check(text[size] == guard, "unscramble wrote past the text");
    // Bit i of the result is bit i - 1 of the input, bit 0 taking the last bit.
    const std::size_t bits = size * 8;
    for (std::size_t i = 0; i < bits; ++i)
        fuzzref::check(bitAt(text, i) == bitAt(data, (i + bits - 1) % bits),
                       "unscramble is not a right rotation");
    kelumo::rotateTextLeft(text, size);
    fuzzref::check(same(), "unscramble then rotate left is not the original");

    // A non-positive length does nothing.
    reset();
    kelumo::unscrambleText(text, 0);
    kelumo::unscrambleText(text, -n - 1);
    fuzzref::check(same(), "unscramble changed bytes for a length <= 0");
    return 0;
}

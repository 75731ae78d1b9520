#pragma once
// The stored form of the about box's texts: the text's bits rotated left by one place over
// the whole text (byte 0 first, most significant bit first), so the plain text never appears
// in the program file. unscrambleText is the inverse.
#include <array>
#include <cstddef>

namespace kelumo {

// Rotates n bytes left by one bit over the whole text, in place.
constexpr void rotateTextLeft(unsigned char* text, std::size_t n) {
    if (n == 0)
        return;
    const unsigned char firstBit = static_cast<unsigned char>(text[0] >> 7);
    for (std::size_t i = 0; i + 1 < n; ++i)
        text[i] = static_cast<unsigned char>((text[i] << 1) | (text[i + 1] >> 7));
    text[n - 1] = static_cast<unsigned char>((text[n - 1] << 1) | firstBit);
}

// Restores n stored bytes in place: rotates them right by one bit over the whole text (byte 0
// first, most significant bit first; the last bit wraps to the front). Every result bit is taken
// from the bytes as they were before the call; text[n] is not touched; n <= 0 does nothing.
// Plain logic without widgets, so the about box and the fuzz target share it.
void unscrambleText(unsigned char* text, int n);

// A literal's stored form: its N - 1 text bytes rotated, then the zero byte. Evaluated by the
// compiler only, so the literal itself never reaches the program file.
template <std::size_t N> consteval std::array<unsigned char, N> scrambledText(const char (&text)[N]) {
    static_assert(N >= 1);
    std::array<unsigned char, N> out{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    rotateTextLeft(out.data(), N - 1);
    out[N - 1] = 0;
    return out;
}

} // namespace kelumo

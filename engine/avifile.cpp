/*
 * Converts frames per second to whole microseconds per frame, rounding halves to even: fps 3 gives
 * 333333.
 */
#include "engine/avifile.h"

namespace kelumo::avi {

std::uint32_t microSecPerFrame(int fps) {
    const std::uint32_t n = static_cast<std::uint32_t>(fps);
    const std::uint32_t q = 1000000u / n;
    const std::uint32_t r = 1000000u % n;
    if (2 * r > n || (2 * r == n && (q & 1u)))
        return q + 1;
    return q;
}

} // namespace kelumo::avi

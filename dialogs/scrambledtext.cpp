/*
 * Rotates stored text right by one bit across all its bytes, undoing the compile-time scrambling.
 */
#include "dialogs/scrambledtext.h"

#include <algorithm>
#include <vector>

namespace kelumo {

void unscrambleText(unsigned char* text, int n) {
    if (n <= 0)
        return;
    std::vector<unsigned char> work(static_cast<std::size_t>(n));
    for (int i = n - 1; i >= 0; --i) {
        const unsigned c = text[i];
        const unsigned p = text[i > 0 ? i - 1 : n - 1];
        // The previous byte's low bit becomes the top bit: p=0x01, c=0x02 gives 0x81.
        work[static_cast<std::size_t>(i)] = static_cast<unsigned char>(((p << 8) | c) >> 1);
    }
    std::copy(work.begin(), work.end(), text);
}

} // namespace kelumo

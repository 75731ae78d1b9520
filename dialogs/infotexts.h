#pragma once
// The about box's three texts, kept only in their stored (scrambled) form, each followed by
// its zero byte.
#include "dialogs/scrambledtext.h"

namespace kelumo::infotexts {

inline constexpr auto kAuthor = scrambledText("Zhou");
inline constexpr auto kContact = scrambledText("QQ:804571236");
inline constexpr auto kLink = scrambledText("kelumo.support@example.com"); // also the mail address

inline constexpr int kAuthorLength = 4;
inline constexpr int kContactLength = 12;
inline constexpr int kLinkLength = 26;
static_assert(kAuthor.size() == kAuthorLength + 1);
static_assert(kContact.size() == kContactLength + 1);
static_assert(kLink.size() == kLinkLength + 1);

} // namespace kelumo::infotexts

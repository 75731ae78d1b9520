#pragma once
// What the program sets on the application object before its first window: title, desktop entry,
// window picture, the "宋体" 12-pixel font (with CJK fallbacks) and the language of every text.
// Shared by main() and the start-up benchmark so the two never drift apart.
#include <QString>

namespace kelumo {

// The program's texts are written in Chinese; English is the one translation.
enum class Language { Chinese, English };

// The language a POSIX locale name selects: English for en, en_US.UTF-8, en_GB@euro and the like;
// Chinese for everything else, including C, POSIX and an empty name.
Language languageForLocale(const QString& localeName);

// The language of this session: the first of LC_ALL, LC_MESSAGES and LANG that is set decides.
Language sessionLanguage();

// Puts the texts of one language in place for every window made afterwards: the program's own
// English translation, or Qt's Chinese translation so that its file dialogs and standard buttons
// match the Chinese windows. Replaces what an earlier call installed; returns false when a
// translation file could not be loaded (the window then shows Qt's or the program's source texts).
bool installTranslations(Language language);

void setupApplication();

} // namespace kelumo

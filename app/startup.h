#pragma once
// What the program sets on the application object before its first window: title, desktop entry,
// window picture, the "宋体" 12-pixel font (with CJK fallbacks) and the language of every text.
// Shared by main() and the start-up benchmark so the two never drift apart.
#include <QString>
#include <QStringList>
#include <functional>

namespace kelumo {

// The program's texts are written in Chinese; English is the one translation.
enum class Language { Chinese, English };

// The language for a list of the user's languages, most wanted first, as QLocale::uiLanguages()
// gives it ("de-DE", "de", "zh-CN", "C"): the first entry for which the program has texts
// decides, Chinese for Chinese and for C/POSIX (the program's own language), English for English.
// A list that names neither (German, French, ...) gets English, the one translation; an empty
// list gets Chinese.
Language languageForUiLanguages(const QStringList& uiLanguages);

// The language of this session: the user's list of languages (LANGUAGE, then the first of
// LC_ALL, LC_MESSAGES and LANG that is set), read by Qt when the program starts.
Language sessionLanguage();

// Puts the texts of one language in place for every window made afterwards: the program's own
// English translation, or Qt's Chinese translation so that its file dialogs and standard buttons
// match the Chinese windows. Replaces what an earlier call installed; returns false when a
// translation file could not be loaded (the window then shows Qt's or the program's source texts).
bool installTranslations(Language language);

void setupApplication();

// Runs the program from its application object to the end of its event loop. An error that
// escapes run is shown by the error display (on standard error while there is no application
// object) and the exit status is 1; otherwise it is what run returns.
int runStart(const std::function<int()>& run);

} // namespace kelumo

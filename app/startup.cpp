#include "app/startup.h"
#include "app/logging.h"
#include "shell/errordisplay.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace kelumo {

Language languageForUiLanguages(const QStringList& uiLanguages) {
    if (uiLanguages.isEmpty())
        return Language::Chinese; // nothing known of the user: the program's own language
    for (const QString& entry : uiLanguages) {
        // "zh-Hant-TW", "en_GB.UTF-8" and the like: the language is what comes before the first
        // separator.
        qsizetype end = 0;
        while (end < entry.size() && !QStringView(u"-_.@").contains(entry.at(end)))
            ++end;
        const QString language = entry.left(end).toLower();
        if (language == u"zh" || language == u"c" || language == u"posix")
            return Language::Chinese;
        if (language == u"en")
            return Language::English;
    }
    return Language::English;
}

Language sessionLanguage() {
    return languageForUiLanguages(QLocale::system().uiLanguages());
}

bool installTranslations(Language language) {
    // One translator at a time, kept for the life of the program.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    bool loaded = false;
    if (language == Language::English) {
        loaded = translator->load(QStringLiteral(":/translations/kelumo_en.qm"));
    } else {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        loaded = translator->load(QStringLiteral("qtbase_zh_CN"), dir);
        if (!loaded)
            qCWarning(lcApp) << "Qt's Chinese translation (qtbase_zh_CN.qm) is missing in" << dir
                             << "- install qt6-translations-l10n";
    }
    if (!loaded)
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

void setupApplication() {
    // The title names the program in the error display; no display name, so that Qt does not
    // append " — Kelumo" to every dialog's caption. The desktop file name ties the window to its
    // menu entry and icon (Wayland's app id; StartupWMClass "Kelumo" on X11).
    QApplication::setApplicationName(QStringLiteral("Kelumo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kelumo.Kelumo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelumo.png")));
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    QApplication::setFont(font);
    installTranslations(sessionLanguage());
}

int runStart(const std::function<int()>& run) {
    try {
        return run();
    } catch (...) {
        if (QCoreApplication::instance())
            runGuarded([] { throw; });
        else
            std::fputs("kelumo: the program could not start\n", stderr);
        return 1;
    }
}

} // namespace kelumo

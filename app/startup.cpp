#include "app/startup.h"
#include "app/logging.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace kelumo {

Language languageForLocale(const QString& localeName) {
    // "en" alone or followed by a territory, an encoding or a modifier; not "eo", "enx" or "C".
    if (!localeName.startsWith(QLatin1String("en")))
        return Language::Chinese;
    if (localeName.size() == 2)
        return Language::English;
    const QChar next = localeName.at(2);
    return next == u'_' || next == u'.' || next == u'@' || next == u'-' ? Language::English
                                                                        : Language::Chinese;
}

Language sessionLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return languageForLocale(value);
    }
    return Language::Chinese;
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

} // namespace kelumo

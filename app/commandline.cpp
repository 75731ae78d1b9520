/*
 * Reads the raw arguments before any Qt application object exists and settles on one of five
 * requests: the window, a repair, help, the version, or a wrong argument with its reason. parse()
 * walks argv once and returns at the first argument that decides the request. It skips over Qt's
 * own options, and an option that takes a value also consumes the argument after it. answer() then
 * prints help, the version or the problem and returns the exit status, or returns -1 so that the
 * caller runs the window or the repair.
 */
#include "app/commandline.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cstdio>
#include <string_view>

#ifndef KELUMO_VERSION
#error "KELUMO_VERSION is set by the build"
#endif

namespace kelumo::commandline {
namespace {

// The options Qt's application object takes (QGuiApplication, QApplication and the X11 platform),
// each with one dash or two.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue{"platform",
                                                               "platformpluginpath",
                                                               "platformtheme",
                                                               "plugin",
                                                               "qwindowgeometry",
                                                               "qwindowicon",
                                                               "qwindowtitle",
                                                               "session",
                                                               "display",
                                                               "geometry",
                                                               "title",
                                                               "icon",
                                                               "name",
                                                               "visual",
                                                               "style",
                                                               "stylesheet"};
// Flags that take no value: a match is skipped on its own.
constexpr std::array<std::string_view, 2> kQtFlags{"reverse", "widgetcount"};
// Options that Qt also takes in the form -name=value.
constexpr std::array<std::string_view, 3> kQtJoinedValue{"style", "stylesheet", "qmljsdebugger"};

// A linear scan; the lists hold at most 16 names, so order and speed do not matter.
template <std::size_t N> bool oneOf(std::string_view name, const std::array<std::string_view, N>& list) {
    for (std::string_view s : list)
        if (s == name)
            return true;
    return false;
}

// Converted to the locale's 8-bit encoding and flushed at once, so the text is out before the
// process exits with the status that answer() returns.
void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

Parsed parse(int argc, const char* const* argv) {
    // --repair counts only as the first argument, and the arguments after it are not checked here;
    // anywhere else it is reported as Wrong in the loop.
    if (argc >= 2 && std::string_view(argv[1]) == "--repair")
        return {Request::Repair, {}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const QString shown = QString::fromLocal8Bit(argv[i]);
        // Help and version win only if every argument before them was accepted: "kelumo -platform
        // xcb --help" gives Help, but "kelumo foo --help" gives Wrong for "foo".
        if (arg == "--help" || arg == "-h")
            return {Request::Help, {}};
        if (arg == "--version")
            return {Request::Version, {}};
        if (arg == "--repair")
            return {Request::Wrong, QStringLiteral("--repair must come first: kelumo --repair FILE.avi")};
        // Rejects every argument that is not an option, and also a lone "-", whose size is 1.
        if (arg.size() < 2 || arg[0] != '-')
            return {Request::Wrong, QStringLiteral("unexpected argument '%1'").arg(shown)};
        // Strips one or two dashes, so "-platform" and "--platform" both give "platform"; "---x"
        // leaves "-x", which matches nothing.
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        if (oneOf(name, kQtFlags))
            continue;
        if (oneOf(name, kQtOptionsWithValue)) {
            // The value is taken whatever it looks like: in "-display :0" the ":0" is skipped
            // unread, and "-display" as the last argument is Wrong.
            if (++i >= argc)
                return {Request::Wrong, QStringLiteral("option '%1' needs a value").arg(shown)};
            continue;
        }
        const std::size_t equals = name.find('=');
        // "-style=fusion" gives the name "style=fusion", whose part before '=' is in the joined
        // list, so it is accepted; "-platform=xcb" falls through to unknown option.
        if (equals != std::string_view::npos && oneOf(name.substr(0, equals), kQtJoinedValue))
            continue;
        return {Request::Wrong, QStringLiteral("unknown option '%1'").arg(shown)};
    }
    // Every argument was accepted or skipped, so the window runs.
    return {Request::Window, {}};
}

QString usage() {
    return QStringLiteral(
        "Usage: kelumo [Qt options]\n"
        "       kelumo --repair FILE.avi\n"
        "\n"
        "Webcam preview, photos and video recording.\n"
        "\n"
        "Options:\n"
        "  --repair FILE.avi  repair an unfinished recording in place and exit, without a window\n"
        "  -h, --help         show this help and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "Qt options, as for every Qt program: -platform NAME, -display DISPLAY, -name NAME,\n"
        "-geometry WxH+X+Y, -style STYLE, -stylesheet FILE, -reverse, and the others of the\n"
        "Qt documentation (QGuiApplication, QApplication).\n");
}

QString versionText() {
    return QStringLiteral("kelumo " KELUMO_VERSION "\n");
}

int answer(const Parsed& parsed) {
    switch (parsed.request) {
    case Request::Help:
        print(stdout, usage());
        return 0;
    case Request::Version:
        print(stdout, versionText());
        return 0;
    case Request::Wrong:
        print(stderr, QStringLiteral("kelumo: %1\n\n").arg(parsed.problem) + usage());
        // Status 2 marks a usage error, and the usage text follows the reason on standard error.
        return 2;
    case Request::Window:
    case Request::Repair:
        break;
    }
    // Reached only for Window and Repair, which the caller runs.
    return -1;
}

} // namespace kelumo::commandline

// Where a program in this folder keeps its settings: copied into an installed prefix or a folder
// of its own by tests/tst_install.sh, it answers with the same settings code that kelumo links.
//   settingsplace            prints the settings file's path and its frame rate
//   settingsplace N          first writes the frame rate N, as the frame-rate dialog does
#include "settings/error.h"
#include "settings/inifile.h"
#include "settings/options.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace kelumo;
    const QStringList args = app.arguments();
    try {
        if (args.size() > 1)
            IniFile(options::settingsPath(options::kDialogFileName))
                .writeInteger(options::kSection, options::kFrameRate, args.at(1).toInt());
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    const IniFile ini(options::settingsPath(options::kFileName));
    std::printf("%s %d\n", qPrintable(ini.resolvedPath()),
                ini.readInteger(options::kSection, options::kFrameRate, options::kDefaultFrameRate));
    return 0;
}

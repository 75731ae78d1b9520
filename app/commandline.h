#pragma once
// The command line, read before the application object exists, so that --help, --version and a
// wrong option are answered without a display.
//
//   kelumo [Qt options]        the window
//   kelumo --repair FILE.avi   repairs a recording (app/repaircommand.h)
//   kelumo --help | --version  prints and exits
//
// The Qt options are the ones every Qt program takes (-platform NAME, -display DISPLAY, ...);
// they are passed on to the application object untouched.
#include <QString>

namespace kelumo::commandline {

enum class Request {
    Window,  // run the program
    Repair,  // --repair: runRepairCommand() takes it from here
    Help,    // print usage() on standard output, exit 0
    Version, // print versionText() on standard output, exit 0
    Wrong,   // print what was wrong and usage() on standard error, exit 2
};

struct Parsed {
    Request request = Request::Window;
    QString problem; // for Wrong: what was not understood
};

Parsed parse(int argc, const char* const* argv);

QString usage();
QString versionText();

// Answers Help, Version and Wrong on the standard streams and returns the exit status; -1 for
// Window and Repair, which the caller runs.
int answer(const Parsed& parsed);

} // namespace kelumo::commandline

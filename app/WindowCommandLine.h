#pragma once

class QCoreApplication;

// The window program's command line: --help and --version, which are answered on the
// terminal without opening a window, so without a display too (over SSH, or help2man
// making the manual page at build time).
class WindowCommandLine
{
public:
    // Whether the arguments ask for the help or the version, which a QCoreApplication
    // can answer before any window system is reached.
    static bool asksForText(int argc, char *argv[]);
    // Answers --help and --version and ends the program; refuses an unknown option with
    // a message and exit status 1; otherwise returns and the window opens.
    static void process(const QCoreApplication &app);
};

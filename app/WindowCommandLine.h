#pragma once

#include <QString>

class QCoreApplication;

// The window program's command line: --help and --version, which are answered on the
// terminal without opening a window, so without a display too (over SSH, or help2man
// making the manual page at build time), --new-window, and Qt's -display, read for the
// display a second start hands over on.
class WindowCommandLine
{
public:
    // What a start that opens the window does when one is open on its display already.
    enum class Start {
        RaiseRunning, // brings that one to the front and ends
        NewWindow, // opens another beside it
    };

    // Whether the arguments ask for the help or the version, which a QCoreApplication
    // can answer before any window system is reached.
    static bool asksForText(int argc, char *argv[]);
    // The display Qt's -display option names (X11: it wins over DISPLAY), or an empty
    // text; read before QApplication takes its own options out of the arguments.
    static QString displayOption(int argc, char *argv[]);
    // Answers --help and --version and ends the program; refuses an unknown option with
    // a message and exit status 1; otherwise returns how the window opens.
    static Start process(const QCoreApplication &app);
};

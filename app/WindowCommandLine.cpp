/*
 * Reads the command line in two stages: plain scans of argv that need no application object, then
 * a full parse by QCommandLineParser once one exists. main() depends on the order: asksForText()
 * decides which kind of application object is built, and displayOption() has to see argv before
 * QApplication does.
 */
#include "WindowCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

bool WindowCommandLine::asksForText(int argc, char *argv[])
{
    // The names QCommandLineParser's help and version options answer to.
    for (int i = 1; i < argc; ++i) {
        // Only whole words match, and they must stay in step with what the parser answers to: a
        // name left out here would go on to QApplication, which needs a display.
        for (const char *name : {"-h", "--help", "--help-all", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

QString WindowCommandLine::displayOption(int argc, char *argv[])
{
    // Qt takes the option with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop stops one short of the end, so a -display without a value after it yields the
        // empty text; of several, the first wins.
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

WindowCommandLine::Start WindowCommandLine::process(const QCoreApplication &app)
{
    // Set before the parser runs, since --version prints it.
    QCoreApplication::setApplicationVersion(QStringLiteral(PARAM7316_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Set and read the bus address (01-32) and the baud rate of a 7316 device over a serial "
                       "port, a USB-RS-485 adapter or a serial server on the network, in a window whose texts "
                       "are in Simplified Chinese. The window offers COM1 to COM8; param7316-cli ports --map "
                       "COMn=DEVICE (the settings file) or PARAM7316_COMn names the device behind COMn. A "
                       "second start on the same display brings the running window to the front; on another "
                       "display (another X server, an ssh -X session, another Wayland session) it opens a "
                       "window of its own there."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption newWindow(QStringLiteral("new-window"),
        QStringLiteral("Open another window even when one is open on this display, e.g. for a second adapter: "
                       "it opens 30 pixels down and to the right of the one before it, and a later plain "
                       "start still brings the first window to the front."));
    parser.addOption(newWindow);
    // Ends the program itself for help, version or an unknown option, so the line after it runs
    // for a valid start only.
    parser.process(app);
    return parser.isSet(newWindow) ? Start::NewWindow : Start::RaiseRunning;
}

#include "WindowCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

bool WindowCommandLine::asksForText(int argc, char *argv[])
{
    // The names QCommandLineParser's help and version options answer to.
    for (int i = 1; i < argc; ++i) {
        for (const char *name : {"-h", "--help", "--help-all", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

void WindowCommandLine::process(const QCoreApplication &app)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(PARAM7316_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Set and read the bus address (01-32) and the baud rate of a 7316 device over a serial "
                       "port, a USB-RS-485 adapter or a serial server on the network, in a window whose texts "
                       "are in Simplified Chinese. The window offers COM1 to COM8; param7316-cli ports --map "
                       "COMn=DEVICE (the settings file) or PARAM7316_COMn names the device behind COMn. A "
                       "second start brings the running window to the front."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
}

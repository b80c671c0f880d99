#include "SerialControl.h"

#include <QCoreApplication>
#include <QTextStream>

// Opens the port that each line of its input names, and closes it again, so that a test
// can change the files around a running program between openings. Answers each line
// with "open" or "failed: " and the system's text.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString device;
    while (in.readLineInto(&device)) {
        // As an operator names a device: through the variable of the port it stands behind.
        qputenv("PARAM7316_COM1", device.toLocal8Bit());
        SerialControl port;
        port.setPortOpen(true);
        out << (port.PortOpen() ? QStringLiteral("open") : QStringLiteral("failed: ") + port.failureText()) << '\n';
        out.flush();
        port.setPortOpen(false);
    }
    return 0;
}

// The floor of a CLI command's whole process: a Qt core program that opens the line at
// the given speed, writes the 7 bytes of a read frame and exits.
#include "Frame.h"

#include <QCoreApplication>
#include <QSerialPort>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QSerialPort port(arguments.value(1));
    port.setBaudRate(arguments.value(2).toInt());
    if (!port.open(QIODevice::ReadWrite))
        return 3;
    port.write(Frame::readFrame());
    return port.waitForBytesWritten(1000) ? 0 : 1;
}

#include "PortMap.h"

#include <QtGlobal>

QString PortMap::nameFor(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

QString PortMap::variableFor(int port)
{
    return QStringLiteral("PARAM7316_COM%1").arg(port);
}

bool PortMap::isMapped(int port)
{
    return !qEnvironmentVariableIsEmpty(variableFor(port).toLocal8Bit().constData());
}

// QSerialPort would read a bare "COM1" as /dev/COM1 on Linux, so every name handed on
// is a full device name for this platform.
QString PortMap::deviceFor(int port)
{
    if (isMapped(port))
        return qEnvironmentVariable(variableFor(port).toLocal8Bit().constData());
#ifdef Q_OS_WIN
    return nameFor(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

QString PortMap::exampleDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM12");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("/dev/cu.usbserial-0001");
#else
    return QStringLiteral("/dev/ttyUSB0");
#endif
}

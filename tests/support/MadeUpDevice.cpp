#include "MadeUpDevice.h"

#include <QCoreApplication>

QString MadeUpDevice::path(const QString &name)
{
    return QStringLiteral("/dev/param7316-%1-%2").arg(name).arg(QCoreApplication::applicationPid());
}

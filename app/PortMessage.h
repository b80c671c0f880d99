#pragma once

#include "SerialControl.h"

#include <QString>

// The operator's messages about the port, in Chinese, naming the port and its device.
class PortMessage
{
public:
    static const QString NotReady;
    static const QString CloseBeforeChange;

    static QString openFailed(const SerialControl &port);
    static QString lost(const SerialControl &port);

private:
    static QString portName(const SerialControl &port);
};

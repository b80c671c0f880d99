#pragma once

#include "DeviceAccess.h"
#include "SerialControl.h"
#include "SerialExport.h"

#include <QString>

// The operator's messages about the port, in Chinese, naming the port and its device.
class SERIAL_EXPORT PortMessage
{
public:
    static QString openFailed(const SerialControl &port);
    static QString lost(const SerialControl &port);

    static QString portName(const SerialControl &port);
    // The same, naming this device.
    static QString portName(const SerialControl &port, const QString &device);
    // How port n is mapped, or how it can be, for its tooltip and its messages.
    static QString mapping(int port);
    // Where the USB adapters plugged in now are, or that there is none (after also: 也).
    static QString adapters(const QString &also = {});
    // Why the settings file's mappings are not used; empty when they are.
    static QString settingsProblem();

private:
    // Why the device refused this user, and who can change it.
    static QString noPermission(const DeviceAccess::Permission &access, const QString &systemText);
    // Who holds the device's lock file, and what frees one left behind.
    static QString inUse(const QString &device);
};

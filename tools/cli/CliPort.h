#pragma once

#include "CliOutput.h"
#include "DeviceAccess.h"
#include "Transport.h"

#include <QCoreApplication>
#include <QString>
#include <memory>

// The port a command talks through: chosen by the name given with --port and opened at
// the line settings the command asks for. Every way of reaching a device starts here.
class CliPort
{
    Q_DECLARE_TR_FUNCTIONS(CliPort)

public:
    CliPort();
    ~CliPort();
    CliPort(const CliPort &) = delete;
    CliPort &operator=(const CliPort &) = delete;

    // COM1-COM8 (mapped as in the window), a device path, rfc2217://HOST:PORT or
    // tcp://HOST:PORT; false with the reason for a name that names no port.
    bool select(const QString &name, QString *error);
    // The name as given, and the device it stands for.
    QString name() const { return m_name; }
    QString devicePath() const { return m_device; }

    // Opens at these settings, ready for LineExchange; false leaves the reason in
    // openFailure().
    bool open(const QString &settings);
    bool isOpen() const;
    // New line settings for the open port; a text that does not parse changes nothing.
    void setSettings(const QString &settings);
    // The cause in the run's language, the system's own text after it, then what to do.
    QString openFailure() const;
    // The same as a code for scripts.
    CliOutput::Error openError() const;
    // What to say once an open port has been lost under the command.
    QString lostMessage() const;

    Transport &transport() { return *m_transport; }

private:
    // The name as the operator gave it, with the device behind a COM name.
    QString displayName() const;
    QString nextStep() const;
    // Where the USB adapters plugged in now are, or that there is none.
    static QString adapters();
    // Where the adapters are and how to map the COM name, for one whose device is not there.
    QString unmapped() const;
    // Why the device refused this user, and who can change it.
    static QString noPermission(const DeviceAccess::Permission &access);
    // Who holds the device's lock file, and what frees one left behind.
    QString inUse() const;

    std::unique_ptr<Transport> m_transport;
    QString m_name;
    QString m_device;
    // The COM number the name gave, 0 for a device named directly.
    int m_commPort = 0;
    Transport::Failure m_failure;
};

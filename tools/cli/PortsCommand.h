#pragma once

#include "Command.h"

#include <QJsonValue>
#include <QSettings>

// ports: the machine's serial ports and what COM1-COM8 stand for.
class PortsCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(PortsCommand)

public:
    QString name() const override { return QStringLiteral("ports"); }
    bool usesPort() const override { return false; }
    QList<QCommandLineOption> options() const override;
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;

private:
    // --map COMn=DEVICE, or --unmap COMn (an empty device): written into the settings file.
    static int map(int port, const QString &device, CliOutput &output);
    static int list(CliOutput &output);
    // Why the settings file cannot be used, in words (empty when it can).
    static QString settingsProblem(QSettings::Status status);
    // Whether the device behind a COM name is there, in words and for JSON (null: not looked up).
    static QString presence(const QString &device, QJsonValue *present);
    // "driver ftdi_sio", the kernel driver behind a device; empty when none is known.
    static QString driverText(const QString &driver);
};

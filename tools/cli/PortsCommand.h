#pragma once

#include "Command.h"

#include <QJsonValue>

// ports: the machine's serial ports and what COM1-COM8 stand for.
class PortsCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(PortsCommand)

public:
    QString name() const override { return QStringLiteral("ports"); }
    bool usesPort() const override { return false; }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;

private:
    // Whether the device behind a COM name is there, in words and for JSON (null: not looked up).
    static QString presence(const QString &device, QJsonValue *present);
};

#pragma once

#include "Command.h"

// ports: the machine's serial ports and what COM1-COM8 stand for.
class PortsCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(PortsCommand)

public:
    QString name() const override { return QStringLiteral("ports"); }
    bool usesPort() const override { return false; }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;
};

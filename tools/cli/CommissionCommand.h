#pragma once

#include "Command.h"

// commission: a box of factory-fresh devices given their addresses one after another,
// one device on the line at a time, each result in the record at once. Checks what it
// was given, opens the record and the port, and hands over to Commissioning.
class CommissionCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(CommissionCommand)

public:
    QString name() const override { return QStringLiteral("commission"); }
    QList<QCommandLineOption> options() const override;
    bool takesBaud() const override { return true; }
    bool takesAutoLine() const override { return true; }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;
};

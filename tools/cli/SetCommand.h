#pragma once

#include "Command.h"

// set: the window's Set, read back at the new speed and confirmed.
class SetCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(SetCommand)

public:
    static constexpr int LimitMs = 1000;

    QString name() const override { return QStringLiteral("set"); }
    QList<QCommandLineOption> options() const override;
    bool takesBaud() const override { return true; }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;
};

#pragma once

#include "Command.h"

// read: the window's Read, which ends as soon as the reply is whole.
class ReadCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(ReadCommand)

public:
    static constexpr int LimitMs = 1000;

    QString name() const override { return QStringLiteral("read"); }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;
};

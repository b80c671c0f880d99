#pragma once

#include "Command.h"

// scan: the six line settings in turn, for a device whose speed nobody remembers.
class ScanCommand : public Command
{
    Q_DECLARE_TR_FUNCTIONS(ScanCommand)

public:
    static constexpr int LimitMs = 300;

    QString name() const override { return QStringLiteral("scan"); }
    int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) override;
};

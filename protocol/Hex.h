#pragma once

#include <QByteArray>
#include <QString>

// Bytes as the simulator's log and the CLI show them: "3E 46 46 54 49 29 3C".
class Hex
{
public:
    static QString text(const QByteArray &bytes);
};

#pragma once

#include "SerialExport.h"

#include <QString>
#include <QStringView>
#include <optional>

// A line-settings text such as "9600,n,8,1": baud, parity letter, data bits, stop bits.
struct SERIAL_EXPORT LineSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    qint32 baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    static std::optional<LineSettings> parse(QStringView text);
    QString toString() const;
    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

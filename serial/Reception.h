#pragma once

#include "SerialExport.h"

#include <QByteArray>
#include <QString>

// What the return-data box makes of received bytes: one character per byte.
class SERIAL_EXPORT Reception
{
public:
    // The receive buffer's size; the box never grows past it.
    static constexpr qsizetype Limit = 512;

    static QString appended(const QString &shown, const QByteArray &bytes);
    static QString hexOf(const QString &shown);
};

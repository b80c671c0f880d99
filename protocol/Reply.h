#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// The 7316's answer to a read frame: address as packed BCD, then the baud code digit.
class Reply
{
public:
    static QString addressText(QChar first);
    static QString baudField(QStringView received);
    static QString settingsText(const QString &shown);
    static QByteArray bytes(int address, char baudCode);
    static bool isPackedBcd(int value);
};

#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

// The 7316's answer to a read frame: address as packed BCD, then the baud code digit.
class Reply
{
public:
    struct Reading
    {
        int address = 0;
        QString code;
        QString settings;
    };

    // A whole, well-formed reply: a BCD address 01-32 and a known baud code.
    static std::optional<Reading> decode(const QByteArray &bytes);
    static QString addressText(QChar first);
    static QString baudField(QStringView received);
    static QString settingsText(const QString &shown);
    static QByteArray bytes(int address, char baudCode);
    static bool isPackedBcd(int value);
};

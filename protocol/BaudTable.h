#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The six baud codes "1".."6" and the line-settings strings they stand for.
class BaudTable
{
public:
    static const QString DefaultCode;
    static const QString DefaultSettings;

    static QStringList settingsList();
    static std::optional<QString> codeFor(QStringView settings);
    static std::optional<QString> settingsFor(QStringView code);
    // The same table by baud rate, as people name a speed: "19200" is code "4".
    static std::optional<QString> codeForRate(QStringView rate);
    static std::optional<int> rateFor(QStringView code);
};

/*
 * Keeps the baud codes, settings texts and rates in one fixed table, which each lookup scans from
 * the top. A lookup without a matching row returns nullopt, so callers have to handle unknown
 * text.
 */
#include "BaudTable.h"

#include <array>

namespace {
struct Row
{
    const char16_t *code;
    const char16_t *settings;
    int rate;
};

// settingsList() gives the settings in this order. Each column must stay free of duplicates, since
// the first match wins.
constexpr std::array<Row, 6> Rows{{
    {u"1", u"2400,n,8,1", 2400},
    {u"2", u"4800,n,8,1", 4800},
    {u"3", u"9600,n,8,1", 9600},
    {u"4", u"19200,n,8,1", 19200},
    {u"5", u"38400,n,8,1", 38400},
    {u"6", u"115200,n,8,1", 115200},
}};
}

// Both defaults must name the same row of the table.
const QString BaudTable::DefaultCode = QStringLiteral("3");
const QString BaudTable::DefaultSettings = QStringLiteral("9600,n,8,1");

QStringList BaudTable::settingsList()
{
    QStringList list;
    for (const Row &row : Rows)
        list.append(QString::fromUtf16(row.settings));
    return list;
}

// Lookups compare whole texts exactly: "9600,N,8,1" or " 9600,n,8,1" are no settings.
std::optional<QString> BaudTable::codeFor(QStringView settings)
{
    for (const Row &row : Rows) {
        if (settings == QStringView(row.settings))
            return QString::fromUtf16(row.code);
    }
    return std::nullopt;
}

std::optional<QString> BaudTable::codeForRate(QStringView rate)
{
    for (const Row &row : Rows) {
        // Compared as decimal text, so "09600" matches no row although its number would.
        if (rate == QString::number(row.rate))
            return QString::fromUtf16(row.code);
    }
    return std::nullopt;
}

std::optional<int> BaudTable::rateFor(QStringView code)
{
    for (const Row &row : Rows) {
        if (code == QStringView(row.code))
            return row.rate;
    }
    return std::nullopt;
}

std::optional<QString> BaudTable::settingsFor(QStringView code)
{
    for (const Row &row : Rows) {
        if (code == QStringView(row.code))
            return QString::fromUtf16(row.settings);
    }
    return std::nullopt;
}

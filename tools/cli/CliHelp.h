#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The parser's help laid out for a terminal, where a Chinese character takes two
// columns (the parser counts one): the descriptions in one column, every line
// wrapped to fit 80 columns.
class CliHelp
{
public:
    // The parser's own limit: at most 79 columns, the terminal's last one left free.
    static constexpr qsizetype Width = 79;

    static QString layout(const QString &help);
    // The columns a text takes on a terminal: two for CJK characters and full-width forms.
    static qsizetype columns(QStringView text);
    // Lines of at most width columns, broken at spaces or beside a CJK character, never
    // before closing punctuation nor after opening punctuation.
    static QStringList wrap(const QString &text, qsizetype width);
};

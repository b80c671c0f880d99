/*
 * Collects benchmark rows, prints them as a Markdown table and supplies the statistics and number
 * formats the benches share. The statistics sort their own copy and give 0 for an empty list.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>

void Table::print() const
{
    std::printf("\n| figure | ours | reference | target | met |\n|---|---|---|---|---|\n");
    for (const Row &row : m_rows) {
        std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.ours),
            qPrintable(row.reference), qPrintable(row.target),
            !row.met       ? "(information)"
                : *row.met ? "yes"
                           : "NO");
    }
    std::fflush(stdout);
}

bool Table::allMet() const
{
    // Rows without a verdict count as met, so only an explicit no makes this false.
    return std::all_of(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.met.value_or(true); });
}

double Table::percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 10 values, p = 0.5 picks index 5, the sixth smallest; p = 1 would point past the end
    // and is held to the last.
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size()))));
}

double Table::median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype half = values.size() / 2;
    // An even count averages the middle two: 1, 2, 4, 9 gives 3.
    return values.size() % 2 ? values.at(half) : (values.at(half - 1) + values.at(half)) / 2;
}

QString Table::ms(double value)
{
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 3 : 1);
}

QString Table::ratio(double value)
{
    return QStringLiteral("%1x").arg(value, 0, 'f', 3);
}

QString Table::kib(double value)
{
    return QStringLiteral("%1 KiB").arg(qint64(value));
}

#pragma once

#include <QList>
#include <QString>

#include <optional>

// The benchmark's printed table: one row per figure, each naming its reference and target.
class Table
{
public:
    struct Row
    {
        QString figure;
        QString ours;
        QString reference;
        QString target;
        // Empty for a row that only informs.
        std::optional<bool> met;
    };

    void add(Row row) { m_rows.append(std::move(row)); }
    void print() const;
    bool allMet() const;

    static double percentile(QList<double> values, double p);
    static double median(QList<double> values);
    static QString ms(double value);
    static QString ratio(double value);
    static QString kib(double value);

private:
    QList<Row> m_rows;
};

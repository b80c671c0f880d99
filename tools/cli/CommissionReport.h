#pragma once

#include "CliOutput.h"
#include "LineExchange.h"
#include "Reply.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// What commissioning tells about each device and the run: the record's row of a
// device set, its line (with --json its object), the tally, and the summary at the end.
class CommissionReport
{
    Q_DECLARE_TR_FUNCTIONS(CommissionReport)

public:
    // A device set: when, what it held at which line settings, what it was asked for
    // and how it answered.
    struct Device
    {
        QDateTime time;
        QString line;
        Reply::Reading had;
        Reply::Reading asked;
        LineExchange::SetResult set;
    };

    CommissionReport(const CliOutput &output, const QString &port, const QString &recordPath);

    // As the record keeps it: the row written before the set frame goes out, with what
    // was asked, and the outcome's row.
    QStringList aheadRow(const Device &device) const;
    QStringList row(const Device &device) const;
    // The record did not take the row before the set: nothing was sent.
    void aheadNotWritten(const Device &device, const QString &recordError) const;
    // Its object or line, a record that did not take it, and whether its address is
    // used up (the device may hold it) or left free.
    void deviceSet(const Device &device, bool used, bool recorded, const QString &recordError);
    void deviceSkipped(const QString &line, const Reply::Reading &had);
    // The last output: how the run ended, why (the error of a run stopped by a fault;
    // a mismatch counts as one), the next address to give if any. Returns the exit status.
    int summary(
        std::optional<CliOutput::Error> error, const QString &ended, const QString &key, std::optional<int> next) const;

private:
    static QString result(const Device &device);

    const CliOutput &m_output;
    QString m_port;
    QString m_recordPath;
    // Devices set or skipped; the next one's number is one more.
    int m_devices = 0;
    int m_confirmed = 0;
    int m_mismatched = 0;
    int m_skipped = 0;
};

/*
 * Turns what happened to each device into record rows, output objects, lines and messages, and
 * keeps the tally for the end of the run. Commissioning asks for aheadRow() before a set and row()
 * after it and appends them itself; nothing here writes the record. deviceSet() and
 * deviceSkipped() number the devices from one shared counter and raise the counts that summary()
 * later reports and bases the exit status on.
 */
#include "CommissionReport.h"

#include "AddressList.h"
#include "Command.h"
#include "CommissionRecord.h"

#include <QJsonObject>

namespace {
// The line is where the device was heard; it stands beside the settings the device reported about
// itself.
QJsonObject readingWithLine(const Reply::Reading &reading, const QString &line)
{
    QJsonObject object = Command::readingJson(reading);
    object.insert(QStringLiteral("line"), line);
    return object;
}
}

// The output is held by reference and has to outlive the report; the two strings are copies.
CommissionReport::CommissionReport(const CliOutput &output, const QString &port, const QString &recordPath)
    : m_output(output)
    , m_port(port)
    , m_recordPath(recordPath)
{
}

// An unreadable reply is kept as a mismatch too. The got columns tell them apart: row() leaves
// them empty without a reading, and CommissionRecord::read() takes a mismatch without a got
// address as a doubt.
QString CommissionReport::result(const Device &device)
{
    using Outcome = LineExchange::SetResult::Outcome;
    switch (device.set.outcome) {
    case Outcome::Confirmed: return CommissionRecord::Confirmed;
    case Outcome::NoReply: return CommissionRecord::NoAnswer;
    case Outcome::Mismatch:
    case Outcome::NotAReply: break;
    }
    return CommissionRecord::Mismatch;
}

// The fields follow CommissionRecord::Header in number and order, since a row of another length is
// skipped when the record is read. The got address here is the one a resumed run treats as used if
// no outcome row follows.
QStringList CommissionReport::aheadRow(const Device &device) const
{
    return {CommissionRecord::timestamp(device.time), m_port, AddressList::text(device.had.address),
        device.had.settings, AddressList::text(device.asked.address), device.asked.settings, CommissionRecord::SetSent};
}

void CommissionReport::aheadNotWritten(const Device &device, const QString &recordError) const
{
    const QString text = tr("could not write the record %1: %2; nothing was sent to the device, it still holds %3; "
                            "the run ends here");
    m_output.progress(text.arg(m_recordPath, recordError, Command::readingText(device.had)));
}

QStringList CommissionReport::row(const Device &device) const
{
    const auto &got = device.set.reading;
    // The time is the device's own, not the moment of writing, so both rows of one set carry the
    // same timestamp.
    return {CommissionRecord::timestamp(device.time), m_port, AddressList::text(device.had.address),
        device.had.settings, got ? AddressList::text(got->address) : QString(), got ? got->settings : QString(),
        result(device)};
}

void CommissionReport::deviceSet(const Device &device, bool used, bool recorded, const QString &recordError)
{
    const LineExchange::SetResult &set = device.set;
    using Outcome = LineExchange::SetResult::Outcome;
    ++m_devices;
    // These start values already fit part of the outcomes: an unreadable reply keeps "mismatch", a
    // missing one keeps "no reply at". Each case below replaces only what differs.
    QString shown = tr("mismatch", "a set's result as shown");
    QString got = tr("no reply at %1").arg(device.asked.settings);
    // Present whenever the outcome is Confirmed or Mismatch.
    const Reply::Reading reading = set.reading.value_or(Reply::Reading());
    switch (set.outcome) {
    case Outcome::Confirmed:
        shown = tr("confirmed", "a set's result as shown");
        got = Command::readingText(reading);
        break;
    case Outcome::Mismatch: got = Command::readingText(reading); break;
    case Outcome::NotAReply: got = Command::unread(set.reply).text; break;
    case Outcome::NoReply: shown = tr("no answer after set", "a set's result as shown"); break;
    }

    QJsonObject object{{QStringLiteral("command"), QStringLiteral("commission")}, {QStringLiteral("number"), m_devices},
        {QStringLiteral("time"), CommissionRecord::timestamp(device.time)}, {QStringLiteral("port"), m_port},
        {QStringLiteral("had"), readingWithLine(device.had, device.line)},
        {QStringLiteral("asked"), Command::readingJson(device.asked)},
        {QStringLiteral("answer"), CliOutput::hex(set.answer)},
        {QStringLiteral("reply"), CliOutput::hex(set.reply.bytes)}, {QStringLiteral("result"), result(device)},
        {QStringLiteral("recorded"), recorded}};
    // Left out rather than filled with zeros when nothing readable came back.
    if (set.reading)
        object.insert(QStringLiteral("got"), Command::readingJson(*set.reading));
    m_output.object(object);
    const QString address = AddressList::text(device.asked.address);
    const QString had = Command::readingText(device.had);
    if (set.outcome == Outcome::Confirmed) {
        m_output.line(tr("%1 %2: %3 -> %4").arg(address, shown, had, got));
    } else {
        const QString other = tr("%1 %2: %3 -> %4 (asked for %5)");
        m_output.line(other.arg(address, shown, had, got, Command::readingText(device.asked)));
    }

    // The set frame is already out at this point, so the message has to name all that the device
    // may hold: one reading if it answered, otherwise both the new values and the old.
    if (!recorded) {
        // Its row before the set is in the record: the address is not given again.
        const QString holds = set.reading
            ? Command::readingText(*set.reading)
            : tr("%1, or still %2 (no answer after the set)").arg(Command::readingText(device.asked), had);
        const QString lost = tr("could not write the record %1: %2; the run ends here. The device holds %3: write "
                                "it down");
        m_output.progress(lost.arg(m_recordPath, recordError, holds));
    }
    if (set.outcome == Outcome::Confirmed) {
        ++m_confirmed;
        return;
    }
    // Counts every outcome but Confirmed, so a device that gave no answer is among the mismatched
    // in the summary.
    ++m_mismatched;
    if (used) {
        const QString doubt
            = tr("address %1 may be in use by that device: check it with `read`; it is not given again");
        m_output.progress(doubt.arg(address));
    } else {
        m_output.progress(tr("address %1 stays free for the next device").arg(address));
    }
}

// A skipped device takes a number but no address and gets no row in the record, so a resumed run
// knows nothing of it.
void CommissionReport::deviceSkipped(const QString &line, const Reply::Reading &had)
{
    ++m_devices;
    ++m_skipped;
    m_output.object({{QStringLiteral("command"), QStringLiteral("commission")}, {QStringLiteral("number"), m_devices},
        {QStringLiteral("time"), CommissionRecord::timestamp(QDateTime::currentDateTime())},
        {QStringLiteral("port"), m_port}, {QStringLiteral("had"), readingWithLine(had, line)},
        {QStringLiteral("result"), QStringLiteral("skipped")}});
    m_output.line(tr("skipped: %1").arg(Command::readingText(had)));
}

int CommissionReport::summary(
    std::optional<CliOutput::Error> error, const QString &ended, const QString &key, std::optional<int> next) const
{
    // A fault that ended the run keeps its own error. Without one, a single mismatch among any
    // number of confirmed devices still makes the run fail.
    if (!error && m_mismatched > 0)
        error = CliOutput::Error::Mismatch;
    QJsonObject summary{{QStringLiteral("confirmed"), m_confirmed}, {QStringLiteral("mismatched"), m_mismatched},
        {QStringLiteral("skipped"), m_skipped}, {QStringLiteral("ended"), key},
        {QStringLiteral("record"), m_recordPath}};
    if (next)
        summary.insert(QStringLiteral("next"), *next);
    const QString more = next ? tr("; next address %1").arg(AddressList::text(*next)) : QString();
    // The last two texts go in with one arg() call, so a percent sign within the first is not
    // taken for a placeholder.
    const QString text = tr("%1 confirmed, %2 mismatched, %3 skipped (%4)%5")
                             .arg(m_confirmed)
                             .arg(m_mismatched)
                             .arg(m_skipped)
                             .arg(ended, more);
    return error ? m_output.fail(*error, text, summary) : m_output.finish(text, summary);
}

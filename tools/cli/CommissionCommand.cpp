/*
 * Checks the options of a commissioning run, claims its record and opens the port, then leaves the
 * work to Commissioning. run() goes from the cheapest check to the most binding step: option
 * values first, then the lock, the record, and the port last. Each step that fails returns through
 * the output with its own message. The lock is a local of run(), and Commissioning::run() is
 * called inside it, so the record stays claimed until the summary is out.
 */
#include "CommissionCommand.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "CommissionRecord.h"
#include "Commissioning.h"
#include "OperatorInput.h"
#include "Transports.h"

#include <QCommandLineParser>
#include <QLockFile>

#include <algorithm>

namespace {
const QString FirstOption = QStringLiteral("first");
const QString LastOption = QStringLiteral("last");
const QString RecordOption = QStringLiteral("record");
const QString ResumeOption = QStringLiteral("resume");
const QString YesOption = QStringLiteral("yes");
}

QList<QCommandLineOption> CommissionCommand::options() const
{
    // Only --last has a default, so run() can read its value unasked, while --first and --record
    // have to be checked for being there.
    return {{FirstOption, tr("commission: the first address to give, 01-32."), QStringLiteral("NN")},
        {LastOption, tr("commission: the last address to give (default 32)."), QStringLiteral("NN"),
            AddressList::text(AddressList::Last)},
        {RecordOption, tr("commission: the CSV record, one row per device set."),
            tr("FILE", "the value of --record in the help")},
        {ResumeOption, tr("commission: go on after the highest address the record confirmed.")},
        {YesOption, tr("commission: set each device found without asking.")}};
}

int CommissionCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    if (!parser.isSet(FirstOption))
        return output.usage(needs(name(), FirstOption));
    const auto first = address(parser.value(FirstOption));
    const auto last = address(parser.value(LastOption));
    if (!first)
        return output.usage(tr("--first takes 01 to 32"));
    // first is known to hold a value by now, so it can serve as the lower bound: --first 05 with
    // --last 03 is refused, naming 05 as the least --last may be.
    if (!last || *last < *first)
        return output.usage(tr("--last takes %1 to 32").arg(AddressList::text(*first)));
    if (!parser.isSet(BaudOption))
        return output.usage(needs(name(), BaudOption));
    const auto code = BaudTable::codeForRate(parser.value(BaudOption));
    if (!code)
        return output.usage(baudTakes());
    // An option left out and one given an empty value both end up here as an empty path.
    const QString path = parser.value(RecordOption);
    if (path.isEmpty())
        return output.usage(tr("commission needs --record FILE.csv"));

    // A raw TCP server's line keeps its speed: a device set to another would be lost to
    // it, its address in doubt.
    const bool fixed = Transports::kindOf(port.devicePath()) == Transports::Kind::Tcp;
    QString line = parser.isSet(LineOption) ? parser.value(LineOption) : AutoLine;
    // Looking for the speed means changing the line's settings, which a fixed line does not
    // follow, so one setting takes the place of the search.
    if (fixed && line == AutoLine)
        line = BaudTable::DefaultSettings;
    const QString target = BaudTable::settingsFor(*code).value_or(QString());
    // Only the part before the first comma, the speed, is compared: a line at 9600,n,8,1 with a
    // target of 19200,n,8,1 is refused.
    if (fixed && line.section(u',', 0, 0) != target.section(u',', 0, 0)) {
        // The option and its value as given: one placeholder, not a text of its own.
        const QString refused = tr("%1 over tcp://: the device would be lost at its new speed, the line staying at %2")
                                    .arg(QStringLiteral("--") + BaudOption + u' ' + parser.value(BaudOption), line);
        return output.usage(refused + fixedAtServer());
    }

    // One run per record: two benches on one file would give each address twice. A lock
    // left by a run that was killed is taken over (its process is gone).
    QLockFile lock(path + QStringLiteral(".lock"));
    // Zero turns off expiry by age: a run waiting for an operator easily outlasts QLockFile's
    // default of 30 seconds and must not lose its lock for that.
    lock.setStaleLockTime(0);
    // Does not wait: a second run is told at once rather than left hanging until the first one
    // ends.
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            return output.usage(tr("cannot write the record %1: its lock %2 cannot be made").arg(path, lock.fileName()),
                CliOutput::Error::RecordUnwritable);
        }
        qint64 pid = 0;
        QString host;
        QString program;
        QString who;
        // When the lock's owner cannot be read, who stays empty and the message still makes sense
        // without it.
        if (lock.getLockInfo(&pid, &host, &program))
            who = tr(" (process %1, %2, on %3)").arg(pid).arg(program, host);
        return output.usage(
            tr("%1 is in use by another run%2: one run per record").arg(path, who), CliOutput::Error::RecordInUse);
    }

    // The record is checked before any device is touched.
    CommissionRecord record;
    const bool resume = parser.isSet(ResumeOption);
    // Each result but Ok returns, so past this switch the record has its header and is open for
    // appending.
    switch (record.open(path, resume)) {
    case CommissionRecord::Opened::Ok: break;
    case CommissionRecord::Opened::Exists:
        return output.usage(tr("%1 already holds a record: give --resume to go on with it, or another file").arg(path),
            CliOutput::Error::RecordExists);
    case CommissionRecord::Opened::NotARecord:
        return output.usage(
            tr("%1 is not a commissioning record: its first line is \"%2\"").arg(path, record.firstLine()),
            CliOutput::Error::NotARecord);
    case CommissionRecord::Opened::CannotRead:
        return output.usage(
            tr("cannot read the record %1: %2").arg(path, record.errorText()), CliOutput::Error::RecordUnreadable);
    case CommissionRecord::Opened::CannotWrite:
        return output.usage(
            tr("cannot write the record %1: %2").arg(path, record.errorText()), CliOutput::Error::RecordUnwritable);
    }
    // With --first 01 and a record that used up 1, 2 and 5, the run goes on at 6; the gaps 3 and 4
    // are not filled. A --first above the highest address wins, so 10 stays 10. The check for an
    // empty set also keeps max_element from returning end().
    int next = *first;
    if (resume && !record.given().isEmpty()) {
        const int highest = *std::max_element(record.given().begin(), record.given().end());
        next = std::max(next, highest + 1);
        const QString found
            = tr("%1: %2 confirmed, the highest address used %3").arg(path).arg(record.confirmedCount());
        output.progress(found.arg(AddressList::text(highest)));
        // These addresses are part of given() as well, so the highest address above already counts
        // them.
        for (const CommissionRecord::Doubt &doubt : record.doubts()) {
            const QString outcome = doubt.result.isEmpty()   ? tr("no outcome recorded")
                : doubt.result == CommissionRecord::NoAnswer ? tr("no answer after set")
                                                             : tr("no 7316 reply after set");
            const QString text = tr("%1: set sent, %2 — check that device with `read`; the address is not given again");
            output.progress(text.arg(AddressList::text(doubt.address), outcome));
        }
    }

    // Unlike the other commands, commission looks for the device's speed by default.
    const QStringList lines = line == AutoLine ? BaudTable::settingsList() : QStringList{line};
    // With no address left, say next 33 after 32 was used, the port is not opened at all:
    // Commissioning::run() goes straight to its summary.
    if (next <= *last && !port.open(lines.first()))
        return output.fail(port.openError(), port.openFailure());

    OperatorInput::catchInterrupt();
    OperatorInput input(!parser.isSet(YesOption));
    Commissioning commissioning(port, output, record, path, input);
    // Range, target and lines have to be in place before run(), which compares the range first and
    // then polls at the lines.
    commissioning.setRange(next, *last);
    commissioning.setTarget(*code);
    commissioning.setLines(lines);
    return commissioning.run();
}

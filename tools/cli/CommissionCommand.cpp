#include "CommissionCommand.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "CommissionRecord.h"
#include "Commissioning.h"
#include "OperatorInput.h"

#include <QCommandLineParser>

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
    if (!last || *last < *first)
        return output.usage(tr("--last takes %1 to 32").arg(AddressList::text(*first)));
    if (!parser.isSet(BaudOption))
        return output.usage(needs(name(), BaudOption));
    const auto code = BaudTable::codeForRate(parser.value(BaudOption));
    if (!code)
        return output.usage(baudTakes());
    const QString path = parser.value(RecordOption);
    if (path.isEmpty())
        return output.usage(tr("commission needs --record FILE.csv"));

    // The record is checked before any device is touched.
    CommissionRecord record;
    const bool resume = parser.isSet(ResumeOption);
    switch (record.open(path, resume)) {
    case CommissionRecord::Opened::Ok: break;
    case CommissionRecord::Opened::Exists:
        return output.usage(tr("%1 already holds a record: give --resume to go on with it, or another file").arg(path),
            CliOutput::Error::RecordExists);
    case CommissionRecord::Opened::NotARecord:
        return output.usage(tr("%1 is not a commissioning record").arg(path), CliOutput::Error::NotARecord);
    case CommissionRecord::Opened::CannotRead:
        return output.usage(
            tr("cannot read the record %1: %2").arg(path, record.errorText()), CliOutput::Error::RecordUnreadable);
    case CommissionRecord::Opened::CannotWrite:
        return output.usage(
            tr("cannot write the record %1: %2").arg(path, record.errorText()), CliOutput::Error::RecordUnwritable);
    }
    int next = *first;
    if (resume && !record.confirmed().isEmpty()) {
        const int highest = *std::max_element(record.confirmed().begin(), record.confirmed().end());
        next = std::max(next, highest + 1);
        const QString found = tr("%1: %2 confirmed, the highest %3").arg(path).arg(record.confirmed().size());
        output.progress(found.arg(AddressList::text(highest)));
    }

    // Unlike the other commands, commission looks for the device's speed by default.
    const QString line = parser.isSet(LineOption) ? parser.value(LineOption) : AutoLine;
    const QStringList lines = line == AutoLine ? BaudTable::settingsList() : QStringList{line};
    if (next <= *last && !port.open(lines.first()))
        return output.fail(port.openError(), port.openFailure());

    OperatorInput::catchInterrupt();
    OperatorInput input(!parser.isSet(YesOption));
    Commissioning commissioning(port, output, record, path, input);
    commissioning.setRange(next, *last);
    commissioning.setTarget(*code);
    commissioning.setLines(lines);
    return commissioning.run();
}

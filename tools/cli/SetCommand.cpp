/*
 * Checks the new address and speed, has the exchange set and confirm them, and turns the outcome
 * into one finish or fail. The arguments are checked before the port is opened, so a usage error
 * leaves the device untouched. After the exchange a lost port is ruled out first; the JSON result
 * is begun before the outcome is looked at and goes with whichever report follows.
 */
#include "SetCommand.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "LineExchange.h"
#include "Transport.h"

#include <QCommandLineParser>

namespace {
const QString AddrOption = QStringLiteral("addr");
}

QList<QCommandLineOption> SetCommand::options() const
{
    return {{AddrOption, tr("set: the new address, 01-32."), QStringLiteral("NN")}};
}

int SetCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    if (!parser.isSet(AddrOption))
        return output.usage(needs(name(), AddrOption));
    // Qualified because the variable being declared already hides the inherited address() inside
    // its own initialiser.
    const auto address = Command::address(parser.value(AddrOption));
    if (!address)
        return output.usage(tr("--addr takes 01 to 32"));
    if (!parser.isSet(BaudOption))
        return output.usage(needs(name(), BaudOption));
    const auto code = BaudTable::codeForRate(parser.value(BaudOption));
    if (!code)
        return output.usage(baudTakes());
    if (!port.open(parser.value(LineOption)))
        return output.fail(port.openError(), port.openFailure());

    LineExchange line(port.transport(), output);
    const LineExchange::SetResult set = line.setAndConfirm(*address, *code, LimitMs);
    if (!port.isOpen())
        return output.fail(CliOutput::Error::PortLost, port.lostMessage());
    // What was asked stays apart from what is read back: if address 5 was asked for and the device
    // reports 4, a mismatch carries 5 under "asked" and 4 in the reading.
    QJsonObject result{
        {QStringLiteral("asked"),
            QJsonObject{{QStringLiteral("address"), *address}, {QStringLiteral("settings"), set.target}}},
        {QStringLiteral("answer"), CliOutput::hex(set.answer)}};
    addAnswer(result, set.reply);
    using Outcome = LineExchange::SetResult::Outcome;
    const QString fixed = fixedNote(port);
    // Present whenever the outcome is Confirmed or Mismatch.
    const Reply::Reading reading = set.reading.value_or(Reply::Reading());
    switch (set.outcome) {
    case Outcome::NoReply:
        // Zero means there is no kept speed to blame, and the silence is reported as NoReply
        // instead.
        if (const qint32 kept = port.transport().keptBaud())
            return output.fail(CliOutput::Error::SpeedKept,
                tr("%1, not %2: no reply after the set frame").arg(serverKept(kept), set.target), result);
        return output.fail(CliOutput::Error::NoReply,
            tr("no reply at %1 after the set frame").arg(set.target) + silenceNote(set.reply) + fixed, result);
    case Outcome::NotAReply: {
        const Unread heard = unread(set.reply);
        return output.fail(
            heard.error, tr("at %1 after the set frame: %2").arg(set.target, heard.text) + fixed, result);
    }
    case Outcome::Mismatch:
        result.insert(QStringLiteral("reading"), readingJson(reading));
        return output.fail(CliOutput::Error::Mismatch,
            tr("mismatch: asked for address %1, %2; the device reports %3")
                .arg(AddressList::text(*address), set.target, readingText(reading)),
            result);
    // Of the outcomes handled here only this one leaves the switch, so the success report below
    // needs no further check.
    case Outcome::Confirmed: break;
    }
    result.insert(QStringLiteral("reading"), readingJson(reading));
    return output.finish(tr("%1 (confirmed)").arg(readingText(reading)), result);
}

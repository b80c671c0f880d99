/*
 * Sends one read frame on the opened line and turns what comes back into a single finish or fail.
 * A lost port is ruled out first, then silence, then bytes that make no reading. The JSON result
 * starts before those last two checks, so their failures still carry the line asked for and the
 * answer.
 */
#include "ReadCommand.h"

#include "CliOutput.h"
#include "CliPort.h"
#include "Frame.h"
#include "LineExchange.h"

#include <QCommandLineParser>

int ReadCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    const QString line = parser.value(LineOption);
    if (!port.open(line))
        return output.fail(port.openError(), port.openFailure());
    LineExchange exchange(port.transport(), output);
    const LineExchange::Answer answer = exchange.exchange(Frame::readFrame(), LimitMs);
    if (!port.isOpen())
        return output.fail(CliOutput::Error::PortLost, port.lostMessage());
    QJsonObject result{{QStringLiteral("line"), line}};
    addAnswer(result, answer);
    // Tested before plain silence, which would otherwise claim this case as NoReply.
    if (answer.silent() && port.transport().keptBaud() != 0)
        return output.fail(CliOutput::Error::SpeedKept,
            tr("%1, not %2: no reply").arg(serverKept(port.transport().keptBaud()), line), result);
    if (answer.silent())
        return output.fail(CliOutput::Error::NoReply, noReply() + silenceNote(answer), result);
    const auto reading = LineExchange::reading(answer);
    if (!reading) {
        const Unread heard = unread(answer);
        return output.fail(heard.error, heard.text, result);
    }
    // The reading's members are merged in beside "line", not nested under a key as set does.
    const QJsonObject values = readingJson(*reading);
    for (auto it = values.begin(); it != values.end(); ++it)
        result.insert(it.key(), it.value());
    return output.finish(readingText(*reading), result);
}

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
        return output.portError(port.openFailure());
    LineExchange exchange(port.transport(), output);
    const QByteArray reply = exchange.exchange(Frame::readFrame(), LimitMs);
    if (!port.isOpen())
        return output.portError(port.lostMessage());
    QJsonObject result{{QStringLiteral("reply"), CliOutput::hex(reply)}, {QStringLiteral("line"), line}};
    if (reply.isEmpty())
        return output.finish(CliOutput::NoReply, CliOutput::noReply(), result);
    const auto reading = Reply::decode(reply);
    if (!reading)
        return output.finish(CliOutput::NoReply, CliOutput::notAReply(reply), result);
    const QJsonObject values = CliOutput::readingJson(*reading);
    for (auto it = values.begin(); it != values.end(); ++it)
        result.insert(it.key(), it.value());
    return output.finish(CliOutput::Done, CliOutput::readingText(*reading), result);
}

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
    const QByteArray reply = exchange.exchange(Frame::readFrame(), LimitMs);
    if (!port.isOpen())
        return output.fail(CliOutput::Error::PortLost, port.lostMessage());
    QJsonObject result{{QStringLiteral("reply"), CliOutput::hex(reply)}, {QStringLiteral("line"), line}};
    if (reply.isEmpty() && port.transport().keptBaud() != 0)
        return output.fail(CliOutput::Error::SpeedKept,
            tr("%1, not %2: no reply").arg(serverKept(port.transport().keptBaud()), line), result);
    if (reply.isEmpty())
        return output.fail(CliOutput::Error::NoReply, noReply(), result);
    const auto reading = LineExchange::reading(reply);
    if (!reading) {
        const Unread heard = unread(reply);
        return output.fail(heard.error, heard.text, result);
    }
    const QJsonObject values = readingJson(*reading);
    for (auto it = values.begin(); it != values.end(); ++it)
        result.insert(it.key(), it.value());
    return output.finish(readingText(*reading), result);
}

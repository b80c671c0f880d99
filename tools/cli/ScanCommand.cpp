#include "ScanCommand.h"

#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "Frame.h"
#include "LineExchange.h"
#include "SerialControl.h"

#include <QCommandLineParser>
#include <QJsonArray>

int ScanCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    if (!port.open(parser.value(LineOption)))
        return output.portError(port.openFailure());
    LineExchange line(port.control(), output);
    QJsonArray tried;
    for (const QString &settings : BaudTable::settingsList()) {
        port.control().setSettings(settings);
        const QByteArray reply = line.exchange(Frame::readFrame(), LimitMs);
        const auto reading = Reply::decode(reply);
        output.progress(tr("scan: %1 %2")
                            .arg(settings,
                                reading               ? CliOutput::readingText(*reading)
                                    : reply.isEmpty() ? CliOutput::noReply()
                                                      : CliOutput::hex(reply)));
        tried.append(QJsonObject{{QStringLiteral("line"), settings}, {QStringLiteral("reply"), CliOutput::hex(reply)}});
        if (reading) {
            QJsonObject result = CliOutput::readingJson(*reading);
            result.insert(QStringLiteral("tried"), tried);
            return output.finish(
                CliOutput::Done, tr("found at %1: %2").arg(settings, CliOutput::readingText(*reading)), result);
        }
    }
    return output.finish(
        CliOutput::NoReply, tr("no reply at any of the six speeds"), {{QStringLiteral("tried"), tried}});
}

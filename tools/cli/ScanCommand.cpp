#include "ScanCommand.h"

#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "Frame.h"
#include "LineExchange.h"
#include "Transport.h"

#include <QCommandLineParser>
#include <QJsonArray>

// Over raw TCP the server's line settings apply whatever is asked: one try says it all.
int ScanCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    if (!port.open(parser.value(LineOption)))
        return output.portError(port.openFailure());
    LineExchange line(port.transport(), output);
    QJsonArray tried;
    const bool fixed = port.transport().settingsFixed();
    for (const QString &settings : fixed ? QStringList{parser.value(LineOption)} : BaudTable::settingsList()) {
        port.setSettings(settings);
        const QByteArray reply = line.exchange(Frame::readFrame(), LimitMs);
        if (!port.isOpen())
            return output.portError(port.lostMessage());
        const auto reading = Reply::decode(reply);
        const QString where = fixed ? CliOutput::serversLine() : settings;
        QString heard = CliOutput::hex(reply);
        if (reading)
            heard = CliOutput::readingText(*reading);
        else if (reply.isEmpty())
            heard = CliOutput::noReply();
        output.progress(tr("scan: %1 %2").arg(where, heard));
        tried.append(QJsonObject{{QStringLiteral("line"), settings}, {QStringLiteral("reply"), CliOutput::hex(reply)}});
        if (reading) {
            QJsonObject result = CliOutput::readingJson(*reading);
            result.insert(QStringLiteral("tried"), tried);
            return output.finish(
                CliOutput::Done, tr("found at %1: %2").arg(where, CliOutput::readingText(*reading)), result);
        }
    }
    return output.finish(CliOutput::NoReply,
        fixed ? tr("no reply at %1%2").arg(CliOutput::serversLine(), CliOutput::fixedAtServer())
              : tr("no reply at any of the six speeds"),
        {{QStringLiteral("tried"), tried}});
}

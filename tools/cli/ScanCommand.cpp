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
        return output.fail(port.openError(), port.openFailure());
    LineExchange line(port.transport(), output);
    QJsonArray tried;
    const bool fixed = port.transport().settingsFixed();
    const QString serversLine = tr("the server's line settings");
    for (const QString &settings : fixed ? QStringList{parser.value(LineOption)} : BaudTable::settingsList()) {
        port.setSettings(settings);
        const QByteArray reply = line.exchange(Frame::readFrame(), LimitMs);
        if (!port.isOpen())
            return output.fail(CliOutput::Error::PortLost, port.lostMessage());
        const auto reading = Reply::decode(reply);
        const QString where = fixed ? serversLine : settings;
        QString heard = CliOutput::hex(reply);
        if (reading)
            heard = readingText(*reading);
        else if (reply.isEmpty())
            heard = noReply();
        output.progress(tr("scan: %1 %2").arg(where, heard));
        tried.append(QJsonObject{{QStringLiteral("line"), settings}, {QStringLiteral("reply"), CliOutput::hex(reply)}});
        if (reading) {
            QJsonObject result = readingJson(*reading);
            result.insert(QStringLiteral("tried"), tried);
            return output.finish(tr("found at %1: %2").arg(where, readingText(*reading)), result);
        }
    }
    return output.fail(CliOutput::Error::NoReply,
        fixed ? tr("no reply at %1%2").arg(serversLine, fixedAtServer()) : tr("no reply at any of the six speeds"),
        {{QStringLiteral("tried"), tried}});
}

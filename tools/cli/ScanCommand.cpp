#include "ScanCommand.h"

#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "Frame.h"
#include "LineExchange.h"
#include "ReadCommand.h"
#include "Transport.h"

#include <QCommandLineParser>
#include <QJsonArray>

#include <optional>

// Over raw TCP the server's line settings apply whatever is asked: one try says it all,
// and it waits as long as read does.
// An answer that is no reading (two devices at once, a Telnet server) is told at the end
// if no speed gives a reading, rather than "no reply".
int ScanCommand::run(const QCommandLineParser &parser, CliPort &port, CliOutput &output)
{
    if (!port.open(parser.value(LineOption)))
        return output.fail(port.openError(), port.openFailure());
    LineExchange line(port.transport(), output);
    QJsonArray tried;
    const bool fixed = port.transport().settingsFixed();
    const QString serversLine = tr("the server's line settings");
    std::optional<Unread> firstUnread;
    QString silence;
    for (const QString &settings : fixed ? QStringList{parser.value(LineOption)} : BaudTable::settingsList()) {
        port.setSettings(settings);
        const LineExchange::Answer answer = line.exchange(Frame::readFrame(), fixed ? ReadCommand::LimitMs : LimitMs);
        if (!port.isOpen())
            return output.fail(CliOutput::Error::PortLost, port.lostMessage());
        const auto reading = LineExchange::reading(answer);
        const QString where = fixed ? serversLine : settings;
        QString heard = port.transport().keptBaud() != 0 ? serverKept(port.transport().keptBaud()) : noReply();
        if (reading) {
            heard = readingText(*reading);
        } else if (!answer.silent()) {
            const Unread unreadHere = unread(answer);
            heard = unreadHere.text;
            if (!firstUnread)
                firstUnread = Unread{unreadHere.error, tr("at %1: %2").arg(where, unreadHere.text)};
        } else if (silence.isEmpty()) {
            silence = silenceNote(answer);
        }
        output.progress(tr("scan: %1 %2").arg(where, heard));
        QJsonObject tryHere{{QStringLiteral("line"), settings}};
        addAnswer(tryHere, answer);
        tried.append(tryHere);
        if (reading) {
            QJsonObject result = readingJson(*reading);
            result.insert(QStringLiteral("tried"), tried);
            return output.finish(tr("found at %1: %2").arg(where, readingText(*reading)), result);
        }
    }
    const QJsonObject result{{QStringLiteral("tried"), tried}};
    if (firstUnread)
        return output.fail(firstUnread->error, firstUnread->text + fixedNote(port), result);
    return output.fail(CliOutput::Error::NoReply,
        fixed ? tr("no reply at %1%2").arg(serversLine, silence + fixedNote(port))
              : tr("no reply at any of the six speeds") + silence,
        result);
}

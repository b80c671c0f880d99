/*
 * Drops one Qt warning while its filter is installed, handing other messages to the handler it
 * replaced.
 */
#include "LocaleNotice.h"

#include <QString>
#include <QtGlobal>

namespace {
QtMessageHandler qtHandler = nullptr;

void withoutLocaleNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Detected locale \"")))
        return;
    qtHandler(type, context, message);
}
}

void LocaleNotice::mute()
{
    // A second mute() before unmute() would make the filter forward to itself.
    qtHandler = qInstallMessageHandler(withoutLocaleNotice);
}

void LocaleNotice::unmute()
{
    qInstallMessageHandler(qtHandler);
}

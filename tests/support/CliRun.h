#pragma once

#include "ProgramRun.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>

// What the CLI's tests say to it and expect of it in either language.
namespace CliTexts {
inline const QString TryHelp = QStringLiteral("Try param7316-cli --help for the commands and options.");
inline const QStringList Chinese{QStringLiteral("LANG=zh_CN.UTF-8")};
inline const QStringList English{QStringLiteral("LANG=C.UTF-8")};
}

// param7316-cli run for a test under the locale variables given ("LANG=C.UTF-8"), none
// of the caller's: alone, or several at once, each with a simulator of its own.
class CliRun
{
public:
    using Result = ProgramRun::Result;

    // The program's path, for a test that starts it through another (unshare).
    static QString program();
    static Result run(const QStringList &arguments, const QStringList &locale);
    static std::unique_ptr<ProgramRun> start(const QStringList &arguments, const QStringList &locale);

    // One of several runs at once, with a simulator started with the arguments given
    // unless they are "-". In the arguments and in the output "DEVICE" stands for the
    // simulator's device, "RECORD" for a commissioning record, "NOWHERE" for a device
    // path that names nothing and "DEVNULL" for a link to /dev/null, each the call's
    // own: Qt locks a device by its name while it opens it.
    struct Call
    {
        QStringList simulator;
        QStringList arguments;
        QStringList locale;
        // Written to standard input, which is then closed.
        QByteArray input;
    };
    // Empty when a simulator did not start.
    static QList<Result> atOnce(const QList<Call> &calls);
};

#include "Cli.h"
#include "CliLanguage.h"

#include <QCoreApplication>

namespace {
QtMessageHandler qtHandler = nullptr;

// Under a locale whose characters are not UTF-8 (C, as with LANG unset, or one that is
// not installed) Qt takes UTF-8 itself, as the CLI needs, and says so in four lines of
// English on every run: the switch is kept, the notice dropped. The run's language
// still comes from the environment.
void withoutLocaleNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Detected locale \"")))
        return;
    qtHandler(type, context, message);
}
}

int main(int argc, char *argv[])
{
    qtHandler = qInstallMessageHandler(withoutLocaleNotice);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    QCoreApplication::setApplicationName(QStringLiteral("param7316-cli"));
    CliLanguage::install();
    Cli cli;
    return cli.run(QCoreApplication::arguments());
}

#include "Cli.h"
#include "CliLanguage.h"
#include "LocaleNotice.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The run's language still comes from the environment (CliLanguage).
    LocaleNotice::mute();
    QCoreApplication app(argc, argv);
    LocaleNotice::unmute();
    QCoreApplication::setApplicationName(QStringLiteral("param7316-cli"));
    CliLanguage::install();
    Cli cli;
    return cli.run(QCoreApplication::arguments());
}

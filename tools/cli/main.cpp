#include "Cli.h"
#include "CliLanguage.h"

#include <QCoreApplication>

#include <clocale>

int main(int argc, char *argv[])
{
    // Where the locale the environment names is not installed (LANG passed over SSH to a
    // gateway that lacks it), Qt falls back to UTF-8 with a notice in English. Taking
    // UTF-8 here first keeps the run in its one language; the language is still the one
    // the environment names.
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("param7316-cli"));
    CliLanguage::install();
    Cli cli;
    return cli.run(QCoreApplication::arguments());
}

#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim7316"));
    QString error;
    const auto options = SimOptions::parse(QCoreApplication::arguments(), &error);
    if (!options) {
        // The help and the version are answers (on standard output, for help2man), the rest refusals.
        const QStringList arguments = QCoreApplication::arguments();
        const bool asked
            = arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("--version"));
        std::fprintf(asked ? stdout : stderr, "%s\n", error.toLocal8Bit().constData());
        return asked ? 0 : 2;
    }
    Simulator simulator(*options);
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "sim7316: %s\n", error.toLocal8Bit().constData());
        return 3;
    }
    return simulator.run();
}

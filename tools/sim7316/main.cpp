#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim7316"));
    QString error;
    bool help = false;
    const auto options = SimOptions::parse(QCoreApplication::arguments(), &error, &help);
    if (!options) {
        std::fprintf(help ? stdout : stderr, "%s\n", error.toLocal8Bit().constData());
        return help ? 0 : 2;
    }
    Simulator simulator(*options);
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "sim7316: %s\n", error.toLocal8Bit().constData());
        return 3;
    }
    return simulator.run();
}

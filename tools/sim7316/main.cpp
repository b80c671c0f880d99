/*
 * Turns the command line into options, opens a simulator on them and hands its run result back as
 * the exit status.
 */
#include "LocaleNotice.h"
#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The mute spans only the application's construction, so it must come before it.
    LocaleNotice::mute();
    QCoreApplication app(argc, argv);
    LocaleNotice::unmute();
    QCoreApplication::setApplicationName(QStringLiteral("sim7316"));
    QString error;
    bool answered = false;
    const auto options = SimOptions::parse(QCoreApplication::arguments(), &error, &answered);
    if (!options) {
        // The help and the version are answers (on standard output, for help2man), the rest refusals.
        std::fprintf(answered ? stdout : stderr, "%s\n", error.toLocal8Bit().constData());
        // Scripts can tell the outcomes apart: 0 for an answer, 2 for refused arguments, 3 for a
        // failed open.
        return answered ? 0 : 2;
    }
    Simulator simulator(*options);
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "sim7316: %s\n", error.toLocal8Bit().constData());
        return 3;
    }
    return simulator.run();
}

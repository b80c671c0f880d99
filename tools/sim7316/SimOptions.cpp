/*
 * Turns the command line into one checked set of simulator settings, or into a text for the user.
 * parse() declares the options, lets Qt split the arguments, deals with help, version and stray
 * arguments, then converts the values into optionals in which empty means a bad value. Only after
 * that are the optionals tested, one refusal at a time, and unpacked into the result. A conversion
 * may depend on an earlier one, so the order of both the conversions and the tests matters.
 */
#include "SimOptions.h"

#include "AddressList.h"
#include "BaudTable.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {
constexpr int MaxDelayMs = 60'000;
constexpr int MaxDevices = 1000;

// Empty when the text is no whole number or lies outside low to high, both ends included. toInt
// reads base 10 by default, so "08" is 8 and not a broken octal number.
std::optional<int> number(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// "4001", "127.0.0.1:4001", "[::1]:4001"; an address, not a name.
bool listenOn(const QString &text, QString *address, int *port)
{
    // Group 1 is a bracketed address, group 2 a bare dotted one, group 3 the port: "[::1]:4001"
    // gives "::1" and 4001, "4001" gives only group 3. The form is checked loosely here;
    // "999.1:4001" passes and is turned down later, when Simulator::openListener() converts the
    // address.
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]:|([0-9.]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    *address = host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
    // The pattern allows five digits at most, so the conversion cannot overflow; 65536 to 99999
    // are left to be refused by the range test. By then *address is already written, so a caller
    // must not use it after false.
    const int value = match.captured(3).toInt();
    if (value > 65535)
        return false;
    *port = value;
    return true;
}
}

// The caller has to look at *answered when nothing comes back: the same *error carries help and
// version texts as well as refusals.
std::optional<SimOptions> SimOptions::parse(const QStringList &arguments, QString *error, bool *answered)
{
    *answered = false;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated 7316 device on a pseudo-terminal or a serial port."));
    parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Serve this serial device instead of a pseudo-terminal."), QStringLiteral("DEVICE"));
    const QCommandLineOption link(
        QStringLiteral("link"), QStringLiteral("Make a symlink PATH to the pseudo-terminal."), QStringLiteral("PATH"));
    const QCommandLineOption addr(QStringLiteral("addr"), QStringLiteral("Stored bus address, 01-32."),
        QStringLiteral("NN"), QStringLiteral("01"));
    const QCommandLineOption baud(QStringLiteral("baud"),
        QStringLiteral("Stored speed: 2400, 4800, 9600, 19200, 38400 or 115200."), QStringLiteral("RATE"),
        QStringLiteral("9600"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Wait MS before answering."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption split(QStringLiteral("split"),
        QStringLiteral("Send the reply's bytes in separate writes, MS apart."), QStringLiteral("MS"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption garble(
        QStringLiteral("garble"), QStringLiteral("Answer with an address byte that is not packed BCD."));
    const QCommandLineOption idle(QStringLiteral("exit-after-idle"),
        QStringLiteral("Exit after S seconds without traffic."), QStringLiteral("S"), QStringLiteral("0"));
    const QCommandLineOption refuseSet(
        QStringLiteral("refuse-set"), QStringLiteral("Answer set frames with the values held, and keep them."));
    const QCommandLineOption silentAfterSet(QStringLiteral("silent-after-set"),
        QStringLiteral("Take set frames without answering, and answer nothing after one."));
    const QCommandLineOption devices(QStringLiteral("devices"),
        QStringLiteral("Play N factory-fresh devices in turn, each leaving the line a moment after the read that "
                       "follows its set."),
        QStringLiteral("N"));
    const QCommandLineOption faulty(QStringLiteral("faulty"),
        QStringLiteral("With --devices: only device K plays the faults asked for."), QStringLiteral("K"));
    const QCommandLineOption swapAfter(QStringLiteral("swap-ms"),
        QStringLiteral(
            "With --devices: how long the line is empty before the next device is connected (default 1000)."),
        QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption echo(QStringLiteral("echo"),
        QStringLiteral("The line hears the host: every byte sent comes back at once, whether the device hears it or "
                       "not; the reply follows the echo (after --delay)."));
    const QCommandLineOption echoSplit(QStringLiteral("echo-split"),
        QStringLiteral("As --echo, the echo one byte per write, MS apart; the reply after its last byte."),
        QStringLiteral("MS"));
    const QCommandLineOption alteredEcho(QStringLiteral("altered-echo"),
        QStringLiteral("As --echo, but the byte after each '>' comes back with its lowest bit flipped, as when "
                       "another talker collides (3E 46 ... as 3E 47 ...)."));
    const QCommandLineOption stray(QStringLiteral("stray"),
        QStringLiteral("Put the byte HEX (00 to FF; 00 and FF are an unbiased bus's) on the line just before each "
                       "reply, after the echo."),
        QStringLiteral("HEX"));
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Be a serial server's end on TCP instead (default address 127.0.0.1, port 0 picks one): "
                       "Telnet/RFC 2217 for a client that starts with IAC, raw bytes otherwise."),
        QStringLiteral("[ADDR:]PORT"));
    parser.addOptions({port, link, listen, addr, baud, delay, split, silent, garble, refuseSet, silentAfterSet, idle,
        devices, faulty, swapAfter, echo, echoSplit, alteredEcho, stray});
    // parse() reports a problem by its return value, where QCommandLineParser::process() would
    // print it and end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help and version are looked at before any value is checked, so "--help --addr 99" still
    // shows the help.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        *answered = true;
        *error = parser.helpText();
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        *answered = true;
        *error = QStringLiteral("sim7316 %1").arg(QStringLiteral(PARAM7316_VERSION));
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    SimOptions options;
    options.port = parser.value(port);
    options.link = parser.value(link);
    const auto address = number(parser.value(addr), AddressList::First, AddressList::Last);
    const auto code = BaudTable::codeForRate(parser.value(baud));
    const auto delayMs = number(parser.value(delay), 0, MaxDelayMs);
    // Two kinds of nothing are kept apart here: -1 means the option was not given, an empty
    // optional means its value was bad. 0 is a valid pause and so cannot stand for "not given".
    const auto splitMs = parser.isSet(split) ? number(parser.value(split), 0, MaxDelayMs) : std::optional<int>(-1);
    // The upper limit is one day, 86400 seconds. 0, the default, switches the idle exit off in
    // Simulator::run().
    const auto idleS = number(parser.value(idle), 0, 24 * 3600);
    const auto deviceCount
        = parser.isSet(devices) ? number(parser.value(devices), 1, MaxDevices) : std::optional<int>(0);
    const auto swapMs = number(parser.value(swapAfter), 0, MaxDelayMs);
    // The upper limit is the device count just read: with --devices 3, 1 to 3 pass. Without
    // --devices the count is 0, the range 1 to 0 is empty, and whatever number was given is turned
    // down.
    const auto faultyOne
        = parser.isSet(faulty) ? number(parser.value(faulty), 1, deviceCount.value_or(0)) : std::optional<int>(0);
    const auto echoSplitMs
        = parser.isSet(echoSplit) ? number(parser.value(echoSplit), 0, MaxDelayMs) : std::optional<int>(-1);
    // The pattern demands exactly two digits, so "F" and "0xFF" are refused although a base 16
    // conversion would take them.
    static const QRegularExpression twoHexDigits(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    const bool strayValid = !parser.isSet(stray) || twoHexDigits.match(parser.value(stray)).hasMatch();
    // Sets the text and returns an empty result, so that a refusal below is a single return
    // statement.
    const auto refuse = [error](const QString &text) {
        *error = text;
        return std::optional<SimOptions>();
    };
    if (!address)
        return refuse(QStringLiteral("--addr takes 01 to 32"));
    if (!code)
        return refuse(QStringLiteral("--baud takes 2400, 4800, 9600, 19200, 38400 or 115200"));
    if (!delayMs || !splitMs)
        return refuse(QStringLiteral("--delay and --split take 0 to %1 milliseconds").arg(MaxDelayMs));
    if (!echoSplitMs)
        return refuse(QStringLiteral("--echo-split takes 0 to %1 milliseconds").arg(MaxDelayMs));
    if (!strayValid)
        return refuse(QStringLiteral("--stray takes one byte as two hex digits, 00 to FF"));
    if (!idleS)
        return refuse(QStringLiteral("--exit-after-idle takes a number of seconds"));
    // This test has to precede the two on --faulty: they read *deviceCount, and a bad --devices
    // also makes --faulty fail, which would put the blame on the wrong option.
    if (!deviceCount)
        return refuse(QStringLiteral("--devices takes 1 to %1").arg(MaxDevices));
    // A count of 0 means --devices was not given, since a given one is at least 1. The separate
    // message avoids offering a range of "1 to 0".
    if (!faultyOne && *deviceCount == 0)
        return refuse(QStringLiteral("--faulty goes with --devices"));
    if (!faultyOne)
        return refuse(QStringLiteral("--faulty takes one of the --devices, 1 to %1").arg(*deviceCount));
    if (!swapMs)
        return refuse(QStringLiteral("--swap-ms takes 0 to %1 milliseconds").arg(MaxDelayMs));
    if (!options.port.isEmpty() && !options.link.isEmpty())
        return refuse(QStringLiteral("--link goes with a pseudo-terminal, not with --port"));
    // Without --listen the port keeps its default of -1, by which Simulator::open() knows that no
    // TCP line is wanted; 0 is a real request for a port of the system's choice.
    if (parser.isSet(listen) && !listenOn(parser.value(listen), &options.listenAddress, &options.listenPort))
        return refuse(QStringLiteral("--listen takes [ADDR:]PORT, e.g. 4001 or 127.0.0.1:4001"));
    if (parser.isSet(listen) && (!options.port.isEmpty() || !options.link.isEmpty()))
        return refuse(QStringLiteral("--listen goes alone, not with --port or --link"));
    // From here on the optionals are known to hold values, so they are read without further tests.
    options.address = *address;
    options.baudCode = code->at(0).toLatin1();
    options.delayMs = *delayMs;
    options.splitMs = *splitMs;
    options.silent = parser.isSet(silent);
    options.garble = parser.isSet(garble);
    options.refuseSet = parser.isSet(refuseSet);
    options.silentAfterSet = parser.isSet(silentAfterSet);
    options.exitAfterIdleS = *idleS;
    options.devices = *deviceCount;
    options.faulty = *faultyOne;
    options.swapMs = *swapMs;
    options.alteredEcho = parser.isSet(alteredEcho);
    options.echoSplitMs = *echoSplitMs;
    // Either echo variant switches the echo on by itself. The comparison includes 0, so
    // "--echo-split 0" counts as given, while the -1 of an absent option does not.
    options.echo = parser.isSet(echo) || options.alteredEcho || options.echoSplitMs >= 0;
    // The value was checked as two hex digits above, so the conversion needs no error flag: "FF"
    // becomes 255 and "00" becomes 0, which is why no stray byte is written as -1.
    options.stray = parser.isSet(stray) ? parser.value(stray).toInt(nullptr, 16) : -1;
    return options;
}

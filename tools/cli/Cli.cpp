/*
 * Turns the argument list into one command's run and returns its exit status. The constructor
 * fills m_commands, and run builds the parser from those commands' own options, so the help, the
 * lookup and the refusals draw on one list. The checks go from the general to the particular:
 * syntax, help and version, the command's name, its options, then line settings and port. A failed
 * check ends the run through m_output.usage before the command starts; otherwise the command gets
 * the parsed arguments, the selected port and the output to report through.
 */
#include "Cli.h"

#include "BaudTable.h"
#include "CliHelp.h"
#include "Command.h"
#include "CommissionCommand.h"
#include "LineSettings.h"
#include "PortsCommand.h"
#include "ReadCommand.h"
#include "ScanCommand.h"
#include "SetCommand.h"
#include "Transports.h"

#include <QCommandLineParser>

// The order here is the order of the names in the help and in messages, and the order in which the
// commands' own options reach the parser.
Cli::Cli()
{
    m_commands.push_back(std::make_unique<PortsCommand>());
    m_commands.push_back(std::make_unique<ReadCommand>());
    m_commands.push_back(std::make_unique<SetCommand>());
    m_commands.push_back(std::make_unique<ScanCommand>());
    m_commands.push_back(std::make_unique<CommissionCommand>());
}

// Defaulted here because Cli.h only declares Command, and unique_ptr needs the whole type to
// delete one.
Cli::~Cli() = default;

QStringList Cli::names() const
{
    QStringList names;
    for (const auto &command : m_commands)
        names << command->name();
    return names;
}

QString Cli::commandList() const
{
    QStringList list = names();
    // takeLast needs a list that is not empty, which the constructor's five commands ensure.
    const QString last = list.takeLast();
    return tr("%1 or %2").arg(list.join(tr(", ", "between the names of a list")), last);
}

QString Cli::takers(const QString &option) const
{
    QStringList list;
    for (const auto &command : m_commands) {
        if (command->takes(option))
            list << command->name();
    }
    // No taker gives an empty string and a single one its bare name; "and" needs at least two.
    if (list.size() < 2)
        return list.join(QString());
    const QString last = list.takeLast();
    return tr("%1 and %2").arg(list.join(tr(", ", "between the names of a list")), last);
}

// The match is exact, case included. The pointer stays owned by m_commands; an unknown name gives
// null, which run turns into a usage error.
Command *Cli::find(const QString &name) const
{
    for (const auto &command : m_commands) {
        if (command->name() == name)
            return command.get();
    }
    return nullptr;
}

int Cli::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Read and set the address and speed of a 7316 device, or commission a row of them.") + u'\n'
        + tr("Written into a pipe or a file, text and JSON are UTF-8."));
    parser.addPositionalArgument(tr("command", "the name of the positional argument in the usage line"), commandList());
    const QCommandLineOption json(QStringLiteral("json"), tr("Print one JSON object."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"), tr("Print each frame sent and received, in hex, on standard error."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, tr("Show this help."));
    parser.addOptions({{Command::PortOption,
                           tr("COM1-COM8 (mapped as in the window), a device path, rfc2217://HOST:PORT or "
                              "tcp://HOST:PORT."),
                           QStringLiteral("P")},
        {Command::LineOption, tr("The host's line settings; commission also takes auto, its default: the six in turn."),
            tr("SETTINGS", "the value of --line in the help"), BaudTable::DefaultSettings},
        {Command::BaudOption, tr("set, commission: the new speed, 2400-115200."),
            tr("RATE", "the value of --baud in the help")}});
    for (const auto &command : m_commands)
        parser.addOptions(command->options());
    parser.addOptions({json, verbose, help});
    const QCommandLineOption version = parser.addVersionOption();

    // Unlike process, parse neither prints nor exits by itself, so m_output decides how errors,
    // help and version appear. The output modes are set before the result is looked at, so that an
    // unknown option given beside --json is still reported as JSON.
    const bool parsed = parser.parse(arguments);
    m_output.setJson(parser.isSet(json));
    m_output.setVerbose(parser.isSet(verbose));
    if (!parsed)
        return m_output.usage(parser.errorText());
    if (parser.isSet(help))
        return m_output.plain(CliHelp::layout(parser.helpText()));
    if (parser.isSet(version))
        return m_output.plain(QStringLiteral("param7316-cli %1").arg(QStringLiteral(PARAM7316_VERSION)));
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return m_output.usage(tr("give one command: %1").arg(commandList()));
    // Set before the lookup, so that the JSON for an unknown command carries the word that was
    // typed.
    m_output.setCommand(positional.first());
    Command *command = find(positional.first());
    if (!command)
        return m_output.usage(tr("unknown command: %1").arg(positional.first()));
    // optionNames lists what was given on the command line, not defaults: the default of --line
    // does not count against a command that takes no line.
    for (const QString &option : parser.optionNames()) {
        if (!command->takes(option) && !(json.names() + verbose.names() + help.names()).contains(option)) {
            const QString refusal = tr("%1 does not take --%2 (%3: %4)", "a command, an option, then who takes it");
            const QString takenBy = tr("taken by", "followed by the commands that take an option");
            return m_output.usage(refusal.arg(command->name(), option, takenBy, takers(option)));
        }
    }
    // A command without a port leaves here, so it needs no --port and m_port stays unselected.
    if (!command->usesPort())
        return command->run(parser, m_port, m_output);

    if (!parser.isSet(Command::PortOption))
        return m_output.usage(Command::needs(command->name(), Command::PortOption));
    const QString line = parser.value(Command::LineOption);
    // The word for automatic settings passes only where the command takes it; any other value has
    // to parse. Without --line, the value checked is BaudTable::DefaultSettings.
    if (!(command->takesAutoLine() && line == Command::AutoLine) && !LineSettings::parse(line))
        return m_output.usage(tr("--line: not line settings: %1").arg(line));
    const QString name = parser.value(Command::PortOption);
    // The name goes in before select, so that a failed selection is reported with its port; the
    // device path is added once it is known.
    m_output.setPort(name);
    QString error;
    if (!m_port.select(name, &error))
        return m_output.usage(error);
    m_output.setPort(name, m_port.devicePath());
#ifndef Q_OS_WIN
    // The termios of Linux and the BSDs knows one or two stop bits, nothing between;
    // a serial server across the network sets its own line.
    const auto settings = LineSettings::parse(line);
    // The settings are tested first, because automatic ones may have come this far without
    // parsing.
    if (settings && settings->stopBits == LineSettings::StopBits::OneAndHalf
        && Transports::kindOf(m_port.devicePath()) == Transports::Kind::Local)
        return m_output.usage(tr("--line: 1.5 stop bits: this system's serial driver offers only 1 or 2 (they "
                                 "can be set over rfc2217://)"));
#endif
    return command->run(parser, m_port, m_output);
}

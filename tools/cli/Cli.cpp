#include "Cli.h"

#include "BaudTable.h"
#include "Command.h"
#include "CommissionCommand.h"
#include "LineSettings.h"
#include "PortsCommand.h"
#include "ReadCommand.h"
#include "ScanCommand.h"
#include "SetCommand.h"

#include <QCommandLineParser>

Cli::Cli()
{
    m_commands.push_back(std::make_unique<PortsCommand>());
    m_commands.push_back(std::make_unique<ReadCommand>());
    m_commands.push_back(std::make_unique<SetCommand>());
    m_commands.push_back(std::make_unique<ScanCommand>());
    m_commands.push_back(std::make_unique<CommissionCommand>());
}

Cli::~Cli() = default;

QStringList Cli::names() const
{
    QStringList names;
    for (const auto &command : m_commands)
        names << command->name();
    return names;
}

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
    parser.setApplicationDescription(CliOutput::programDescription());
    parser.addPositionalArgument(CliOutput::commandArgument(), CliOutput::commandList(names()));
    const QCommandLineOption json(QStringLiteral("json"), CliOutput::jsonHelp());
    const QCommandLineOption verbose(QStringLiteral("verbose"), CliOutput::verboseHelp());
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, CliOutput::helpHelp());
    parser.addOptions({{Command::PortOption, CliOutput::portHelp(), QStringLiteral("P")},
        {Command::LineOption, CliOutput::lineHelp(), CliOutput::settingsValue(), BaudTable::DefaultSettings},
        {Command::BaudOption, CliOutput::baudHelp(), CliOutput::rateValue()}});
    for (const auto &command : m_commands)
        parser.addOptions(command->options());
    parser.addOptions({json, verbose, help});
    const QCommandLineOption version = parser.addVersionOption();

    const bool parsed = parser.parse(arguments);
    m_output.setJson(parser.isSet(json));
    m_output.setVerbose(parser.isSet(verbose));
    if (!parsed)
        return m_output.usage(parser.errorText());
    if (parser.isSet(help))
        return m_output.plain(CliOutput::alignedHelp(parser.helpText()));
    if (parser.isSet(version))
        return m_output.plain(QStringLiteral("param7316-cli %1").arg(QStringLiteral(PARAM7316_VERSION)));
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return m_output.usage(CliOutput::giveOneCommand(names()));
    m_output.setCommand(positional.first());
    Command *command = find(positional.first());
    if (!command)
        return m_output.usage(CliOutput::unknownCommand(positional.first()));
    if (!command->usesPort())
        return command->run(parser, m_port, m_output);

    if (!parser.isSet(Command::PortOption))
        return m_output.usage(CliOutput::needsPort(command->name()));
    const QString line = parser.value(Command::LineOption);
    if (!(command->takesAutoLine() && line == Command::AutoLine) && !LineSettings::parse(line))
        return m_output.usage(CliOutput::notLineSettings(line));
    m_output.setPort(&m_port);
    QString error;
    if (!m_port.select(parser.value(Command::PortOption), &error))
        return m_output.usage(error);
    return command->run(parser, m_port, m_output);
}

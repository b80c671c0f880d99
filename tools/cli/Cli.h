#pragma once

#include "CliOutput.h"
#include "CliPort.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <vector>

class Command;

// param7316-cli: the window's Read and Set from the command line, a port list, a scan
// for a device whose speed nobody remembers. Picks the command and the port; each
// command lives in a file of its own.
class Cli
{
    Q_DECLARE_TR_FUNCTIONS(Cli)

public:
    Cli();
    ~Cli();

    int run(const QStringList &arguments);

private:
    QStringList names() const;
    // "ports, read, set, scan or commission".
    QString commandList() const;
    Command *find(const QString &name) const;
    // The commands that take an option, "set and commission".
    QString takers(const QString &option) const;

    std::vector<std::unique_ptr<Command>> m_commands;
    CliPort m_port;
    CliOutput m_output;
};

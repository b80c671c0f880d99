#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

class SerialComm;

// param7316-cli: the window's Read and Set from the command line, plus a port list
// and a scan for a device whose speed nobody remembers.
class Cli
{
public:
    enum Status { Done = 0, NoReply = 1, Usage = 2, PortError = 3 };

    Cli();
    ~Cli();

    int run(const QStringList &arguments);

private:
    int ports();
    int read();
    int set(int address, const QString &code);
    int scan();

    int usage(const QString &text);
    bool selectPort(const QString &name, QString *error);
    int openPort();
    int finish(int status, const QString &text, QJsonObject result);

    std::unique_ptr<SerialComm> m_port;
    QString m_portName;
    QString m_line;
    bool m_json = false;
    bool m_verbose = false;
    QString m_command;
};

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// ser2net exporting one device on a free loopback port, started for a test: a serial
// server that nobody here wrote.
class Ser2net
{
public:
    // Telnet: a Telnet server without the COM-PORT option, its line fixed.
    enum class Accepter { Rfc2217, Telnet, Tcp };

    // Options are further lines of the connection's options, e.g. "chardelay: false".
    Ser2net(const QString &device, Accepter accepter, const QStringList &options = {});
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    bool isReady() const { return m_ready; }
    // Why it is not ready, for the test's failure message.
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // rfc2217://127.0.0.1:PORT (for Telnet too) or tcp://127.0.0.1:PORT.
    QString url() const;
    void stop();

    static QString executable();

private:
    // A port no one listens on now; another process may take it before ser2net does.
    static quint16 freeLoopbackPort();
    bool listening() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    Accepter m_accepter;
    quint16 m_port = 0;
    bool m_ready = false;
    QString m_error;
};

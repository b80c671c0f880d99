#include "Ser2net.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace {
constexpr int StartLimitMs = 5000;
constexpr int StartAttempts = 5;
}

// The same YAML is read by ser2net 4.3 (Debian 12) and later 4.x (Debian 13). UUCP
// locks are off: the test owns the device, and /var/lock wants root.
Ser2net::Ser2net(const QString &device, Accepter accepter, const QStringList &options)
    : m_accepter(accepter)
{
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("ser2net is not installed (./test.sh installs it)");
        return;
    }
    const QString accepterText = accepter == Accepter::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1")
        : accepter == Accepter::Telnet                         ? QStringLiteral("telnet,tcp,127.0.0.1,%1")
                                                               : QStringLiteral("tcp,127.0.0.1,%1");
    // Tests run side by side: another one may take the same free port first, and then
    // this ser2net cannot listen. It is started again on another port.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        m_port = freeLoopbackPort();
        QString config = QStringLiteral("%YAML 1.1\n"
                                        "---\n"
                                        "connection: &test\n"
                                        "  accepter: %1\n"
                                        "  connector: serialdev,%2,9600n81,local\n"
                                        "  options:\n"
                                        "    kickolduser: true\n")
                             .arg(accepterText.arg(m_port), device);
        for (const QString &option : options)
            config += QStringLiteral("    %1\n").arg(option);
        QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
            m_error = QStringLiteral("cannot write %1").arg(file.fileName());
            return;
        }
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program,
            {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-c"), file.fileName(),
                QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        const QDeadlineTimer deadline(StartLimitMs);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning && !listening())
            m_process.waitForFinished(20);
        // Under load ser2net may listen before QProcess has seen it start.
        m_ready = m_process.state() != QProcess::NotRunning && listening();
        if (m_ready)
            break;
        m_error
            = QStringLiteral("ser2net did not listen on port %1 (%2): %3")
                  .arg(m_port)
                  .arg(m_process.state() != QProcess::NotRunning ? QStringLiteral("running") : QStringLiteral("ended"))
                  .arg(QString::fromLocal8Bit(m_process.readAll()));
        stop();
    }
}

Ser2net::~Ser2net()
{
    stop();
}

QString Ser2net::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_accepter == Accepter::Tcp ? QStringLiteral("tcp") : QStringLiteral("rfc2217"))
        .arg(m_port);
}

void Ser2net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QString Ser2net::executable()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

// The system hands out a port nobody uses; it is free again once the server closes.
quint16 Ser2net::freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Connecting to find out would open a session and the device behind it, so the
// listening socket is looked up in the kernel's table instead, and must be one of this
// process's descriptors: another test's ser2net may hold the same port.
bool Ser2net::listening() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QStringLiteral("0100007F:%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    QByteArray inode;
    for (const QByteArray &row : table.readAll().split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
            inode = fields.at(9);
    }
    if (inode.isEmpty())
        return false;
    const QString socket = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(m_process.processId()));
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget().endsWith(socket))
            return true;
    }
    return false;
}

#include "SimProcess.h"

SimProcess::SimProcess(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(SIM7316_PATH), arguments);
    if (!m_process.waitForStarted(5000))
        return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) { }
    const QString first = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (first.startsWith(QLatin1String("device: ")))
        m_device = first.mid(8);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QString SimProcess::log()
{
    m_process.waitForReadyRead(200);
    m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    return m_log;
}

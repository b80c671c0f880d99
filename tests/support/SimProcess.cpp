#include "SimProcess.h"

#include "PtyDevice.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

SimProcess::SimProcess(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that aborts (Qt Test's time limit) or is killed leaves no simulator behind
    // holding its pseudo-terminal and the test's standard error: it goes with the test,
    // removing its link as on any SIGTERM.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (!arguments.contains(QLatin1String("--listen")) && !arguments.contains(QLatin1String("--port"))
        && !arguments.contains(QLatin1String("--link")) && m_links.isValid())
        m_link = m_links.filePath(QStringLiteral("line"));
    m_process.start(
        QStringLiteral(SIM7316_PATH), m_link.isEmpty() ? arguments : arguments + QStringList{"--link", m_link});
    if (!m_process.waitForStarted(5000))
        return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) { }
    const QString first = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (first.startsWith(QLatin1String("device: ")))
        m_device = m_link.isEmpty() ? first.mid(8) : m_link;
    else if (first.startsWith(QLatin1String("listening: ")))
        m_device = first.mid(11);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    PtyDevice::removeLockFile(m_link);
}

QString SimProcess::log()
{
    m_process.waitForReadyRead(200);
    m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    return m_log;
}

const QString &SimProcess::logNow()
{
    m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    return m_log;
}

// Runs the event loop meanwhile: the port under test writes and reads through it.
bool SimProcess::waitForLog(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        if (m_log.contains(text))
            return true;
        if (deadline.hasExpired())
            return false;
        QEventLoop pass;
        QTimer::singleShot(5, &pass, &QEventLoop::quit);
        pass.exec();
    }
}

#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// sim7316 started for a test, with the device path it printed on its first line (with
// --listen, the ADDR:PORT it listens on). On a pseudo-terminal of its own, the device is
// a link of this simulator's own to it (--link), for the reason PtyDevice gives.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &arguments = {});
    ~SimProcess();

    bool isReady() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QProcess &process() { return m_process; }
    // Everything it logged so far.
    QString log();
    // Waits until its log holds `text`; true if it came within timeoutMs.
    bool waitForLog(const QString &text, int timeoutMs = 3000);
    // Everything it logged so far, taking in what has come without waiting for more.
    const QString &logNow();
    // What has been collected so far, without waiting for more.
    const QString &logSoFar() const { return m_log; }

private:
    QTemporaryDir m_links;
    QString m_link;
    QProcess m_process;
    QString m_device;
    QString m_log;
};

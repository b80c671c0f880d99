/*
 * Reads a process's figures from /proc afresh at each call; waitIdle() polls runNs() to find when
 * a program has settled.
 */
#include "ProcFs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>

long ProcFs::statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is given with its colon: from "VmHWM:   1234 kB" the text after it is trimmed
        // and cut at the space, leaving 1234.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

qint64 ProcFs::runNs(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return -1;
    return schedstat.readAll().split(' ').first().toLongLong();
}

void ProcFs::waitIdle(qint64 pid, int quietMs, int limitMs)
{
    constexpr int PollMs = 5;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 last = runNs(pid);
    // A negative reading means the process's file can't be opened any more, so waiting ends at
    // once.
    while (clock.elapsed() < limitMs && quiet.elapsed() < quietMs && last >= 0) {
        QThread::msleep(PollMs);
        const qint64 now = runNs(pid);
        if (now != last)
            quiet.restart();
        last = now;
    }
}

#pragma once

#include <QtGlobal>

// What Linux tells about a process in /proc.
class ProcFs
{
public:
    // A "VmHWM:"-like field of /proc/PID/status in KiB, or -1.
    static long statusKiB(qint64 pid, const char *field);
    // Nanoseconds the process's main thread has run on a CPU, or -1.
    static qint64 runNs(qint64 pid);
    // Returns once the main thread has not run for quietMs (its first drawing done), or
    // after limitMs.
    static void waitIdle(qint64 pid, int quietMs, int limitMs);
};

/*
 * Adds the user and system time that getrusage reports, as fractional seconds.
 */
#include "ProcessClock.h"

#include <sys/resource.h>

double ProcessClock::cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

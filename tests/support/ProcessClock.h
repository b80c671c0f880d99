#pragma once

// What this process has spent: its user and system CPU time, for tests that must show
// that something does not spin.
class ProcessClock
{
public:
    static double cpuSeconds();
};

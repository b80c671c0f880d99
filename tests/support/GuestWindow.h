#pragma once

#include <QString>

class TestMachine;

// The window (tests/vm_window.cpp) running in the test machine as the test user, fed
// its commands through a FIFO; what it printed is read back from the guest.
class GuestWindow
{
public:
    explicit GuestWindow(TestMachine &machine);

    // Starts it; false, with why in the output, when it does not take commands.
    bool start();
    // Sends a command and waits until the window has done it; what it printed meanwhile
    // (every line up to its "done" line).
    QString command(const QString &line, int timeoutMs = 60'000);
    // Sends a command without waiting.
    void send(const QString &line);
    // Waits until its output holds text after what was already taken; what came.
    QString waitFor(const QString &text, int timeoutMs = 30'000);
    // Everything it printed so far.
    QString output();

private:
    TestMachine &m_machine;
    qsizetype m_taken = 0;
};

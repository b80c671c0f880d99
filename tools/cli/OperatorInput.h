#pragma once

#include <QString>
#include <memory>
#include <optional>

// What the operator does while a command runs: lines typed on standard input (read on
// a thread of their own, so that the line can be polled meanwhile), Ctrl-C and the
// other ways a run is asked to end.
class OperatorInput
{
public:
    // Reads standard input only when asked to; otherwise nothing is ever typed.
    explicit OperatorInput(bool read);
    ~OperatorInput();
    OperatorInput(const OperatorInput &) = delete;
    OperatorInput &operator=(const OperatorInput &) = delete;

    // Whether standard input is read at all.
    bool reads() const { return m_reads; }
    // The next line typed, without its line end, if one has come; peek() leaves it there.
    std::optional<QString> take();
    std::optional<QString> peek() const;
    // Standard input is a terminal: someone types, rather than a script answering.
    bool terminal() const { return m_terminal; }
    // Standard input has ended and every line has been taken.
    bool ended() const;

    // How the run was asked to end.
    enum class Interrupt { None, CtrlC, CtrlBreak, Terminate, HangUp, ConsoleClosed };

    // From now on Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the
    // console's closing) only ask to stop; a second Ctrl-C ends the program at once.
    // A closed terminal or pipe no longer ends it in the middle of a device either.
    static void catchInterrupt();
    static bool interrupted() { return interruption() != Interrupt::None; }
    static Interrupt interruption();
    // The run has said its last: a closing console may end the process now.
    static void runEnded();
#ifdef Q_OS_WIN
    // The console's handler (a HandlerRoutine), called by Windows on a thread of its own.
    static int __stdcall consoleEvent(unsigned long event);
#endif

private:
    struct Lines;
    std::shared_ptr<Lines> m_lines;
    bool m_reads;
    bool m_terminal;
};

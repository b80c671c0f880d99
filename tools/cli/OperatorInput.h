#pragma once

#include <QString>
#include <memory>
#include <optional>

// What the operator does while a command runs: lines typed on standard input (read on
// a thread of their own, so that the line can be polled meanwhile) and Ctrl-C.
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

    // From now on Ctrl-C only asks to stop; a second one ends the program at once.
    static void catchInterrupt();
    static bool interrupted();

private:
    struct Lines;
    std::shared_ptr<Lines> m_lines;
    bool m_reads;
    bool m_terminal;
};

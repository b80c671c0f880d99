#include "OperatorInput.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t interruptSeen = 0;
std::atomic<bool> runOver{false};

// Standard input's descriptor read directly, not through stdio (std::cin): a thread
// blocked in getc() holds the stream's lock, and exit() in glibc 2.38 and later takes
// every stream's lock to flush it, so the program would not end after q until the
// operator pressed Enter once more.
long readInput(char *buffer, unsigned size)
{
    for (;;) {
#ifdef Q_OS_WIN
        const long n = _read(0, buffer, size);
#else
        const long n = long(::read(STDIN_FILENO, buffer, size));
#endif
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

#ifndef Q_OS_WIN
void onSignal(int number)
{
    using I = OperatorInput::Interrupt;
    interruptSeen = int(number == SIGINT ? I::CtrlC : number == SIGTERM ? I::Terminate : I::HangUp);
    if (number == SIGINT)
        std::signal(SIGINT, SIG_DFL);
}
#endif
}

// Shared with the reading thread, which may outlive the reader: it sits in a blocking
// read until the process ends. At most one line waits, so nothing piles up.
struct OperatorInput::Lines
{
    std::mutex mutex;
    std::condition_variable taken;
    std::deque<QString> lines;
    bool ended = false;
};

OperatorInput::OperatorInput(bool read)
    : m_lines(std::make_shared<Lines>())
    , m_reads(read)
#ifdef Q_OS_WIN
    , m_terminal(_isatty(_fileno(stdin)) != 0)
#else
    , m_terminal(::isatty(STDIN_FILENO) != 0)
#endif
{
    if (!read)
        return;
    std::thread([lines = m_lines] {
        const auto deliver = [&](const std::string &text) {
            std::unique_lock lock(lines->mutex);
            lines->lines.push_back(QString::fromLocal8Bit(text).remove(u'\r'));
            lines->taken.wait(lock, [&] { return lines->lines.empty(); });
        };
        std::string pending;
        char chunk[256];
        for (long n; (n = readInput(chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, std::size_t(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                deliver(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        // A last line without its line end still counts.
        if (!pending.empty())
            deliver(pending);
        const std::lock_guard lock(lines->mutex);
        lines->ended = true;
    }).detach();
}

OperatorInput::~OperatorInput() = default;

std::optional<QString> OperatorInput::take()
{
    const std::lock_guard lock(m_lines->mutex);
    if (m_lines->lines.empty())
        return std::nullopt;
    QString line = m_lines->lines.front();
    m_lines->lines.pop_front();
    m_lines->taken.notify_one();
    return line;
}

std::optional<QString> OperatorInput::peek() const
{
    const std::lock_guard lock(m_lines->mutex);
    if (m_lines->lines.empty())
        return std::nullopt;
    return m_lines->lines.front();
}

bool OperatorInput::ended() const
{
    const std::lock_guard lock(m_lines->mutex);
    return m_lines->ended && m_lines->lines.empty();
}

#ifdef Q_OS_WIN
// Called on a thread of its own. Windows ends the process once the handler returns
// from a console's closing (or after five seconds): it waits for the run's end.
int __stdcall OperatorInput::consoleEvent(unsigned long event)
{
    using I = Interrupt;
    switch (event) {
    case CTRL_C_EVENT:
        // A second Ctrl-C goes to the default handler, which ends the process.
        if (interruptSeen == int(I::CtrlC))
            return FALSE;
        interruptSeen = int(I::CtrlC);
        return TRUE;
    case CTRL_BREAK_EVENT: interruptSeen = int(I::CtrlBreak); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        interruptSeen = int(I::ConsoleClosed);
        constexpr DWORD StepMs = 50;
        constexpr DWORD GraceMs = 4500;
        for (DWORD waited = 0; !runOver && waited < GraceMs; waited += StepMs)
            Sleep(StepMs);
        return TRUE;
    }
    default: return FALSE;
    }
}
#endif

void OperatorInput::catchInterrupt()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleEvent, TRUE);
#else
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

OperatorInput::Interrupt OperatorInput::interruption()
{
    return Interrupt(int(interruptSeen));
}

void OperatorInput::runEnded()
{
    runOver = true;
}

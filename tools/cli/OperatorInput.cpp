#include "OperatorInput.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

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

void onInterrupt(int)
{
    interruptSeen = 1;
    std::signal(SIGINT, SIG_DFL);
}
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

void OperatorInput::catchInterrupt()
{
    std::signal(SIGINT, onInterrupt);
}

bool OperatorInput::interrupted()
{
    return interruptSeen != 0;
}

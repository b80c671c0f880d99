#include "PtyClients.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The simulator's own open of the device came before the watch, so every open and
// close the watch reports is a client's; an open the device refused reports neither.
// inotify folds two like events into one while neither has been read, so the count
// can be wrong only with two clients on the line at once: which exclusive use keeps
// out unless it was not asked for or the second is root, when clearing it changes
// nothing.
PtyClients::PtyClients(int deviceFd, const QByteArray &path)
    : m_device(deviceFd)
{
#ifdef __linux__
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && inotify_add_watch(m_watch, path.constData(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
#else
    Q_UNUSED(path);
#endif
}

PtyClients::~PtyClients()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

void PtyClients::update()
{
#ifdef __linux__
    alignas(inotify_event) char events[4096];
    ssize_t n = 0;
    while (m_watch >= 0 && (n = ::read(m_watch, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->mask & IN_OPEN)
                ++m_open;
            if ((event->mask & IN_CLOSE) && m_open > 0) {
                --m_open;
                if (m_open == 0) {
                    // Flushed first: whoever finds the flag cleared finds no stale input.
                    tcflush(m_device, TCIFLUSH);
                    ioctl(m_device, TIOCNXCL);
                }
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
#endif
}

bool PtyClients::anyone()
{
    if (m_watch < 0)
        return true;
    // A client's open is reported before anything it writes, so taking the reports now
    // counts the client whose request is being answered.
    update();
    return m_open > 0;
}

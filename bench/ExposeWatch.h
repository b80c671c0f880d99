#pragma once

#include <QHash>
#include <QtGlobal>

struct xcb_connection_t;

// Sees on the X server itself when a program just started first shows a window: the
// first Expose of a top-level window created after arm(). It asks nothing of the
// program watched, so any program can be timed alike.
class ExposeWatch
{
public:
    enum class Result { Exposed, Missed, TimedOut, NoServer };

    // Connects to the server that DISPLAY names and listens to the root's children.
    ExposeWatch();
    ~ExposeWatch();
    ExposeWatch(const ExposeWatch &) = delete;
    ExposeWatch &operator=(const ExposeWatch &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    // Forgets what the server reported so far; call just before starting the program.
    void arm();
    // Waits for that first expose. Missed: the window was mapped before the server took
    // the request to report its exposes to us, so its first expose went by unseen.
    Result wait(int timeoutMs);

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    // The windows created since arm(), with the sequence number of the request that
    // asked for their exposes.
    QHash<quint32, quint32> m_watched;
};

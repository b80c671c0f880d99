#pragma once

#include <QByteArray>
#include <QList>

// What came back on a line that may hear the host: the echo of the request sent (after
// the echoes of earlier requests still on their way), the idle-line bytes 00 and FF at
// the turnaround, and the reply that remains. A reply never begins with '>' (0x3E is no
// packed BCD), so an echo cannot be taken for one.
class Heard
{
public:
    enum class Echo {
        None,
        // The request's first bytes, the rest not yet come.
        Partial,
        Whole,
        // A request's length of bytes from '>' on that are not the request: another
        // talker at the same time.
        Altered,
    };

    Echo echo = Echo::None;
    // The echo's bytes, earlier requests' included (for Altered: what came in its place).
    QByteArray echoed;
    // The 00 and FF bytes skipped after the echo, before the reply.
    QByteArray idle;
    // What remains: the reply, or whatever came instead of one.
    QByteArray reply;

    // earlier: requests sent before this one whose echo may still be on its way, oldest first.
    static Heard of(const QByteArray &received, const QByteArray &request, const QList<QByteArray> &earlier = {});

    // What followed the echo, as it came: the idle bytes, then the reply.
    QByteArray afterEcho() const { return idle + reply; }
};

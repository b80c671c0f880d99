#include "Heard.h"

#include "Frame.h"

#include <algorithm>

namespace {
// What an undriven line reads as: all bits low, or all high.
constexpr char IdleLow = '\x00';
constexpr char IdleHigh = '\xFF';
}

Heard Heard::of(const QByteArray &received, const QByteArray &request, const QList<QByteArray> &earlier)
{
    Heard heard;
    QByteArray rest = received;
    // An earlier request's echo comes whole before this one's, or is still coming. The
    // first may have lost its beginning to the input dropped before this request went
    // out: the rest of it, to its end marker, is its echo too. That rest is never a
    // lone reply: it ends in '<', which is no baud code and no packed BCD.
    for (const QByteArray &sent : earlier) {
        qsizetype from = 0;
        const qsizetype last = heard.echoed.isEmpty() ? sent.size() : 1;
        while (from < last && !rest.startsWith(sent.mid(from)))
            ++from;
        if (from < last) {
            heard.echoed += sent.mid(from);
            rest.remove(0, sent.size() - from);
        } else if (!rest.isEmpty() && sent.startsWith(rest)) {
            heard.echo = Echo::Partial;
            heard.echoed += rest;
            return heard;
        }
    }
    if (!request.isEmpty() && rest.startsWith(Frame::StartMarker)) {
        const qsizetype length = std::min(rest.size(), request.size());
        heard.echoed += rest.left(length);
        if (rest.left(length) != request.left(length)) {
            heard.echo = Echo::Altered;
            heard.reply = rest.mid(length);
            return heard;
        }
        heard.echo = length < request.size() ? Echo::Partial : Echo::Whole;
        rest.remove(0, length);
    }
    qsizetype idle = 0;
    while (idle < rest.size() && (rest[idle] == IdleLow || rest[idle] == IdleHigh))
        ++idle;
    heard.idle = rest.left(idle);
    heard.reply = rest.mid(idle);
    return heard;
}

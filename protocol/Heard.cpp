#include "Heard.h"

#include "Frame.h"

#include <QByteArrayView>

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
        if (rest.isEmpty())
            break;
        // Where in the frame the front of rest stands: at its start for the whole
        // echo; further on for the first echo, after its lost beginning.
        const qsizetype last = heard.echoed.isEmpty() ? sent.size() : 1;
        qsizetype from = sent.indexOf(rest.front());
        while (from >= 0 && from < last && !rest.startsWith(QByteArrayView(sent).sliced(from)))
            from = sent.indexOf(rest.front(), from + 1);
        if (from >= 0 && from < last) {
            heard.echoed += sent.mid(from);
            rest.remove(0, sent.size() - from);
        } else if (sent.startsWith(rest)) {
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

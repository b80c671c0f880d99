#pragma once

#include <QByteArray>
#include <QList>

// Picks the 7316's requests out of a byte stream as a device on a noisy line would:
// frames may come in pieces, and garbage, bad checks and malformed frames are skipped.
class RequestParser
{
public:
    struct Request
    {
        enum class Kind { Read, Set };
        Kind kind = Kind::Read;
        int address = 0;
        char baudCode = 0;
        QByteArray frame;
    };

    // Returns the whole requests completed by these bytes, in order.
    QList<Request> feed(const QByteArray &bytes);
    // Bytes dropped since the last call: noise, bad checks, malformed frames.
    QByteArray takeSkipped();
    qsizetype pending() const { return m_buffer.size(); }

private:
    enum class Match { Incomplete, Read, Set, Bad };
    Match match(Request *request) const;

    QByteArray m_buffer;
    QByteArray m_skipped;
};

/*
 * Buffers incoming bytes and cuts them into whole request frames, moving everything else to a
 * store of skipped bytes in stream order. feed() aligns the buffer on a start marker, asks match()
 * what stands there, then waits, drops one byte or takes a frame, until the buffer is empty or
 * holds an unfinished frame. That remainder carries over to the next call, so one parser must be
 * fed one continuous stream.
 */
#include "RequestParser.h"

#include "AddressList.h"
#include "Frame.h"

namespace {
const QByteArray ReadPrefix = QByteArrayLiteral(">FFTI");
const QByteArray SetPrefix = QByteArrayLiteral(">FFTO");
const QByteArray SetTrailer = QByteArrayLiteral("0301");
constexpr qsizetype ReadLength = 7;
constexpr qsizetype SetLength = 14;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True while `bytes` could still grow into `prefix`, or already starts with it.
bool agreesWith(const QByteArray &bytes, const QByteArray &prefix)
{
    const qsizetype n = qMin(bytes.size(), prefix.size());
    return bytes.left(n) == prefix.left(n);
}

bool checks(const QByteArray &frame)
{
    // The check covers what lies between the start marker and the last two bytes: in a 7-byte
    // frame bytes 1 to 4, with the check at 5 and the end marker at 6.
    const QByteArray payload = frame.mid(1, frame.size() - 3);
    return frame.at(frame.size() - 2) == char(Frame::CheckChar(QString::fromLatin1(payload)).unicode())
        && frame.back() == Frame::EndMarker;
}
}

RequestParser::Match RequestParser::match(Request *request) const
{
    if (agreesWith(m_buffer, ReadPrefix)) {
        if (m_buffer.size() < ReadLength)
            return Match::Incomplete;
        request->frame = m_buffer.left(ReadLength);
        return checks(request->frame) ? Match::Read : Match::Bad;
    }
    if (agreesWith(m_buffer, SetPrefix)) {
        if (m_buffer.size() < SetLength)
            return Match::Incomplete;
        const QByteArray frame = m_buffer.left(SetLength);
        if (!isDigit(frame[5]) || !isDigit(frame[6]) || frame.mid(8, 4) != SetTrailer || !checks(frame))
            return Match::Bad;
        const int address = (frame[5] - '0') * 10 + (frame[6] - '0');
        const char code = frame[7];
        if (address < AddressList::First || address > AddressList::Last || code < '1' || code > '6')
            return Match::Bad;
        *request = {Request::Kind::Set, address, code, frame};
        return Match::Set;
    }
    return Match::Bad;
}

QList<RequestParser::Request> RequestParser::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
    QList<Request> requests;
    for (;;) {
        const qsizetype start = m_buffer.indexOf(Frame::StartMarker);
        if (start < 0) {
            m_skipped += m_buffer;
            m_buffer.clear();
            break;
        }
        m_skipped += m_buffer.left(start);
        m_buffer.remove(0, start);
        Request request;
        const Match result = match(&request);
        // What stays buffered is at most 13 bytes, one short of a set frame.
        if (result == Match::Incomplete)
            break;
        if (result == Match::Bad) {
            // Resynchronise on the next start marker, which may lie inside this frame.
            m_skipped += m_buffer.left(1);
            m_buffer.remove(0, 1);
            continue;
        }
        m_buffer.remove(0, request.frame.size());
        if (result == Match::Read)
            request.kind = Request::Kind::Read;
        requests.append(request);
    }
    return requests;
}

QByteArray RequestParser::takeSkipped()
{
    return std::exchange(m_skipped, {});
}

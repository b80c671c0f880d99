#pragma once

#include "Heard.h"
#include "Reply.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <optional>

class CliOutput;
class Transport;
struct LineSettings;

// Requests and their replies on an open port: a reply ends once two bytes have come
// after the request's echo (on a line that hears the host) and the line has been quiet
// for three character times, or when the limit runs out.
class LineExchange
{
    Q_DECLARE_TR_FUNCTIONS(LineExchange)

public:
    static constexpr int QuietCharacters = 3;
    static constexpr qsizetype ReplyLength = 2;

    // What came back for a request: every byte as it came, and what was echo, idle
    // line and reply in it.
    struct Answer
    {
        QByteArray bytes;
        Heard heard;
        // Nothing but the echo and idle-line bytes, if anything: no reply.
        bool silent() const { return heard.reply.isEmpty() && heard.echo != Heard::Echo::Altered; }
    };

    // A set frame and the read that checks it.
    struct SetResult
    {
        enum class Outcome { Confirmed, Mismatch, NoReply, NotAReply };
        Outcome outcome = Outcome::NoReply;
        QString target;
        QByteArray answer;
        Answer reply;
        std::optional<Reply::Reading> reading;
    };

    LineExchange(Transport &port, const CliOutput &output);

    // The reading in an answer that is exactly one reply after the echo: two devices
    // answering at once can add up to a reply followed by another, which is no clean
    // reading, and an echo heard altered means another talker.
    static std::optional<Reply::Reading> reading(const Answer &answer);
    // Three character times of that line.
    static std::chrono::nanoseconds quietTime(const LineSettings &settings);

    // Waits deviceLimitMs for the reply, and the link's delay as the port measured it on
    // top: every request crosses the link and its reply comes back across it. An echo
    // does not end the wait: the limit counts again from its last byte.
    Answer exchange(const QByteArray &frame, int deviceLimitMs);
    // Sends the set frame at the port's settings, then reads back at the new speed.
    SetResult setAndConfirm(int address, const QString &code, int limitMs);

private:
    Transport &m_port;
    const CliOutput &m_output;
    bool m_idleSaid = false;
};

#pragma once

#include "Reply.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

class CliOutput;
class Transport;
struct LineSettings;

// Requests and their replies on an open port: a reply ends once two bytes have come
// and the line has been quiet for three character times, or when the limit runs out.
class LineExchange
{
public:
    static constexpr int QuietCharacters = 3;
    static constexpr qsizetype ReplyLength = 2;

    // A set frame and the read that checks it.
    struct SetResult
    {
        enum class Outcome { Confirmed, Mismatch, NoReply, NotAReply };
        Outcome outcome = Outcome::NoReply;
        QString target;
        QByteArray answer;
        QByteArray reply;
        std::optional<Reply::Reading> reading;
    };

    LineExchange(Transport &port, const CliOutput &output);

    // The reading in an answer that is exactly one reply: two devices answering at once
    // can add up to a reply followed by another, which is no clean reading.
    static std::optional<Reply::Reading> reading(const QByteArray &answer);
    // Three character times of that line.
    static std::chrono::nanoseconds quietTime(const LineSettings &settings);

    // Waits deviceLimitMs for the reply, and the link's delay as the port measured it on
    // top: every request crosses the link and its reply comes back across it.
    QByteArray exchange(const QByteArray &frame, int deviceLimitMs);
    // Sends the set frame at the port's settings, then reads back at the new speed.
    SetResult setAndConfirm(int address, const QString &code, int limitMs);

private:
    Transport &m_port;
    const CliOutput &m_output;
};

#pragma once

#include "RequestParser.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <optional>

// The simulated 7316 itself, with no line: it hears bytes at the host's speed, answers
// read and set frames at its own, plays the faults it was asked for, and with devices
// brings a row of factory-fresh ones in turn. It is given the time and gives back what
// to write when, the speed to change to, and what to log; whoever owns the line does
// the rest. The line it is on can hear the host (an echo of every byte sent, whole,
// in pieces or altered) and add a stray byte before each reply; these are the line's,
// whichever device is on it.
class DeviceModel
{
public:
    using Clock = std::chrono::steady_clock;

    // Bytes to put on the line at `due`; then, if codeAfter is set, the device's speed
    // changes to that baud code. Bytes may be empty for a speed change alone.
    struct Write
    {
        Clock::time_point due;
        QByteArray bytes;
        char codeAfter = 0;
    };

    explicit DeviceModel(const SimOptions &options);

    // With devices, the first one is connected now.
    void start(Clock::time_point now);
    // Bytes from the host. hostBaud is the host's speed where the line shows it (a
    // pseudo-terminal, a Telnet session); without it every request is heard.
    void receive(const QByteArray &bytes, std::optional<int> hostBaud, Clock::time_point now);
    // A new host on the line: a request it began earlier is forgotten.
    void forgetPartialRequest()
    {
        m_parser = RequestParser();
        m_alterNext = false;
    }
    // The writes and speed changes due by now, in order, and the device changes due.
    QList<Write> takeDue(Clock::time_point now);
    // When takeDue() next has something to do; none while only the host can change that.
    std::optional<Clock::time_point> nextDue() const;
    bool hasWritesPending() const { return !m_writes.empty() || !m_echoes.empty(); }
    // The baud code the device talks at now.
    char speedCode() const { return m_lineCode; }
    // What happened since the last call, one entry per event (see entry()).
    QStringList takeLog();

    // A log entry: the bytes heard, what was made of them, the bytes answered.
    static QString entry(const QByteArray &in, const QString &what, const QByteArray &out = {});

private:
    // Queues the line's echo of bytes heard now; returns when its last byte is out.
    Clock::time_point echo(const QByteArray &bytes, Clock::time_point now);
    void answer(const RequestParser::Request &request, std::optional<int> hostBaud, Clock::time_point now);
    // Queues the reply as the faults played shape it, and logs it.
    void send(const QByteArray &in, const QString &what, const QByteArray &reply, char codeAfter, bool faults,
        Clock::time_point now);
    bool playsFaults() const;
    void changeDevice(Clock::time_point now);
    void log(const QByteArray &in, const QString &what, const QByteArray &out = {});

    SimOptions m_options;
    int m_address;
    char m_code;
    char m_lineCode;
    RequestParser m_parser;
    std::deque<Write> m_writes;
    // The line's echo, apart from the device's writes: it stays when a device leaves.
    std::deque<Write> m_echoes;
    // With an altered echo: the next byte heard follows a start marker.
    bool m_alterNext = false;
    // With an echo in pieces: when the last one went or goes out; the next is MS after.
    std::optional<Clock::time_point> m_lastEchoPiece;
    QStringList m_log;
    // With devices: the one on the line or, while none is, the next to come.
    int m_device = 1;
    bool m_present = true;
    bool m_setHeard = false;
    std::optional<Clock::time_point> m_change;
};

#pragma once

#include "RequestParser.h"
#include "SimOptions.h"
#include "TelnetSession.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <optional>

// A 7316 on a serial line: answers read and set frames at its own speed, hears
// nothing at any other, and plays the faults it was asked for. With devices, a row of
// factory-fresh ones, each on the line until a moment after it has been read back.
class Simulator
{
public:
    explicit Simulator(const SimOptions &options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens the line and prints "device: PATH"; false with a reason on failure.
    bool open(QString *error);
    // Serves until SIGINT, SIGTERM or the idle limit; returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    struct Write
    {
        Clock::time_point due;
        QByteArray bytes;
        char codeAfter = 0;
    };

    enum class Line { Pty, Port, Listen };

    bool openPty(QString *error);
    bool openPort(QString *error);
    bool openListener(QString *error);
    void accept();
    void dropClient(const QString &why);
    void receive();
    void answer(const RequestParser::Request &request);
    // Queues the reply as the faults played shape it, and logs it.
    void send(const QByteArray &in, const QString &what, const QByteArray &reply, char codeAfter, bool faults);
    void flushDue();
    void writeAll(const QByteArray &bytes);
    void setOwnSpeed(char code);
    int hostSpeed() const;
    int pollTimeoutMs() const;
    bool playsFaults() const;
    void changeDevice();
    void log(const QByteArray &in, const QString &what, const QByteArray &out = {});

    SimOptions m_options;
    int m_fd = -1;
    int m_slaveFd = -1;
    int m_listenFd = -1;
    Line m_line = Line::Pty;
    // The client's session once its first byte told Telnet from raw TCP.
    bool m_decided = false;
    std::optional<TelnetSession> m_telnet;
    int m_address;
    char m_code;
    char m_lineCode;
    RequestParser m_parser;
    std::deque<Write> m_writes;
    Clock::time_point m_lastTraffic;
    // With devices: the one on the line or, while none is, the next to come.
    int m_device = 1;
    bool m_present = true;
    bool m_setHeard = false;
    std::optional<Clock::time_point> m_change;
};

#pragma once

#include "DeviceModel.h"
#include "PtyClients.h"
#include "SimOptions.h"
#include "TelnetSession.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The line a simulated 7316 is on: a pseudo-terminal, a serial port, or a serial
// server's end on TCP. It hands the device model what arrives with the host's speed
// where the line shows it, puts the model's writes on the line when they are due, sets
// a real port to the model's speed, and prints the log.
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
    using Clock = DeviceModel::Clock;
    enum class Line { Pty, Port, Listen };

    bool openPty(QString *error);
    bool openPort(QString *error);
    bool openListener(QString *error);
    void accept();
    void dropClient(const QString &why);
    void receive();
    // The host's speed where the line shows it: a pseudo-terminal's, a Telnet client's.
    std::optional<int> hostSpeed() const;
    void flushDue();
    void writeAll(const QByteArray &bytes);
    void setPortSpeed(char code);
    // Says that the port went away and gives the exit status for it.
    int portLost();
    int pollTimeoutMs() const;
    void printLog();
    void log(const QString &what);

    SimOptions m_options;
    DeviceModel m_device;
    int m_fd = -1;
    int m_slaveFd = -1;
    int m_listenFd = -1;
    Line m_line = Line::Pty;
    std::unique_ptr<PtyClients> m_clients;
    // The client's session once its first byte told Telnet from raw TCP.
    bool m_decided = false;
    std::optional<TelnetSession> m_telnet;
    Clock::time_point m_lastTraffic;
};

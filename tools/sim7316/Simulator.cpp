#include "Simulator.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "HostSpeed.h"
#include "Reply.h"

#include <QDateTime>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

constexpr char GarbledAddress = 0x1A;
constexpr int IdlePollMs = 1000;
// With --devices: how long a device stays after the read that follows its set, and how
// long the line is empty before the next one is connected.
constexpr auto LeaveAfter = std::chrono::milliseconds(300);
constexpr auto SwapTime = std::chrono::milliseconds(1000);

struct Speed
{
    int baud;
    speed_t code;
};
constexpr Speed Speeds[]
    = {{2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};

int baudOf(char code)
{
    return BaudTable::rateFor(QString(QChar(code))).value_or(-1);
}

speed_t speedCodeOf(int baud)
{
    for (const Speed &speed : Speeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return B9600;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
}

Simulator::Simulator(const SimOptions &options)
    : m_options(options)
    , m_address(options.address)
    , m_code(options.baudCode)
    , m_lineCode(options.baudCode)
    , m_lastTraffic(Clock::now())
{
}

bool Simulator::playsFaults() const
{
    return m_options.faulty == 0 || m_options.faulty == m_device;
}

// The device on the line leaves, or the next factory-fresh one is connected.
void Simulator::changeDevice()
{
    m_change.reset();
    if (m_present) {
        m_present = false;
        m_writes.clear();
        log({}, QStringLiteral("device %1 of %2 left the line").arg(m_device).arg(m_options.devices));
        if (m_device == m_options.devices)
            return;
        ++m_device;
        m_change = Clock::now() + SwapTime;
        return;
    }
    m_present = true;
    m_setHeard = false;
    m_address = m_options.address;
    m_code = m_options.baudCode;
    setOwnSpeed(m_options.baudCode);
    log({},
        QStringLiteral("device %1 of %2 on the line, address %3, speed %4")
            .arg(m_device)
            .arg(m_options.devices)
            .arg(AddressList::text(m_address))
            .arg(baudOf(m_code)));
}

Simulator::~Simulator()
{
    if (!m_options.link.isEmpty())
        ::unlink(m_options.link.toLocal8Bit().constData());
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool Simulator::open(QString *error)
{
    if (m_options.listenPort >= 0) {
        m_line = Line::Listen;
        return openListener(error);
    }
    m_line = m_options.port.isEmpty() ? Line::Pty : Line::Port;
    return m_line == Line::Pty ? openPty(error) : openPort(error);
}

// Prints "listening: ADDR:PORT" with the port the system gave for port 0.
bool Simulator::openListener(QString *error)
{
    const QByteArray host = m_options.listenAddress.toLatin1();
    sockaddr_storage address{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(m_options.listenPort));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(m_options.listenPort));
        length = sizeof *v6;
    } else {
        *error = QStringLiteral("--listen: not an address: %1").arg(m_options.listenAddress);
        return false;
    }
    m_listenFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listenFd, 4) != 0
        || getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = QStringLiteral("--listen %1:%2: %3")
                     .arg(m_options.listenAddress)
                     .arg(m_options.listenPort)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    const QString shown
        = address.ss_family == AF_INET6 ? QStringLiteral("[%1]").arg(m_options.listenAddress) : m_options.listenAddress;
    std::printf("listening: %s:%d\n", shown.toLatin1().constData(), port);
    std::fflush(stdout);
    return true;
}

// One client at a time: a new one takes over, as a serial server's kick-old-user does,
// so that a tool that closes and reopens quickly is never turned away.
void Simulator::accept()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int client = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (m_fd >= 0)
        dropClient(QStringLiteral("replaced by a new client"));
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_fd = client;
    m_decided = false;
    m_telnet.reset();
    m_parser = RequestParser();
    m_lastTraffic = Clock::now();
    log({}, QStringLiteral("client connected"));
}

void Simulator::dropClient(const QString &why)
{
    ::close(m_fd);
    m_fd = -1;
    log({}, QStringLiteral("client gone: %1").arg(why));
}

// The simulator keeps the slave open itself, so the master never sees a hang-up while
// the tool closes and reopens the port.
bool Simulator::openPty(QString *error)
{
    char name[256] = {};
    if (openpty(&m_fd, &m_slaveFd, name, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios raw{};
    tcgetattr(m_slaveFd, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, speedCodeOf(baudOf(m_lineCode)));
    tcsetattr(m_slaveFd, TCSANOW, &raw);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    if (!m_options.link.isEmpty()) {
        ::unlink(m_options.link.toLocal8Bit().constData());
        if (::symlink(name, m_options.link.toLocal8Bit().constData()) != 0) {
            *error = QStringLiteral("symlink %1: %2").arg(m_options.link, QString::fromLocal8Bit(std::strerror(errno)));
            m_options.link.clear();
            return false;
        }
    }
    std::printf("device: %s\n", name);
    std::fflush(stdout);
    return true;
}

bool Simulator::openPort(QString *error)
{
    m_fd = ::open(m_options.port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        *error = QStringLiteral("%1: %2").arg(m_options.port, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios raw{};
    if (tcgetattr(m_fd, &raw) != 0) {
        *error = QStringLiteral("%1: not a serial port").arg(m_options.port);
        return false;
    }
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    tcsetattr(m_fd, TCSANOW, &raw);
    setOwnSpeed(m_lineCode);
    std::printf("device: %s\n", m_options.port.toLocal8Bit().constData());
    std::fflush(stdout);
    return true;
}

int Simulator::run()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that went away must not take the simulator with it.
    std::signal(SIGPIPE, SIG_IGN);
    if (m_options.devices > 0) {
        m_present = false;
        changeDevice();
    }

    while (!stopRequested) {
        if (m_options.exitAfterIdleS > 0 && m_writes.empty()
            && Clock::now() - m_lastTraffic >= std::chrono::seconds(m_options.exitAfterIdleS)) {
            log({}, QStringLiteral("idle for %1 s, exiting").arg(m_options.exitAfterIdleS));
            return 0;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            log({}, QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        const pollfd &line = fds[0];
        if (ready > 0 && (fds[1].revents & POLLIN))
            accept();
        if (ready > 0 && m_fd >= 0 && (line.revents & POLLIN))
            receive();
        else if (ready > 0 && m_fd >= 0 && (line.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            if (m_line == Line::Listen) {
                dropClient(QStringLiteral("hung up"));
            } else {
                log({}, QStringLiteral("line closed"));
                return 1;
            }
        }
        flushDue();
        if (m_change && *m_change <= Clock::now())
            changeDevice();
    }
    log({}, QStringLiteral("stopped by signal"));
    return 0;
}

int Simulator::pollTimeoutMs() const
{
    std::optional<Clock::time_point> next = m_change;
    if (!m_writes.empty() && (!next || m_writes.front().due < *next))
        next = m_writes.front().due;
    if (!next)
        return IdlePollMs;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
    return int(std::clamp<qint64>(wait.count(), 0, IdlePollMs));
}

void Simulator::receive()
{
    char chunk[512];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n <= 0 && m_line == Line::Listen && (n == 0 || (errno != EAGAIN && errno != EINTR)))
        dropClient(n == 0 ? QStringLiteral("closed") : QString::fromLocal8Bit(std::strerror(errno)));
    if (n <= 0)
        return;
    m_lastTraffic = Clock::now();
    QByteArray data(chunk, int(n));
    if (m_line == Line::Listen && !m_decided) {
        m_decided = true;
        if (quint8(data.at(0)) == TelnetCodec::IAC)
            m_telnet.emplace();
        log({}, m_telnet ? QStringLiteral("Telnet session") : QStringLiteral("raw TCP session"));
    }
    if (m_telnet) {
        const TelnetSession::Fed fed = m_telnet->feed(data);
        for (const QString &note : fed.notes)
            log({}, note);
        writeAll(fed.answer);
        data = fed.data;
    }
    const QList<RequestParser::Request> requests = m_parser.feed(data);
    const QByteArray noise = m_parser.takeSkipped();
    if (!noise.isEmpty())
        log(noise, QStringLiteral("ignored (no valid frame)"));
    for (const RequestParser::Request &request : requests)
        answer(request);
}

// On a pseudo-terminal the host's speed is visible; a request made at another speed
// than the device's would be noise on a real line, so it is not heard at all.
void Simulator::answer(const RequestParser::Request &request)
{
    if (!m_present) {
        log(request.frame, QStringLiteral("not heard: no device on the line"));
        return;
    }
    const int ownBaud = baudOf(m_lineCode);
    if (m_line == Line::Pty || m_telnet) {
        const int host = hostSpeed();
        if (host != ownBaud) {
            log(request.frame, QStringLiteral("not heard: host at %1, device at %2").arg(host).arg(ownBaud));
            return;
        }
    }
    QString what;
    char codeAfter = 0;
    const bool set = request.kind == RequestParser::Request::Kind::Set;
    const bool faults = playsFaults();
    const bool readBack = m_options.devices > 0 && !set && m_setHeard && !m_change;
    m_setHeard = m_setHeard || set;
    if (set && faults && m_options.refuseSet) {
        what = QStringLiteral("set refused, keeping address %1").arg(AddressList::text(m_address));
    } else if (set) {
        m_address = request.address;
        m_code = request.baudCode;
        codeAfter = m_code;
        what = QStringLiteral("set address %1, speed %2").arg(AddressList::text(m_address)).arg(baudOf(m_code));
    } else {
        what = QStringLiteral("read");
    }
    QByteArray reply = Reply::bytes(m_address, m_code);
    if (faults && m_options.garble)
        reply[0] = GarbledAddress;
    send(request.frame, what, reply, codeAfter, faults);
    // The technician reads a device back after setting it, then takes it off the line.
    if (readBack)
        m_change = (m_writes.empty() ? Clock::now() : m_writes.back().due) + LeaveAfter;
}

void Simulator::send(const QByteArray &in, const QString &what, const QByteArray &reply, char codeAfter, bool faults)
{
    if (faults && m_options.silent) {
        log(in, what + QStringLiteral(", silent"));
        if (codeAfter)
            m_writes.push_back({Clock::now(), {}, codeAfter});
        return;
    }
    log(in, what, reply);
    auto due = Clock::now() + std::chrono::milliseconds(faults ? m_options.delayMs : 0);
    if (!faults || m_options.splitMs < 0) {
        m_writes.push_back({due, reply, codeAfter});
        return;
    }
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const bool last = i + 1 == reply.size();
        m_writes.push_back({due, reply.mid(i, 1), last ? codeAfter : char(0)});
        due += std::chrono::milliseconds(m_options.splitMs);
    }
}

void Simulator::flushDue()
{
    while (!m_writes.empty() && m_writes.front().due <= Clock::now()) {
        const Write write = m_writes.front();
        m_writes.pop_front();
        writeAll(m_telnet ? TelnetCodec::escape(write.bytes) : write.bytes);
        if (write.codeAfter)
            setOwnSpeed(write.codeAfter);
    }
}

void Simulator::writeAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
}

void Simulator::setOwnSpeed(char code)
{
    m_lineCode = code;
    if (m_line != Line::Port)
        return;
    tcdrain(m_fd);
    termios settings{};
    tcgetattr(m_fd, &settings);
    cfsetspeed(&settings, speedCodeOf(baudOf(code)));
    tcsetattr(m_fd, TCSANOW, &settings);
}

// Across the network the host's speed is what the client last asked the server for.
int Simulator::hostSpeed() const
{
    return m_telnet ? int(m_telnet->baud()) : HostSpeed::of(m_fd);
}

void Simulator::log(const QByteArray &in, const QString &what, const QByteArray &out)
{
    const QString line = QStringLiteral("%1 in [%2] %3 out [%4]")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), hex(in), what, hex(out));
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

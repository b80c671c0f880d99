/*
 * Runs the simulated device on its line with a single-threaded poll loop. open() must succeed
 * before run(); it picks the kind of line and fills the descriptors, of which the unused ones stay
 * -1. Arriving bytes go through receive(), and on a Telnet connection through the session's
 * decoder, into the device model; flushDue() fetches the writes that have come due and puts them
 * out through writeAll(). The model's next due time sets how long the loop may sleep.
 */
#include "Simulator.h"

#include "BaudTable.h"
#include "Hex.h"
#include "LineSpeed.h"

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
// A signal handler may portably write little more than a volatile sig_atomic_t, so requestStop()
// sets this flag and leaves the logging and the exit to run().
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Upper limit for one sleep in poll. It bounds how late the idle limit is noticed, and also a stop
// signal that lands between the loop's test and the call to poll.
constexpr int IdlePollMs = 1000;

// Gives -1 for a code that the table does not know.
int baudOf(char code)
{
    return BaudTable::rateFor(QString(QChar(code))).value_or(-1);
}
}

Simulator::Simulator(const SimOptions &options)
    : m_options(options)
    , m_device(options)
    , m_lastTraffic(Clock::now())
{
}

Simulator::~Simulator()
{
    if (!m_options.link.isEmpty())
        ::unlink(m_options.link.toLocal8Bit().constData());
    // PtyClients was built on the slave descriptor, so it goes before that descriptor is closed.
    m_clients.reset();
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool Simulator::open(QString *error)
{
    // Port 0 belongs here too. m_line is set before an opener runs because openPort() calls
    // setPortSpeed(), which does nothing unless the line is already marked as a port.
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
    // Both pointers view the same zeroed storage; the first address family that can parse the text
    // fills it in, and ss_family tells afterwards which one it was.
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
    // Lets a restarted simulator bind its port again while connections of the previous run are
    // still in TIME_WAIT.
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
    // getsockname() has overwritten the address with the bound one, so a requested port 0 shows
    // here as the port really assigned.
    const int port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // An IPv6 address gets its brackets back, so that the printed text has the form --listen
    // accepts.
    const QString shown
        = address.ss_family == AF_INET6 ? QStringLiteral("[%1]").arg(m_options.listenAddress) : m_options.listenAddress;
    std::printf("listening: %s:%d\n", shown.toLatin1().constData(), port);
    // Stdout is fully buffered when it is a pipe; without the flush a script waiting for this line
    // would not see it yet.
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
    // The old descriptor has to be closed before m_fd is overwritten, or it would leak and its
    // client would wait on a dead connection.
    if (m_fd >= 0)
        dropClient(QStringLiteral("replaced by a new client"));
    const int on = 1;
    // Nagle's algorithm could merge small writes, and --split and --echo-split depend on their
    // bytes leaving separately.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_fd = client;
    // The new client starts undecided between Telnet and raw, with no session, and half a request
    // left by the previous client must not be joined to its first bytes.
    m_decided = false;
    m_telnet.reset();
    m_device.forgetPartialRequest();
    m_lastTraffic = Clock::now();
    log(QStringLiteral("client connected"));
}

void Simulator::dropClient(const QString &why)
{
    ::close(m_fd);
    // With -1 poll() passes over the entry and writeAll() drops what the device still sends, until
    // accept() installs another client.
    m_fd = -1;
    log(QStringLiteral("client gone: %1").arg(why));
}

// The simulator keeps the device side open itself, so the master never sees a hang-up
// while the tool closes and reopens the port; what a real port's last close clears,
// PtyClients clears.
bool Simulator::openPty(QString *error)
{
    char name[256] = {};
    if (openpty(&m_fd, &m_slaveFd, name, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw mode keeps the terminal layer from echoing, translating line ends or holding bytes back
    // until a newline.
    termios raw{};
    tcgetattr(m_slaveFd, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slaveFd, TCSANOW, &raw);
    // The pseudo-terminal starts at the device's own speed; hostSpeed() later reads whatever the
    // host has set instead.
    LineSpeed::set(m_slaveFd, baudOf(m_device.speedCode()));
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_clients = std::make_unique<PtyClients>(m_slaveFd, QByteArray(name));
    // A link left by an earlier run would make symlink() fail with EEXIST, so the path is removed
    // first.
    if (!m_options.link.isEmpty()) {
        ::unlink(m_options.link.toLocal8Bit().constData());
        if (::symlink(name, m_options.link.toLocal8Bit().constData()) != 0) {
            *error = QStringLiteral("symlink %1: %2").arg(m_options.link, QString::fromLocal8Bit(std::strerror(errno)));
            // With the name cleared, the destructor does not remove a path that this run failed to
            // create.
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
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps open()
    // from waiting for a carrier signal.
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
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD
    // switches the receiver on.
    raw.c_cflag |= CLOCAL | CREAD;
    tcsetattr(m_fd, TCSANOW, &raw);
    setPortSpeed(m_device.speedCode());
    std::printf("device: %s\n", m_options.port.toLocal8Bit().constData());
    std::fflush(stdout);
    return true;
}

// Returns 0 after a stop signal or the idle limit, 1 when poll fails or the pseudo-terminal
// closes, and 3 when a serial port disappears.
int Simulator::run()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that went away must not take the simulator with it.
    std::signal(SIGPIPE, SIG_IGN);
    m_device.start(Clock::now());
    flushDue();

    while (!stopRequested) {
        // A reply still waiting for its delay holds the exit back, however long the line has been
        // quiet.
        if (m_options.exitAfterIdleS > 0 && !m_device.hasWritesPending()
            && Clock::now() - m_lastTraffic >= std::chrono::seconds(m_options.exitAfterIdleS)) {
            log(QStringLiteral("idle for %1 s, exiting").arg(m_options.exitAfterIdleS));
            return 0;
        }
        // poll() ignores negative descriptors and clears their revents, so one array serves the
        // three kinds of line whichever parts are open.
        pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {m_clients ? m_clients->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 3, pollTimeoutMs());
        // An interrupted poll is no error: ready is -1, the tests below are skipped, and the loop
        // condition then sees the stop flag.
        if (ready < 0 && errno != EINTR) {
            log(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        const pollfd &line = fds[0];
        const bool hungUp = ready > 0 && m_fd >= 0 && (line.revents & (POLLERR | POLLHUP | POLLNVAL));
        if (hungUp && m_line == Line::Port)
            return portLost();
        // Who has the pseudo-terminal open is brought up to date before anything is written,
        // because writeAll() discards bytes when nobody does.
        if (ready > 0 && (fds[2].revents & POLLIN))
            m_clients->update();
        if (ready > 0 && (fds[1].revents & POLLIN))
            accept();
        if (ready > 0 && m_fd >= 0 && (line.revents & POLLIN))
            receive();
        else if (hungUp) {
            if (m_line == Line::Listen) {
                dropClient(QStringLiteral("hung up"));
            } else {
                log(QStringLiteral("line closed"));
                return 1;
            }
        }
        flushDue();
    }
    log(QStringLiteral("stopped by signal"));
    return 0;
}

// A port that goes away (an adapter pulled) is hung up by the kernel: from then on it
// polls hung up and readable at once, and reads end of file, so that serving on would
// spin on it. Input it reported with the hang-up is of no use to a device whose line is
// gone.
int Simulator::portLost()
{
    // The message goes to the log and to stderr, so it is seen even where stdout is redirected.
    const QString text = QStringLiteral("%1: the port is gone (hung up)").arg(m_options.port);
    log(text);
    std::fprintf(stderr, "sim7316: %s\n", text.toLocal8Bit().constData());
    return 3;
}

int Simulator::pollTimeoutMs() const
{
    const std::optional<Clock::time_point> next = m_device.nextDue();
    if (!next)
        return IdlePollMs;
    // An overdue write gives a negative wait, which poll would take as "forever"; the clamp makes
    // it 0. A write due in 250 ms gives 250, one due in 5 s gives 1000 and another round.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
    return int(std::clamp<qint64>(wait.count(), 0, IdlePollMs));
}

void Simulator::receive()
{
    char chunk[512];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    // A read of 0 is the client's orderly close. EAGAIN and EINTR say nothing about the
    // connection, so they leave the client in place.
    if (n <= 0 && m_line == Line::Listen && (n == 0 || (errno != EAGAIN && errno != EINTR)))
        dropClient(n == 0 ? QStringLiteral("closed") : QString::fromLocal8Bit(std::strerror(errno)));
    if (n <= 0)
        return;
    m_lastTraffic = Clock::now();
    QByteArray data(chunk, int(n));
    // The first byte settles the protocol for the whole connection; there is one, since n is above
    // 0 here. accept() opens the question again for the next client.
    if (m_line == Line::Listen && !m_decided) {
        m_decided = true;
        if (quint8(data.at(0)) == TelnetCodec::IAC)
            m_telnet.emplace();
        log(m_telnet ? QStringLiteral("Telnet session") : QStringLiteral("raw TCP session"));
    }
    if (m_telnet) {
        const TelnetSession::Fed fed = m_telnet->feed(data);
        for (const QString &note : fed.notes)
            log(note);
        // The answer is protocol already and goes out unescaped, ahead of any reply from the
        // device. What remains in data is only what the device should hear, possibly nothing.
        writeAll(fed.answer);
        data = fed.data;
    }
    // The speed is asked for after the Telnet bytes were processed, so a speed change in this
    // chunk already applies to the data that came with it.
    m_device.receive(data, hostSpeed(), Clock::now());
    printLog();
}

// On a pseudo-terminal the host's speed is visible; across the network it is what the
// client last asked the server for. A real port or raw TCP does not show it.
std::optional<int> Simulator::hostSpeed() const
{
    if (m_telnet)
        return int(m_telnet->baud());
    if (m_line == Line::Pty)
        return LineSpeed::of(m_fd);
    return std::nullopt;
}

void Simulator::flushDue()
{
    for (const DeviceModel::Write &write : m_device.takeDue(Clock::now())) {
        // What it sends is traffic too: the idle time starts after it, so that the last
        // bytes are read before the line closes.
        if (!write.bytes.isEmpty())
            m_lastTraffic = Clock::now();
        // In Telnet a data byte FF must be doubled or the client takes it for the start of a
        // command: a stray FF leaves as FF FF.
        writeAll(m_telnet ? TelnetCodec::escape(write.bytes) : write.bytes);
        // 0 means the speed stays. The change follows the write because the reply still belongs to
        // the old speed.
        if (write.codeAfter)
            setPortSpeed(write.codeAfter);
    }
    printLog();
}

void Simulator::writeAll(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Bytes written with no reader would wait in the pseudo-terminal and reach the next program to
    // open it as a stale reply.
    if (m_clients && !m_clients->anyone()) {
        log(QStringLiteral("nobody has the line open: %1 lost").arg(Hex::text(bytes)));
        return;
    }
    // A short write continues from done, and EAGAIN or EINTR tries again; other errors give up the
    // rest. Without a client on TCP the loop does not start.
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
}

// The device changes speed once its reply is out.
void Simulator::setPortSpeed(char code)
{
    // On a pseudo-terminal the speed is the host's to choose, and setting it here would overwrite
    // the value hostSpeed() compares by; TCP has no speed to set.
    if (m_line == Line::Port)
        LineSpeed::set(m_fd, baudOf(code));
}

void Simulator::printLog()
{
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    for (const QString &entry : m_device.takeLog())
        std::printf("%s %s\n", qPrintable(now), entry.toLocal8Bit().constData());
    std::fflush(stdout);
}

void Simulator::log(const QString &what)
{
    // The device's waiting entries are printed first, so that the log stays in the order things
    // happened.
    printLog();
    const QString line = QStringLiteral("%1 %2").arg(
        QDateTime::currentDateTime().toString(Qt::ISODateWithMs), DeviceModel::entry({}, what));
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

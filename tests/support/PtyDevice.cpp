/*
 * Opens a pseudo-terminal pair, makes it raw and links to its slave path from a temporary
 * directory; the test then plays the device through the non-blocking master. write() and read()
 * run the Qt event loop while they wait, so a host port in the same thread can move its bytes,
 * whereas waitUntilQueued() only sleeps. The host's settings are read through the master, and its
 * unread bytes are counted through the slave descriptor held here. closeMaster() gives up both
 * descriptors, and isValid() is false from then on.
 */
#include "PtyDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Turns a termios speed code into bits per second; a code outside this list gives -1.
int speedOf(speed_t code)
{
    switch (code) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return -1;
    }
}
}

PtyDevice::PtyDevice()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios raw{};
    tcgetattr(m_master, &raw);
    // Without raw mode the line would echo the device's bytes back to it and hold them from the
    // host until a newline.
    cfmakeraw(&raw);
    tcsetattr(m_master, TCSANOW, &raw);
    // readAvailable() reads until nothing is left and tryWrite() must return at once; on a
    // blocking master both could hang.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not inherit the device side: it would keep the
    // line up after closeMaster().
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
    m_link = m_links.filePath(QStringLiteral("line"));
    if (!m_links.isValid() || ::symlink(name, QFile::encodeName(m_link).constData()) != 0)
        closeMaster();
}

PtyDevice::~PtyDevice()
{
    removeLockFile(m_link);
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

void PtyDevice::removeLockFile(const QString &path)
{
    // The path is empty when no link was made, as after a failed openpty.
    if (path.isEmpty())
        return;
    QString name = path;
    QFile::remove(QStringLiteral("/var/lock/LCK..") + name.replace(u'/', u'_'));
}

void PtyDevice::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    // The held slave descriptor would keep the line alive; the host must see it go.
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

void PtyDevice::write(const QByteArray &bytes)
{
    // A full line takes only part of the bytes or none, so the rest is retried after events have
    // run. There is no time limit: a host that never reads keeps this waiting, and only an error
    // other than EAGAIN or EINTR gives up early.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

qsizetype PtyDevice::tryWrite(const QByteArray &bytes)
{
    const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    return n > 0 ? qsizetype(n) : 0;
}

QByteArray PtyDevice::readAvailable()
{
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    return bytes;
}

QByteArray PtyDevice::read(int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    // The result may hold more than count bytes, since each pass takes all that has come, or fewer
    // when the time runs out.
    while (bytes.size() < count && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bytes.append(readAvailable());
        if (bytes.size() < count)
            usleep(1000);
    }
    return bytes;
}

int PtyDevice::hostSpeed() const
{
    termios settings{};
    if (tcgetattr(m_master, &settings) != 0)
        return -1;
    return speedOf(cfgetospeed(&settings));
}

QString PtyDevice::hostLine() const
{
    termios settings{};
    if (tcgetattr(m_master, &settings) != 0)
        return {};
    const tcflag_t c = settings.c_cflag;
    QChar parity = u'n';
    if (c & PARENB) {
#ifdef CMSPAR
        // With CMSPAR set, PARODD chooses between mark and space instead of odd and even; not
        // every platform defines the flag.
        if (c & CMSPAR)
            parity = (c & PARODD) ? u'm' : u's';
        else
#endif
            parity = (c & PARODD) ? u'o' : u'e';
    }
    int dataBits = 8;
    switch (c & CSIZE) {
    case CS5: dataBits = 5; break;
    case CS6: dataBits = 6; break;
    case CS7: dataBits = 7; break;
    default: break;
    }
    return QStringLiteral("%1,%2,%3,%4").arg(hostSpeed()).arg(parity).arg(dataBits).arg((c & CSTOPB) ? 2 : 1);
}

// The slave side held here shares the line's input queue with the host's descriptor.
int PtyDevice::waitingForHost() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool PtyDevice::waitUntilQueued(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // A closed line gives -1, which is below any count from 0 up, so the wait then lasts until the
    // time limit.
    while (waitingForHost() < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        usleep(1000);
    }
    return true;
}

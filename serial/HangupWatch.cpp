#include "HangupWatch.h"

#include <QSerialPort>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

HangupWatch::~HangupWatch()
{
    stop();
}

// A second read notifier on the port's own descriptor would displace QSerialPort's
// in Qt's event dispatcher; a duplicate is a descriptor of its own for the same open
// line. A hang-up wakes read notifiers in every dispatcher (POLLHUP, POLLERR), and so
// does plain input, which QSerialPort reads in the same round, so input costs one poll.
// On Windows, Qt's overlapped reads fail with ResourceError when the device goes, and
// nothing is watched here.
void HangupWatch::start(const QSerialPort &port)
{
    stop();
#ifdef Q_OS_UNIX
    m_descriptor = fcntl(port.handle(), F_DUPFD_CLOEXEC, 0);
    if (m_descriptor < 0)
        return;
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HangupWatch::check);
#else
    Q_UNUSED(port);
#endif
}

void HangupWatch::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
#ifdef Q_OS_UNIX
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
    m_descriptor = -1;
}

// Asking for no events at all reports only what cannot be asked for: a hang-up, an
// error, a descriptor gone.
void HangupWatch::check()
{
#ifdef Q_OS_UNIX
    pollfd watched{m_descriptor, 0, 0};
    if (::poll(&watched, 1, 0) <= 0 || (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return;
    m_notifier->setEnabled(false);
    emit hungUp();
#endif
}

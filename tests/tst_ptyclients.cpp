// The simulator's count of its pseudo-terminal's clients, in-process: a real pty, opens
// and closes made here, and the line's flags read back from the device side.
#include "PtyClients.h"

#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class TestPtyClients : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lastCloseClearsTheLine();
    void closeOfAFoldedOpenIsNotCountedTwice();

private:
    int openClient() const;
    bool exclusive() const;
    int waiting() const;

    int m_controller = -1;
    int m_device = -1;
    QByteArray m_path;
};

void TestPtyClients::init()
{
    char name[256] = {};
    // Raw, as the simulator keeps it: input counts byte by byte, not by the line.
    termios raw = {};
    ::cfmakeraw(&raw);
    QVERIFY(::openpty(&m_controller, &m_device, name, &raw, nullptr) == 0);
    m_path = name;
}

void TestPtyClients::cleanup()
{
    ::close(m_controller);
    ::close(m_device);
}

int TestPtyClients::openClient() const
{
    return ::open(m_path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool TestPtyClients::exclusive() const
{
    int flag = 0;
    return ::ioctl(m_device, TIOCGEXCL, &flag) == 0 && flag != 0;
}

// Input waiting for the clients: what the controller side wrote and nobody read.
int TestPtyClients::waiting() const
{
    int count = 0;
    return ::ioctl(m_device, FIONREAD, &count) == 0 ? count : -1;
}

void TestPtyClients::lastCloseClearsTheLine()
{
    PtyClients clients(m_device, m_path);
    QVERIFY(clients.fd() >= 0);
    QVERIFY(!clients.anyone());

    const int first = openClient();
    QVERIFY(first >= 0);
    QVERIFY(clients.anyone());
    const int second = openClient();
    QVERIFY(second >= 0);
    clients.update();
    // Taken for exclusive use as Qt Serial Port takes it, and left input behind.
    QCOMPARE(::ioctl(first, TIOCEXCL), 0);
    QCOMPARE(::write(m_controller, "\x17\x33", 2), ssize_t(2));
    QTRY_COMPARE(waiting(), 2);

    ::close(first);
    clients.update();
    QVERIFY(clients.anyone());
    QVERIFY(exclusive());
    QCOMPARE(waiting(), 2);

    ::close(second);
    clients.update();
    QVERIFY(!clients.anyone());
    QVERIFY(!exclusive());
    QCOMPARE(waiting(), 0);
}

// Two opens with no read between are reported as one (inotify folds like events), so
// a close can arrive with the count at none: the next client is still counted.
void TestPtyClients::closeOfAFoldedOpenIsNotCountedTwice()
{
    PtyClients clients(m_device, m_path);
    const int first = openClient();
    const int second = openClient();
    QVERIFY(first >= 0 && second >= 0);
    clients.update();
    ::close(first);
    clients.update();
    QVERIFY(!clients.anyone());
    ::close(second);
    clients.update();
    QVERIFY(!clients.anyone());

    const int next = openClient();
    QVERIFY(next >= 0);
    QVERIFY(clients.anyone());
    ::close(next);
    QVERIFY(!clients.anyone());
}

QTEST_GUILESS_MAIN(TestPtyClients)
#include "tst_ptyclients.moc"

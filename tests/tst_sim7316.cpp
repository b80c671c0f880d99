#include "Form1.h"
#include "FormDriver.h"
#include "Frame.h"
#include "LineSettings.h"
#include "PickList.h"
#include "PortMap.h"
#include "ProgramRun.h"
#include "PtyDevice.h"
#include "SerialControl.h"
#include "SerialPortTransport.h"
#include "SimProcess.h"
#include "Transports.h"
#ifdef Q_OS_LINUX
#include "NumericSpeed.h"
#endif

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// sim7316 driven through the real serial layer, and the window against it.
class TestSim7316 : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void readsTheStoredValues_data();
    void readsTheStoredValues();
    void unheardAtAnotherSpeed();
#ifdef Q_OS_LINUX
    void lineLeftAtTheDeviceSpeed_data();
    void lineLeftAtTheDeviceSpeed();
#endif
    void setThenReadAtTheNewSpeed();
    void setToASlowerSpeed();
    void oldSpeedUntilTheSetAnswerIsOut();
#ifdef Q_OS_LINUX
    void speedSetAsANumber();
    void lastCloseEndsExclusiveUseAndDropsUnreadInput_data();
    void lastCloseEndsExclusiveUseAndDropsUnreadInput();
#endif
    void wrongFramesAndNoiseAreIgnored();
    void refusedAtStart_data();
    void refusedAtStart();
    void requestSplitOverWrites();
    void delay();
    void split();
    void silent();
    void garble();
    void refuseSet();
    void theLinePlays_data();
    void theLinePlays();
    void theLineBehindAServer();
    void logsEachEvent();
    void linkAndSignal();
    void portGoneEndsIt();
    void exitsWhenIdle();
    void exitsWhenIdleOnlyOnceTheEchoIsOut();
    void trafficKeepsItAwake();
    void badArguments_data();
    void badArguments();
    void windowSetsThenReadsAtTheNewSpeed();
    void devicesInTurn();
    void onlyTheFaultyDevicePlaysFaults();
    void listensOnLoopbackAndServesTheNextClient();
    void inputOnItsTerminalIsNoClient();

private:
    bool openOn(SimProcess &sim, const QString &settings = QStringLiteral("9600,n,8,1"));
    // What arrives, one entry per receive event, until `bytes` bytes have come or
    // timeoutMs has passed.
    QList<QByteArray> collect(int bytes, int timeoutMs = 3000);
    // The same, joined.
    QByteArray received(int bytes, int timeoutMs = 3000);

    std::unique_ptr<SerialPortTransport> m_port;
};

void TestSim7316::cleanup()
{
    m_port.reset();
    qunsetenv("PARAM7316_COM1");
}

bool TestSim7316::openOn(SimProcess &sim, const QString &settings)
{
    if (!sim.isReady())
        return false;
    m_port = std::make_unique<SerialPortTransport>();
    return !m_port->open(sim.device(), LineSettings::parse(settings).value_or(LineSettings()));
}

QList<QByteArray> TestSim7316::collect(int bytes, int timeoutMs)
{
    QList<QByteArray> events;
    QMetaObject::Connection c
        = connect(m_port.get(), &Transport::readyRead, this, [&] { events << m_port->readAll(); });
    QElapsedTimer clock;
    clock.start();
    while (events.join().size() < bytes && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    disconnect(c);
    return events;
}

QByteArray TestSim7316::received(int bytes, int timeoutMs)
{
    return collect(bytes, timeoutMs).join();
}

// Once the simulator has logged its decision, an answer would follow at once; this
// long is ample for it to arrive.
static constexpr int AnswerWouldHaveComeMs = 200;

void TestSim7316::readsTheStoredValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("defaults: 01 33") << QStringList{} << "9600,n,8,1" << QByteArray::fromHex("01 33");
    QTest::newRow("--addr 17 --baud 38400: 17 35")
        << QStringList{"--addr", "17", "--baud", "38400"} << "38400,n,8,1" << QByteArray::fromHex("17 35");
    QTest::newRow("--addr 32 --baud 2400: 32 31")
        << QStringList{"--addr", "32", "--baud", "2400"} << "2400,n,8,1" << QByteArray::fromHex("32 31");
    QTest::newRow("--addr 10 --baud 115200: 10 36")
        << QStringList{"--addr", "10", "--baud", "115200"} << "115200,n,8,1" << QByteArray::fromHex("10 36");
}

void TestSim7316::readsTheStoredValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QByteArray, reply);
    SimProcess sim(arguments);
    QVERIFY(openOn(sim, settings));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(reply.size()).toHex(' '), reply.toHex(' '));
}

// A host slower than the device is not heard; at the device's speed it is.
void TestSim7316::unheardAtAnotherSpeed()
{
    SimProcess sim({"--baud", "115200"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("not heard: host at 9600, device at 115200")), qPrintable(sim.logSoFar()));
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
    m_port->setLineSettings(LineSettings::parse(QStringLiteral("115200,n,8,1")).value_or(LineSettings()));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 36"));
}

#ifdef Q_OS_LINUX
// The line is left at the device's speed, so a host that opens it without setting one
// talks at that speed.
void TestSim7316::lineLeftAtTheDeviceSpeed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("speed");
    QTest::newRow("default: 9600") << QStringList{} << 9600;
    QTest::newRow("--baud 2400") << QStringList{"--baud", "2400"} << 2400;
    QTest::newRow("--baud 4800") << QStringList{"--baud", "4800"} << 4800;
    QTest::newRow("--baud 19200") << QStringList{"--baud", "19200"} << 19200;
    QTest::newRow("--baud 38400") << QStringList{"--baud", "38400"} << 38400;
    QTest::newRow("--baud 115200") << QStringList{"--baud", "115200"} << 115200;
}

void TestSim7316::lineLeftAtTheDeviceSpeed()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, speed);
    SimProcess sim(arguments);
    QVERIFY(sim.isReady());
    const int fd = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const int found = NumericSpeed::of(fd);
    ::close(fd);
    QCOMPARE(found, speed);
}
#endif

void TestSim7316::setThenReadAtTheNewSpeed()
{
    SimProcess sim;
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"05", u"4"));
    QCOMPARE(received(2).toHex(' '), QByteArray("05 34"));
    m_port->write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("not heard: host at 9600, device at 19200")), qPrintable(sim.logSoFar()));
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
    m_port->setLineSettings(LineSettings::parse(QStringLiteral("19200,n,8,1")).value_or(LineSettings()));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("05 34"));
}

// A host faster than the device goes unheard as well.
void TestSim7316::setToASlowerSpeed()
{
    SimProcess sim;
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"06", u"1"));
    QCOMPARE(received(2).toHex(' '), QByteArray("06 31"));
    m_port->write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("not heard: host at 9600, device at 2400")), qPrintable(sim.logSoFar()));
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
    m_port->setLineSettings(LineSettings::parse(QStringLiteral("2400,n,8,1")).value_or(LineSettings()));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("06 31"));
}

// While its answer to a set frame waits out --delay, the device still talks at the
// old speed: a read sent meanwhile at that speed is heard, and answered with the
// values just stored.
void TestSim7316::oldSpeedUntilTheSetAnswerIsOut()
{
    SimProcess sim({"--delay", "300"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"05", u"4"));
    m_port->write(Frame::readFrame());
    QVERIFY2(received(4).toHex(' ') == QByteArray("05 34 05 34"), qPrintable(sim.logSoFar()));
    m_port->setLineSettings(LineSettings::parse(QStringLiteral("19200,n,8,1")).value_or(LineSettings()));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("05 34"));
}

#ifdef Q_OS_LINUX
// Wine sets a COM port's speed as a number, on the descriptor it has the port open
// with; the simulator hears it all the same.
void TestSim7316::speedSetAsANumber()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    QSerialPort port(sim.device());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const auto reply = [&port](int timeoutMs) {
        QByteArray bytes;
        QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < 2 && port.waitForReadyRead(int(deadline.remainingTime())))
            bytes += port.readAll();
        return bytes;
    };
    QVERIFY(NumericSpeed::set(int(port.handle()), 9600));
    port.write(Frame::readFrame());
    QCOMPARE(reply(3000).toHex(' '), QByteArray("01 33"));
    QVERIFY(NumericSpeed::set(int(port.handle()), 19200));
    port.write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("not heard: host at 19200, device at 9600")), qPrintable(sim.logSoFar()));
    QCOMPARE(reply(AnswerWouldHaveComeMs), QByteArray());
}
#endif

#ifdef Q_OS_LINUX
// Whether the line is held for exclusive use (TIOCEXCL, which Qt Serial Port sets and
// which only root may pass): a normal user's open is refused then; root reads the flag.
static bool exclusive(const QString &device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int flag = 0;
    ioctl(fd, TIOCGEXCL, &flag);
    ::close(fd);
    return flag != 0;
}

void TestSim7316::lastCloseEndsExclusiveUseAndDropsUnreadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Whether the answer is on the line, unread, when the client goes; else it is due
    // after the client has gone.
    QTest::addColumn<bool>("unread");
    QTest::newRow("the answer unread when the client goes") << QStringList{} << true;
    QTest::newRow("the answer due after the client has gone") << QStringList{"--delay", "200"} << false;
}

// As a real port's last close does, the last client's close ends exclusive use and
// drops what nobody read, also for a client killed before it could clear the flag.
// One client at a time, as exclusive use keeps it for a normal user.
void TestSim7316::lastCloseEndsExclusiveUseAndDropsUnreadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, unread);
    SimProcess sim(arguments);
    QVERIFY(sim.isReady());
    // A killed client: the kernel closes its descriptor, the flag still set and the
    // answer to its read unread.
    const int killed = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(killed >= 0);
    QCOMPARE(ioctl(killed, TIOCEXCL), 0);
    int flag = 0;
    QCOMPARE(ioctl(killed, TIOCGEXCL, &flag), 0);
    QCOMPARE(flag, 1);
    QCOMPARE(::write(killed, Frame::readFrame().constData(), size_t(Frame::readFrame().size())),
        ssize_t(Frame::readFrame().size()));
    QVERIFY2(sim.waitForLog(QStringLiteral("read out [01 33]")), qPrintable(sim.logSoFar()));
    if (unread) {
        pollfd answer{killed, POLLIN, 0};
        QCOMPARE(::poll(&answer, 1, 3000), 1);
    }
    ::close(killed);
    if (!unread)
        QVERIFY2(sim.waitForLog(QStringLiteral("nobody has the line open: 01 33 lost")), qPrintable(sim.logSoFar()));
    QTRY_VERIFY(!exclusive(sim.device()));
    // Looked at with a bare descriptor: a serial control empties its input on opening.
    const int next = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(next >= 0);
    pollfd stale{next, POLLIN, 0};
    const int found = ::poll(&stale, 1, AnswerWouldHaveComeMs);
    ::close(next);
    QCOMPARE(found, 0);
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
}
#endif

// What it says when it will not start, and the status that tells a refused option (2)
// from a line it cannot open (3) for the scripts that start it; PORT is a loopback port
// in use, PID this test's.
void TestSim7316::refusedAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");
    // The locale variables, or none at all (as a service's start has them).
    QTest::addColumn<QStringList>("locale");
    const QStringList utf8{QStringLiteral("LC_ALL=C.UTF-8")};
    QTest::newRow("--help: 0, on standard output")
        << QStringList{"--help"} << 0 << "A simulated 7316 device on a pseudo-terminal or a serial port." << utf8;
    QTest::newRow("--bogus: 2") << QStringList{"--bogus"} << 2 << "Unknown option 'bogus'.\n" << utf8;
    // Qt takes UTF-8 itself then; its notice of that is not shown.
    QTest::newRow("--bogus, no locale variable: 2") << QStringList{"--bogus"} << 2 << "Unknown option 'bogus'.\n"
                                                    << QStringList{};
    QTest::newRow("--port to no device: 3") << QStringList{"--port", "/dev/param7316-none-PID"} << 3
                                            << "sim7316: /dev/param7316-none-PID: No such file or directory\n"
                                            << utf8;
    QTest::newRow("--stray 1: 2") << QStringList{"--stray", "1"} << 2
                                  << "--stray takes one byte as two hex digits, 00 to FF\n"
                                  << utf8;
    QTest::newRow("--echo-split x: 2") << QStringList{"--echo-split", "x"} << 2
                                       << "--echo-split takes 0 to 60000 milliseconds\n"
                                       << utf8;
    QTest::newRow("--listen on a port in use: 3")
        << QStringList{"--listen", "PORT"} << 3 << "sim7316: --listen 127.0.0.1:PORT: Address already in use\n"
        << utf8;
}

void TestSim7316::refusedAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, told);
    QFETCH(QStringList, locale);
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(taken >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(taken, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(taken, 1) == 0);
    QVERIFY(::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const auto fill = [&address](QString text) {
        return text.replace(QLatin1String("PORT"), QString::number(ntohs(address.sin_port)))
            .replace(QLatin1String("PID"), QString::number(QCoreApplication::applicationPid()));
    };
    for (QString &argument : arguments)
        argument = fill(argument);
    QProcess sim;
    sim.setProcessEnvironment(ProgramRun::withLocale(locale));
    sim.start(QStringLiteral(SIM7316_PATH), arguments);
    const bool ended = sim.waitForFinished(5000);
    ::close(taken);
    QVERIFY(ended);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), status);
    const QString said = QString::fromLocal8Bit(status == 0 ? sim.readAllStandardOutput() : sim.readAllStandardError());
    // A refusal is all that standard error holds.
    if (status == 0)
        QVERIFY2(said.contains(fill(told)), qPrintable(said));
    else
        QCOMPARE(said, fill(told));
}

void TestSim7316::wrongFramesAndNoiseAreIgnored()
{
    SimProcess sim;
    QVERIFY(openOn(sim));
    m_port->write(">FFTI*<"); // wrong check
    m_port->write(">FFTO0130301(<"); // wrong check
    m_port->write(">FFTO3330301,<"); // address 33
    m_port->write(">FFTI)x"); // wrong end byte
    m_port->write(">FFTO0530301+>"); // wrong end byte
    m_port->write(QByteArray("\x00\xff noise >>FF", 13));
    m_port->write(Frame::readFrame());
    // Requests are handled in order, so once the read is answered every frame before
    // it has been dealt with: that read is the only answer.
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    QVERIFY(sim.waitForLog(QStringLiteral("read out [01 33]")));
    const QString log = sim.logSoFar();
    QVERIFY2(log.count(QLatin1String(" out [0")) == 1 && !log.contains(QLatin1String("set address")), qPrintable(log));
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
}

void TestSim7316::requestSplitOverWrites()
{
    SimProcess sim;
    QVERIFY(openOn(sim));
    const QByteArray frame = Frame::setFrame(u"21", u"3");
    for (qsizetype i = 0; i < frame.size(); ++i) {
        if (i > 0)
            QTest::qWait(20);
        m_port->write(frame.mid(i, 1));
    }
    QVERIFY2(received(2).toHex(' ') == QByteArray("21 33"), qPrintable(sim.logSoFar()));
}

void TestSim7316::delay()
{
    SimProcess sim({"--delay", "300"});
    QVERIFY(openOn(sim));
    QElapsedTimer clock;
    clock.start();
    m_port->write(Frame::readFrame());
    QSignalSpy events(m_port.get(), &Transport::readyRead);
    QVERIFY(events.wait(2000));
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
}

void TestSim7316::split()
{
    SimProcess sim({"--split", "150"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QElapsedTimer clock;
    clock.start();
    const QList<QByteArray> events = collect(2);
    QCOMPARE(events, QList<QByteArray>({QByteArray::fromHex("01"), QByteArray::fromHex("33")}));
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
}

void TestSim7316::silent()
{
    SimProcess sim({"--silent"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"09", u"2"));
    QVERIFY2(sim.waitForLog(QStringLiteral("set address 09, speed 4800, silent")), qPrintable(sim.logSoFar()));
    // Silent, it still takes the new speed.
    m_port->write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("not heard: host at 9600, device at 4800")), qPrintable(sim.logSoFar()));
    m_port->setLineSettings(LineSettings::parse(QStringLiteral("4800,n,8,1")).value_or(LineSettings()));
    m_port->write(Frame::readFrame());
    QVERIFY2(sim.waitForLog(QStringLiteral("read, silent")), qPrintable(sim.logSoFar()));
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
}

void TestSim7316::garble()
{
    SimProcess sim({"--garble"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("1a 33"));
}

void TestSim7316::refuseSet()
{
    SimProcess sim({"--refuse-set", "--addr", "09"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"05", u"4"));
    QCOMPARE(received(2).toHex(' '), QByteArray("09 33"));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("09 33"));
}

// What a real serial port reads back from a read frame on the lines the simulator
// plays, one entry per receive event, and that nothing more comes.
void TestSim7316::theLinePlays_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("events");
    // What the simulator logs once it has decided; after it, nothing more comes.
    QTest::addColumn<QString>("logged");

    const QString read = QStringLiteral("read out [01 33]");
    QTest::newRow("no option: 01 33, none of the request back")
        << QStringList{} << "9600,n,8,1" << QStringList{"01 33"} << read;
    QTest::newRow("--echo: 3E 46 46 54 49 29 3C 01 33 in one event")
        << QStringList{"--echo"} << "9600,n,8,1" << QStringList{"3e 46 46 54 49 29 3c 01 33"} << read;
    QTest::newRow("--echo --delay 300: 3E 46 46 54 49 29 3C, then 01 33")
        << QStringList{"--echo", "--delay", "300"} << "9600,n,8,1" << QStringList{"3e 46 46 54 49 29 3c", "01 33"}
        << read;
    QTest::newRow("--echo-split 150 --delay 150: 3E, 46, 46, 54, 49, 29, 3C, then 01 33")
        << QStringList{"--echo-split", "150", "--delay", "150"} << "9600,n,8,1"
        << QStringList{"3e", "46", "46", "54", "49", "29", "3c", "01 33"} << read;
    QTest::newRow("--altered-echo: 3E 47 46 54 49 29 3C 01 33")
        << QStringList{"--altered-echo"} << "9600,n,8,1" << QStringList{"3e 47 46 54 49 29 3c 01 33"} << read;
    QTest::newRow("--stray 00: 00 01 33")
        << QStringList{"--stray", "00"} << "9600,n,8,1" << QStringList{"00 01 33"} << read;
    QTest::newRow("--echo --stray FF --delay 300: 3E 46 46 54 49 29 3C, then FF 01 33")
        << QStringList{"--echo", "--stray", "FF", "--delay", "300"} << "9600,n,8,1"
        << QStringList{"3e 46 46 54 49 29 3c", "ff 01 33"} << read;
    QTest::newRow("--echo, host at 19200, device at 9600: 3E 46 46 54 49 29 3C alone")
        << QStringList{"--echo"} << "19200,n,8,1" << QStringList{"3e 46 46 54 49 29 3c"}
        << QStringLiteral("not heard: host at 19200, device at 9600");
    QTest::newRow("--stray 00 --silent: nothing")
        << QStringList{"--stray", "00", "--silent"} << "9600,n,8,1" << QStringList{} << QStringLiteral("read, silent");
}

void TestSim7316::theLinePlays()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QStringList, events);
    QFETCH(QString, logged);
    SimProcess sim(arguments);
    QVERIFY(openOn(sim, settings));
    m_port->write(Frame::readFrame());
    const qsizetype bytes = QByteArray::fromHex(events.join(u' ').toLatin1()).size();
    QStringList came;
    if (bytes > 0) {
        for (const QByteArray &event : collect(int(bytes), 5000))
            came << QString::fromLatin1(event.toHex(' '));
    }
    QVERIFY2(sim.waitForLog(logged), qPrintable(sim.logSoFar()));
    QCOMPARE(came, events);
    QCOMPARE(received(1, AnswerWouldHaveComeMs).toHex(' '), QByteArray());
}

// Behind a serial server the line echoes the client's bytes, not Telnet's, and a
// stray FF goes out escaped as the data byte it is.
void TestSim7316::theLineBehindAServer()
{
    SimProcess sim({"--listen", "0", "--echo", "--stray", "FF"});
    QVERIFY(sim.isReady());
    Transport::Failure failure;
    const std::unique_ptr<Transport> client = Transports::create(Transports::Kind::Rfc2217, &failure);
    QVERIFY2(client, qPrintable(failure.text));
    QVERIFY(!client->open(QStringLiteral("rfc2217://%1").arg(sim.device()), LineSettings{}));
    QByteArray reply;
    connect(client.get(), &Transport::readyRead, this, [&] { reply += client->readAll(); });
    client->write(Frame::readFrame());
    QTRY_COMPARE(reply.toHex(' '), QByteArray("3e 46 46 54 49 29 3c ff 01 33"));
    QVERIFY2(sim.log().contains(QLatin1String("in [3E 46 46 54 49 29 3C] echoed out [3E 46 46 54 49 29 3C]")),
        qPrintable(sim.log()));
}

void TestSim7316::logsEachEvent()
{
    SimProcess sim;
    QVERIFY(openOn(sim));
    m_port->write("zz");
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    QVERIFY(sim.waitForLog(QStringLiteral("read out [01 33]")));
    const QString log = sim.logSoFar();
    QVERIFY2(log.contains(QLatin1String("in [3E 46 46 54 49 29 3C] read out [01 33]")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("in [7A 7A] ignored")), qPrintable(log));
}

void TestSim7316::linkAndSignal()
{
    const QString link
        = QDir::temp().filePath(QStringLiteral("sim7316-test-%1").arg(QCoreApplication::applicationPid()));
    SimProcess sim({"--link", link});
    QVERIFY(sim.isReady());
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.device());
    m_port = std::make_unique<SerialPortTransport>();
    QVERIFY(!m_port->open(link, LineSettings{}));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    ::kill(pid_t(sim.process().processId()), SIGTERM);
    QVERIFY(sim.process().waitForFinished(3000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestSim7316::exitsWhenIdle()
{
    SimProcess sim({"--exit-after-idle", "1"});
    QVERIFY(sim.isReady());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.process().waitForFinished(4000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(clock.elapsed() >= 500);
}

// An echo still going out is the line's traffic: the idle limit waits for its end, and
// counts from its last byte.
void TestSim7316::exitsWhenIdleOnlyOnceTheEchoIsOut()
{
    SimProcess sim({"--echo-split", "1500", "--exit-after-idle", "1"});
    QVERIFY(openOn(sim));
    m_port->write("zz");
    const QList<QByteArray> events = collect(2, 5000);
    QElapsedTimer sinceLastPiece;
    sinceLastPiece.start();
    QCOMPARE(events, QList<QByteArray>({"z", "z"}));
    QVERIFY(sim.process().waitForFinished(4000));
    QCOMPARE(sim.process().exitCode(), 0);
    // Its idle second counts from the last byte it sent, not from the host's.
    QVERIFY2(sinceLastPiece.elapsed() >= 500, qPrintable(QString::number(sinceLastPiece.elapsed())));
}

// The processor time a process has used, from /proc; -1 where there is none.
static double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // utime and stime are fields 14 and 15; the name in field 2 may hold spaces.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A port that goes away under it (an adapter pulled: the kernel hangs the port up, as it
// does a pseudo-terminal's device end when the master closes): it says so and ends with
// status 3 at once, instead of serving on a line that reads end of file without end.
void TestSim7316::portGoneEndsIt()
{
    PtyDevice line;
    QVERIFY(line.isValid());
    QProcess sim;
    sim.start(QStringLiteral(SIM7316_PATH), {"--port", line.ptyPath()});
    QVERIFY(sim.waitForStarted(5000));
    QVERIFY(sim.waitForReadyRead(5000));
    QCOMPARE(sim.readLine(), QByteArray("device: ") + line.ptyPath().toLocal8Bit() + '\n');
    line.write(Frame::readFrame());
    QCOMPARE(line.read(2).toHex(' '), QByteArray("01 33"));
    // On a line that stays it goes on serving.
    QVERIFY(!sim.waitForFinished(500));

    QElapsedTimer clock;
    clock.start();
    line.closeMaster();
    const bool ended = sim.waitForFinished(3000);
    const qint64 ms = clock.elapsed();
    const double cpu = ended ? 0 : cpuSecondsOf(sim.processId());
    QVERIFY2(ended, qPrintable(QStringLiteral("still serving 3 s after the hang-up, %1 s of CPU").arg(cpu)));
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("ended %1 ms after the hang-up").arg(ms)));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 3);
    const QString gone = line.ptyPath() + QStringLiteral(": the port is gone (hung up)");
    QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()), QStringLiteral("sim7316: ") + gone + '\n');
    QVERIFY2(QString::fromLocal8Bit(sim.readAllStandardOutput()).contains(gone), "the log says it too");
}

// Each request starts the idle time afresh: busy for longer than the limit, it stays,
// and waits without spinning.
void TestSim7316::trafficKeepsItAwake()
{
    SimProcess sim({"--exit-after-idle", "1"});
    QVERIFY(openOn(sim));
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTraffic;
    while (clock.elapsed() < 1800) {
        QTest::qWait(300);
        m_port->write(Frame::readFrame());
        sinceTraffic.start();
        QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    }
    QCOMPARE(sim.process().state(), QProcess::Running);
    const double cpu = cpuSecondsOf(sim.process().processId());
    if (cpu >= 0)
        QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
    QVERIFY(sim.process().waitForFinished(4000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(sinceTraffic.elapsed() >= 1000, qPrintable(QString::number(sinceTraffic.elapsed())));
}

void TestSim7316::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--addr 33") << QStringList{"--addr", "33"};
    QTest::newRow("--addr x") << QStringList{"--addr", "x"};
    QTest::newRow("--baud 1200") << QStringList{"--baud", "1200"};
    QTest::newRow("--delay -1") << QStringList{"--delay", "-1"};
    QTest::newRow("--bogus") << QStringList{"--bogus"};
    QTest::newRow("stray argument") << QStringList{"stray"};
    QTest::newRow("--devices 0") << QStringList{"--devices", "0"};
    QTest::newRow("--faulty without --devices") << QStringList{"--faulty", "1", "--garble"};
    QTest::newRow("--faulty 3 of 2") << QStringList{"--devices", "2", "--faulty", "3"};
    QTest::newRow("--listen gateway:4001") << QStringList{"--listen", "gateway:4001"};
    QTest::newRow("--listen 70000") << QStringList{"--listen", "70000"};
    QTest::newRow("--listen 4001 --link x") << QStringList{"--listen", "4001", "--link", "x"};
    QTest::newRow("--stray 100") << QStringList{"--stray", "100"};
    QTest::newRow("--stray GG") << QStringList{"--stray", "GG"};
    QTest::newRow("--echo-split -1") << QStringList{"--echo-split", "-1"};
    QTest::newRow("--echo-split 60001") << QStringList{"--echo-split", "60001"};
}

void TestSim7316::badArguments()
{
    QFETCH(QStringList, arguments);
    SimProcess sim(arguments);
    QVERIFY(!sim.isReady());
    QVERIFY(sim.process().state() == QProcess::NotRunning || sim.process().waitForFinished(3000));
    QCOMPARE(sim.process().exitCode(), 2);
}

// The operator's whole job: Set a new address and speed, find that Read at the old
// speed hears nothing, switch the host, Read again.
void TestSim7316::windowSetsThenReadsAtTheNewSpeed()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    qputenv("PARAM7316_COM1", sim.device().toLocal8Bit());
    Form1 form(new SerialControl);
    QStringList messages;
    form.setMessageBox([&](const QString &text) { messages << text; });
    form.show();
    form.Command1->click();
    QCOMPARE(form.PortReady, 1);

    FormDriver::pick(form.Combo3, QStringLiteral("12"));
    FormDriver::pick(form.Combo4, QStringLiteral("19200,n,8,1"));
    form.Command2->click();
    QTRY_COMPARE(form.Text1->text(),
        QStringLiteral("\x12"
                       "4"));

    form.Command4->click();
    QVERIFY(form.Text2->text().isEmpty());
    QVERIFY(form.Text3->text().isEmpty());

    FormDriver::pick(form.Combo1, QStringLiteral("19200,n,8,1"));
    form.Command4->click();
    QCOMPARE(form.Text2->text(), QStringLiteral("12"));
    QCOMPARE(form.Text3->text(), QStringLiteral("19200,n,8,1"));
    QVERIFY(messages.isEmpty());
}

// Each device stays until a moment after the read that follows its set; the next one
// comes with the factory values, after the line has been empty for a while.
void TestSim7316::devicesInTurn()
{
    SimProcess sim({"--devices", "2"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    m_port->write(Frame::setFrame(u"05", u"3"));
    QCOMPARE(received(2).toHex(' '), QByteArray("05 33"));
    QElapsedTimer clock;
    clock.start();
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("05 33"));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("05 33"));
    QTRY_VERIFY(sim.log().contains(QLatin1String("device 1 of 2 left the line")));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
    QVERIFY(sim.log().contains(QLatin1String("not heard: no device on the line")));
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.log().contains(QLatin1String("device 2 of 2 on the line, address 01, speed 9600")), 5000);
    QVERIFY2(clock.elapsed() >= 1200, qPrintable(QString::number(clock.elapsed())));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    m_port->write(Frame::setFrame(u"06", u"3"));
    m_port->write(Frame::readFrame());
    QTRY_VERIFY(sim.log().contains(QLatin1String("device 2 of 2 left the line")));
    QTest::qWait(1500);
    m_port->write(Frame::readFrame());
    QCOMPARE(received(1, AnswerWouldHaveComeMs), QByteArray());
    QVERIFY(!sim.log().contains(QLatin1String("device 3")));
}

void TestSim7316::onlyTheFaultyDevicePlaysFaults()
{
    SimProcess sim({"--devices", "2", "--faulty", "2", "--garble"});
    QVERIFY(openOn(sim));
    m_port->write(Frame::setFrame(u"05", u"3"));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(4).toHex(' '), QByteArray("05 33 05 33"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("device 2 of 2 on the line")), 5000);
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("1a 33"));
}

// A new client takes over from one that is still connected, and a Telnet client's
// SET-BAUDRATE is the host speed the device compares with its own.
void TestSim7316::listensOnLoopbackAndServesTheNextClient()
{
    SimProcess sim({"--listen", "0", "--baud", "19200"});
    QVERIFY(sim.isReady());
    QVERIFY2(sim.device().startsWith(QLatin1String("127.0.0.1:")), qPrintable(sim.device()));
    const QString url = QStringLiteral("rfc2217://%1").arg(sim.device());
    Transport::Failure failure;
    const std::unique_ptr<Transport> first = Transports::create(Transports::Kind::Rfc2217, &failure);
    QVERIFY2(first, qPrintable(failure.text));
    QVERIFY(!first->open(url, LineSettings{}));
    const std::unique_ptr<Transport> second = Transports::create(Transports::Kind::Rfc2217, &failure);
    QVERIFY(!second->open(url, LineSettings::parse(u"19200,n,8,1").value_or(LineSettings())));
    QByteArray reply;
    connect(second.get(), &Transport::readyRead, this, [&] { reply += second->readAll(); });
    second->write(Frame::readFrame());
    QTRY_COMPARE(reply.toHex(' '), QByteArray("01 34"));
    const QString log = sim.log();
    QVERIFY2(log.contains(QLatin1String("client gone: replaced by a new client")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("SET-BAUDRATE 19200")), qPrintable(log));
    // The client that closes is let go, not read again and again.
    second->close();
    QVERIFY2(sim.waitForLog(QStringLiteral("client gone: closed")), qPrintable(sim.logNow()));
}

// Keys typed where the simulator runs are nobody's request: left unread, they neither
// wake it over and over nor stop it serving the line.
void TestSim7316::inputOnItsTerminalIsNoClient()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    sim.process().write("x\n");
    QVERIFY(sim.process().waitForBytesWritten(1000));
    const auto cpuSeconds = [&sim] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sim.process().processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1.0;
        // utime and stime, the 14th and 15th fields, after the command's closing parenthesis.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
    };
    const double before = cpuSeconds();
    QVERIFY(before >= 0);
    QVERIFY(openOn(sim));
    m_port->write(Frame::readFrame());
    QCOMPARE(received(2).toHex(' '), QByteArray("01 33"));
    // A second on the clock to see that it idles.
    QTest::qWait(1000);
    QVERIFY2(cpuSeconds() - before < 0.2, qPrintable(QString::number(cpuSeconds() - before)));
}

QTEST_MAIN(TestSim7316)
#include "tst_sim7316.moc"

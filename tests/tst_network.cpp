#include "FullListener.h"
#include "PortInfo.h"
#include "PortMap.h"
#include "PortMessage.h"
#include "PortUrl.h"
#include "PtyDevice.h"
#include "RefusingPort.h"
#include "Rfc2217Transport.h"
#include "Ser2net.h"
#include "SerialControl.h"
#include "SimProcess.h"
#include "SlowPeer.h"
#include "TcpTransport.h"
#include "TelnetCodec.h"
#include "Transports.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

// The serial control across the network: rfc2217:// and tcp:// through ser2net to a
// pseudo-terminal that the test plays as the device, and the ways a connection fails.
class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portUrl_data();
    void portUrl();
    void comPortsNameServers();
    void openFailures_data();
    void openFailures();
    void connectTimesOutAndKeepsHandlingEvents();
    void slowNameLookupTimesOut();
    void rfc2217SetsTheLine();
    void rfc2217BytesCrossIntact();
    void rfc2217DiscardDropsWhatArrived();
    void rfc2217DiscardDropsWhatCameWithItsAnswer_data();
    void rfc2217DiscardDropsWhatCameWithItsAnswer();
    void serverRefusingComPortGetsNoRequests_data();
    void serverRefusingComPortGetsNoRequests();
    void reopeningDecodesAfresh();
    void oneByteRaisesAReceiveEvent_data();
    void oneByteRaisesAReceiveEvent();
    void closingRightAfterAWriteDeliversIt_data();
    void closingRightAfterAWriteDeliversIt();
    void closingDeliversToASlowServerThatTalks_data();
    void closingDeliversToASlowServerThatTalks();
    void closingGivesUpAtItsLimit_data();
    void closingGivesUpAtItsLimit();
    void openingInsideTheClosesWait();
    void closedPortHasNothingToRead();
    void rawTcpPassesBytesAndKeepsTheServersSpeed();
    void serverStoppedIsALostPort();
    void serverThatNeverAnswersDoesNotHang();
    void serverClosingAtOnceFailsTheOpening();
    void floodingServerIsBounded();

private:
    bool openOver(Ser2net::Accepter accepter, const QStringList &options = {}, QTcpSocket *keeper = nullptr);
    // Opens over a ser2net that a second client keeps the device open in.
    bool openHeldOver(Ser2net::Accepter accepter, QTcpSocket *keeper);
    void openTimesOutAtTheLimit();

    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<Ser2net> m_server;
    std::unique_ptr<SerialControl> m_port;
    // The server's address of the refused opening.
    RefusingPort m_refusing;
};

static constexpr int TestPort = 4;
static const QByteArray Variable = PortMap::variableFor(TestPort).toLatin1();

static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

namespace {
// A Telnet server that the test scripts, for what ser2net does not show: what it sends on
// a connection, and what it puts in the one write that answers a purge. It answers every
// COM-PORT-OPTION request with the same value under the request's command plus 100, and
// keeps all that the client sent.
class ScriptedServer : public QObject
{
public:
    // With apartMs, what comes before the purge answer is sent that long ahead of it.
    explicit ScriptedServer(const QByteArray &greeting, const QByteArray &beforePurgeAnswer = {},
        const QByteArray &afterPurgeAnswer = {}, int apartMs = 0)
        : m_apartMs(apartMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [=, this] {
            QTcpSocket *client = m_server.nextPendingConnection();
            client->write(greeting);
            connect(client, &QTcpSocket::readyRead, this, [=, this] {
                m_heard += client->readAll();
                answer(client, beforePurgeAnswer, afterPurgeAnswer);
            });
        });
    }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_server.serverPort()); }
    QByteArray heard() const { return m_heard; }

private:
    void answer(QTcpSocket *client, const QByteArray &before, const QByteArray &after)
    {
        static const QByteArray Start = hex("FF FA 2C");
        static const QByteArray End = hex("FF F0");
        for (;;) {
            const qsizetype start = m_heard.indexOf(Start, m_parsed);
            const qsizetype end = start < 0 ? -1 : m_heard.indexOf(End, start);
            if (end < 0)
                return;
            m_parsed = end + End.size();
            QByteArray reply = m_heard.mid(start, end + End.size() - start);
            const bool purge = quint8(reply.at(Start.size())) == TelnetCodec::PurgeData;
            reply[Start.size()] = char(quint8(reply.at(Start.size())) + TelnetCodec::ServerOffset);
            if (!purge) {
                client->write(reply);
            } else if (m_apartMs == 0) {
                client->write(before + reply + after);
            } else {
                client->write(before);
                QTimer::singleShot(m_apartMs, client, [=] { client->write(reply + after); });
            }
        }
    }

    int m_apartMs = 0;
    QTcpServer m_server;
    QByteArray m_heard;
    qsizetype m_parsed = 0;
};
}

namespace {
// A name server that answers late, which no resolver here can be made to be without
// root: lookups of SlowName are held until the test lets them go, then answered as
// 127.0.0.1. The program's own getaddrinfo comes before the C library's, for Qt's too.
constexpr char SlowName[] = "late-name-server.test";
struct HeldLookups
{
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::atomic<int> answered{0};
};
HeldLookups &heldLookups()
{
    static HeldLookups held;
    return held;
}
}

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **found)
{
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || std::strcmp(node, SlowName) != 0)
        return real(node, service, hints, found);
    HeldLookups &held = heldLookups();
    {
        std::unique_lock lock(held.mutex);
        held.released.wait_for(lock, std::chrono::seconds(30), [&held] { return held.go; });
    }
    const int result = real("127.0.0.1", service, hints, found);
    ++held.answered;
    return result;
}

void TestNetwork::init()
{
    m_device = std::make_unique<PtyDevice>();
    QVERIFY(m_device->isValid());
    m_port = std::make_unique<SerialControl>();
    QVERIFY(m_port->setCommPort(TestPort));
}

void TestNetwork::cleanup()
{
    m_port.reset();
    m_server.reset();
    m_device.reset();
    qunsetenv(Variable);
}

bool TestNetwork::openOver(Ser2net::Accepter accepter, const QStringList &options, QTcpSocket *keeper)
{
    m_server = std::make_unique<Ser2net>(m_device->slavePath(), accepter, options);
    if (!m_server->isReady()) {
        qWarning("%s", qPrintable(m_server->error()));
        return false;
    }
    // A connection the kernel has completed may still wait for ser2net to take it, and
    // ser2net takes its clients in the order they came: a keeper connected first is
    // taken before the port's client, so that client is never the last one to leave.
    // ser2net 4.6 counts a Telnet client as there only once it has answered the server's
    // DO COM-PORT-OPTION (its trace shows no opening before), so the keeper answers it at
    // once: it refuses.
    if (keeper) {
        keeper->connectToHost(QHostAddress::LocalHost, m_server->port());
        if (!keeper->waitForConnected(3000))
            return false;
        if (accepter != Ser2net::Accepter::Tcp) {
            keeper->write(hex("FF FC 2C"));
            if (!keeper->waitForBytesWritten(3000))
                return false;
        }
    }
    qputenv(Variable, m_server->url().toLatin1());
    m_port->setRThreshold(1);
    m_port->setPortOpen(true);
    if (!m_port->PortOpen())
        qWarning("%s", qPrintable(PortMessage::openFailed(*m_port)));
    return m_port->PortOpen();
}

// ser2net flushes its device when its last client goes, and on a pseudo-terminal that
// flush drops what the kernel has not yet handed to the device's side, which under load
// takes longer than ser2net's 10 ms (on a real port it waits for the output to drain
// first). A second client keeps the device open, as a line that stays up.
bool TestNetwork::openHeldOver(Ser2net::Accepter accepter, QTcpSocket *keeper)
{
    return openOver(accepter, {QStringLiteral("max-connections: 2")}, keeper);
}

void TestNetwork::portUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("parsed");

    QTest::newRow("rfc2217://gateway:4001") << "rfc2217://gateway:4001" << true << "rfc2217 gateway 4001";
    QTest::newRow("tcp://192.168.1.20:2001") << "tcp://192.168.1.20:2001" << true << "tcp 192.168.1.20 2001";
    QTest::newRow("TCP://192.168.1.20:2001") << "TCP://192.168.1.20:2001" << true << "tcp 192.168.1.20 2001";
    QTest::newRow("Tcp://gateway:2001") << "Tcp://gateway:2001" << true << "tcp gateway 2001";
    QTest::newRow("rfc2217://[::1]:4001") << "rfc2217://[::1]:4001" << true << "rfc2217 ::1 4001";
    QTest::newRow("RFC2217://Cabinet-3.site.example:65535")
        << "RFC2217://Cabinet-3.site.example:65535" << true << "rfc2217 Cabinet-3.site.example 65535";
    QTest::newRow("rfc2217://gateway (no port)") << "rfc2217://gateway" << true << "";
    QTest::newRow("rfc2217://gateway:0") << "rfc2217://gateway:0" << true << "";
    QTest::newRow("tcp://gateway:65536") << "tcp://gateway:65536" << true << "";
    QTest::newRow("rfc2217://user@gateway:4001") << "rfc2217://user@gateway:4001" << true << "";
    QTest::newRow("rfc2217://gateway:4001/ttyS0") << "rfc2217://gateway:4001/ttyS0" << true << "";
    QTest::newRow("rfc2217://[gateway]:4001") << "rfc2217://[gateway]:4001" << true << "";
    QTest::newRow("rfc2217://::1:4001 (IPv6 without brackets)") << "rfc2217://::1:4001" << true << "";
    QTest::newRow("tcp://:4001") << "tcp://:4001" << true << "";
    QTest::newRow("telnet://gateway:23 (a device name)") << "telnet://gateway:23" << false << "";
    QTest::newRow("/dev/ttyUSB0") << "/dev/ttyUSB0" << false << "";
}

void TestNetwork::portUrl()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(QString, parsed);
    QCOMPARE(PortUrl::isNetwork(name), network);
    const auto url = PortUrl::parse(name);
    const QString got = url ? QStringLiteral("%1 %2 %3")
                                  .arg(url->scheme == PortUrl::Scheme::Tcp ? "tcp" : "rfc2217", url->host)
                                  .arg(url->port)
                            : QString();
    QCOMPARE(got, parsed);
}

// The tooltip's first line names the server without asking it anything, and where a raw TCP
// port's speed is set.
void TestNetwork::comPortsNameServers()
{
    qputenv(Variable, "rfc2217://gateway:4001");
    QCOMPARE(PortInfo::presence(TestPort), QStringLiteral("COM4 → rfc2217://gateway:4001"));
    QVERIFY(!m_port->settingsFixed());
    qputenv(Variable, "tcp://gateway:4001");
    QCOMPARE(
        PortInfo::presence(TestPort), QStringLiteral("COM4 → tcp://gateway:4001 (原始 TCP，波特率由串口服务器设定)"));
    QVERIFY(m_port->settingsFixed());
    qputenv(Variable, "rfc2217://gateway");
    QCOMPARE(PortInfo::presence(TestPort), QStringLiteral("COM4 → rfc2217://gateway (地址无效)"));
}

void TestNetwork::openFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("cause");

    const QString refused = "rfc2217://" + m_refusing.hostAndPort();
    QTest::newRow("refused") << refused << int(SerialControl::OpenFailure::Refused)
                             << QStringLiteral("无法打开串口 COM4（%1）。\n主机 127.0.0.1 拒绝了端口 %2 上的连接。")
                                    .arg(refused, refused.section(u':', -1));
    QTest::newRow("unknown host") << "tcp://param7316-no-such-host.invalid:4001"
                                  << int(SerialControl::OpenFailure::UnknownHost)
                                  << "找不到主机 param7316-no-such-host.invalid（端口 4001）。";
    // The kernel refuses TCP to a multicast group at once; nothing leaves the machine.
    QTest::newRow("unreachable") << "rfc2217://224.0.0.1:4001" << int(SerialControl::OpenFailure::Unreachable)
                                 << "无法到达主机 224.0.0.1（端口 4001）：网络不可达。";
    QTest::newRow("bad address") << "rfc2217://gateway" << int(SerialControl::OpenFailure::BadAddress)
                                 << "网络串口地址无效。应写作 rfc2217://主机:端口 或 tcp://主机:端口";
}

void TestNetwork::openFailures()
{
    QFETCH(QString, url);
    QFETCH(int, failure);
    QFETCH(QString, cause);
    qputenv(Variable, url.toLatin1());
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(true);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_port->PortOpen(), false);
    QCOMPARE(int(m_port->openFailure()), failure);
    const QString message = PortMessage::openFailed(*m_port);
    QVERIFY2(message.contains(cause), qPrintable(message));
}

// Opening fails as a time-out at the connect limit, the events handled meanwhile.
void TestNetwork::openTimesOutAtTheLimit()
{
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(true);
    const qint64 took = clock.elapsed();
    QCOMPARE(m_port->PortOpen(), false);
    QCOMPARE(m_port->openFailure(), SerialControl::OpenFailure::TimedOut);
    QVERIFY2(
        took >= PortUrl::ConnectLimitMs && took < PortUrl::ConnectLimitMs + 500, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
}

// Against a full listener the connection neither comes nor fails, for the whole bound.
void TestNetwork::connectTimesOutAndKeepsHandlingEvents()
{
    const FullListener listener;
    QVERIFY(listener.isReady());
    const quint16 port = listener.port();

    qputenv(Variable, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port).toLatin1());
    openTimesOutAtTheLimit();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(PortMessage::openFailed(*m_port).contains(
        QStringLiteral("连接主机 127.0.0.1 的端口 %1 超时（3 秒内无应答）。").arg(port)));
}

// A name whose lookup outlasts the limit fails the opening at the limit, as a time-out,
// with the events handled meanwhile; its answer, when it comes at last, opens nothing,
// and the port opens afterwards as ever.
void TestNetwork::slowNameLookupTimesOut()
{
    qputenv(Variable, QStringLiteral("rfc2217://%1:4001").arg(QLatin1String(SlowName)).toLatin1());
    openTimesOutAtTheLimit();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(PortMessage::openFailed(*m_port).contains(
                 QStringLiteral("连接主机 %1 的端口 4001 超时").arg(QLatin1String(SlowName))),
        qPrintable(PortMessage::openFailed(*m_port)));

    HeldLookups &held = heldLookups();
    {
        const std::lock_guard lock(held.mutex);
        held.go = true;
    }
    held.released.notify_all();
    QTRY_COMPARE(held.answered.load(), 1);
    // Time for a late answer to be delivered, were it still on its way here.
    QTest::qWait(200);
    QCOMPARE(m_port->PortOpen(), false);
    QVERIFY(openOver(Ser2net::Accepter::Rfc2217));
}

// ser2net sets the pseudo-terminal as asked, before setSettings returns.
void TestNetwork::rfc2217SetsTheLine()
{
    QVERIFY(m_port->setSettings(QStringLiteral("19200,n,8,1")));
    QVERIFY(openOver(Ser2net::Accepter::Rfc2217));
    QCOMPARE(m_device->hostSpeed(), 19200);
    QVERIFY(!m_port->settingsFixed());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_port->setSettings(QStringLiteral("115200,n,8,1")));
    QCOMPARE(m_device->hostSpeed(), 115200);
    QVERIFY(m_port->setSettings(QStringLiteral("2400,n,8,1")));
    QCOMPARE(m_device->hostSpeed(), 2400);
    QVERIFY2(clock.elapsed() < Rfc2217Transport::AnswerLimitMs, qPrintable(QString::number(clock.elapsed())));
}

// 0xFF is the Telnet escape: it must be doubled on the way out and undoubled on the
// way in, every value of a byte crossing both ways.
void TestNetwork::rfc2217BytesCrossIntact()
{
    QVERIFY(openOver(Ser2net::Accepter::Rfc2217));
    QByteArray all256;
    for (int i = 0; i < 256; ++i)
        all256.append(char(255 - i));
    m_port->Output(hex("3E FF 41 FF FF"));
    QCOMPARE(m_device->read(5).toHex(' '), QByteArray("3e ff 41 ff ff"));
    m_port->Output(all256);
    QCOMPARE(m_device->read(256), all256);
    // All of it handed on: nothing left to write.
    QCOMPARE(m_port->OutBufferCount(), 0);

    QByteArray received;
    connect(m_port.get(), &SerialControl::OnComm, this, [&] { received += m_port->Input(); });
    m_device->write(hex("FF 01 FF FF 33"));
    QTRY_COMPARE(received.toHex(' '), QByteArray("ff 01 ff ff 33"));
    received.clear();
    m_device->write(all256);
    QTRY_COMPARE(received.size(), 256);
    QCOMPARE(received, all256);
}

// What the server still holds cannot be watched from here (ser2net reads the device on
// its own time); that the request goes out is checked against a test server below.
void TestNetwork::rfc2217DiscardDropsWhatArrived()
{
    m_port->setRThreshold(0);
    QVERIFY(openOver(Ser2net::Accepter::Rfc2217));
    m_device->write(hex("AA BB"));
    QTRY_COMPARE(m_port->InBufferCount(), 2);
    m_port->setInBufferCount(0);
    QCOMPARE(m_port->InBufferCount(), 0);
    m_device->write(hex("01 33"));
    QByteArray taken;
    const auto take = [&] {
        taken += m_port->Input();
        return taken.toHex(' ');
    };
    QTRY_COMPARE(take(), QByteArray("01 33"));
}

void TestNetwork::rfc2217DiscardDropsWhatCameWithItsAnswer_data()
{
    QTest::addColumn<int>("apartMs");
    QTest::newRow("AA BB in the answer's packet") << 0;
    QTest::newRow("AA BB in a packet 100 ms ahead of the answer") << 100;
}

// The bytes that come ahead of the purge answer, in its packet or before it, were on
// their way before the purge: they go with it. Those behind the answer are new and stay.
void TestNetwork::rfc2217DiscardDropsWhatCameWithItsAnswer()
{
    QFETCH(int, apartMs);
    const ScriptedServer server(hex("FF FD 2C"), hex("AA BB"), hex("01 33"), apartMs);
    qputenv(Variable, server.url().toLatin1());
    m_port->setPortOpen(true);
    QVERIFY2(m_port->PortOpen(), qPrintable(m_port->failureText()));
    QVERIFY(!m_port->settingsFixed());
    m_port->setInBufferCount(0);
    QVERIFY(server.heard().contains(hex("FF FA 2C 0C 01 FF F0")));
    QByteArray taken;
    const auto take = [&] {
        taken += m_port->Input();
        return taken.toHex(' ');
    };
    QTRY_COMPARE(take(), QByteArray("01 33"));
}

void TestNetwork::serverRefusingComPortGetsNoRequests_data()
{
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("DONT COM-PORT-OPTION") << hex("FF FE 2C");
    QTest::newRow("every option refused (DONT, WONT)") << hex("FF FE 00 FF FC 00 FF FE 2C");
}

// Such a server decides at once: nothing is awaited, the line settings are its own, and
// neither a change of settings nor a discard sends it a request it refused.
void TestNetwork::serverRefusingComPortGetsNoRequests()
{
    QFETCH(QByteArray, refusal);
    const ScriptedServer server(refusal);
    qputenv(Variable, server.url().toLatin1());
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(true);
    QVERIFY2(m_port->PortOpen(), qPrintable(m_port->failureText()));
    QVERIFY2(clock.elapsed() < Rfc2217Transport::AnswerLimitMs / 2, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_port->settingsFixed());
    QVERIFY(m_port->setSettings(QStringLiteral("19200,n,8,1")));
    m_port->setInBufferCount(0);
    QVERIFY2(clock.elapsed() < Rfc2217Transport::AnswerLimitMs / 2, qPrintable(QString::number(clock.elapsed())));
    // Sent after them, so heard only once anything sent before has been heard.
    m_port->Output(hex("3E 46 46 54 49 29 3C"));
    QTRY_VERIFY(server.heard().endsWith(hex("3E 46 46 54 49 29 3C")));
    QVERIFY2(!server.heard().contains(hex("FF FA 2C")), server.heard().toHex(' ').constData());
}

// A session that ended inside a Telnet command (a lone IAC) leaves nothing to the next
// on the same port: the next greeting's DONT COM-PORT-OPTION is a refusal, not data.
void TestNetwork::reopeningDecodesAfresh()
{
    const ScriptedServer server(hex("FF FE 2C FF"));
    qputenv(Variable, server.url().toLatin1());
    for (int opening = 0; opening < 2; ++opening) {
        QElapsedTimer clock;
        clock.start();
        m_port->setPortOpen(true);
        QVERIFY2(m_port->PortOpen(), qPrintable(m_port->failureText()));
        QVERIFY2(clock.elapsed() < Rfc2217Transport::AnswerLimitMs / 2, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_port->InBufferCount(), 0);
        m_port->setPortOpen(false);
    }
}

void TestNetwork::oneByteRaisesAReceiveEvent_data()
{
    QTest::addColumn<Ser2net::Accepter>("accepter");
    QTest::newRow("rfc2217://") << Ser2net::Accepter::Rfc2217;
    QTest::newRow("tcp://") << Ser2net::Accepter::Tcp;
}

void TestNetwork::oneByteRaisesAReceiveEvent()
{
    QFETCH(Ser2net::Accepter, accepter);
    QVERIFY(openOver(accepter));
    QCOMPARE(m_port->RThreshold(), 1);
    QSignalSpy events(m_port.get(), &SerialControl::OnComm);
    m_device->write(hex("33"));
    QVERIFY(events.wait(3000));
    QCOMPARE(m_port->CommEvent(), SerialControl::ReceiveEvent);
    QCOMPARE(m_port->Input().toHex(' '), QByteArray("33"));
    QCOMPARE(events.size(), 1);
}

void TestNetwork::closingRightAfterAWriteDeliversIt_data()
{
    oneByteRaisesAReceiveEvent_data();
}

// A Set pressed and the port closed at once: the frame still reaches the device.
void TestNetwork::closingRightAfterAWriteDeliversIt()
{
    QFETCH(Ser2net::Accepter, accepter);
    QTcpSocket keeper;
    QVERIFY(openHeldOver(accepter, &keeper));
    m_port->Output(hex("3E 30 35 54 4F 33 30 33 30 31 2C 3C"));
    m_port->setPortOpen(false);
    QCOMPARE(m_port->PortOpen(), false);
    QCOMPARE(m_device->read(12).toHex(' '), QByteArray("3e 30 35 54 4f 33 30 33 30 31 2c 3c"));
}

void TestNetwork::closingDeliversToASlowServerThatTalks_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("chatter");
    QTest::addColumn<QByteArray>("frame");
    const QByteArray set = hex("3E 30 35 54 4F 33 30 33 30 31 2C 3C");
    QTest::newRow("tcp://") << "tcp" << QByteArray() << hex("55") << set;
    QTest::newRow("tcp://, nothing written") << "tcp" << QByteArray() << hex("55") << QByteArray();
    // More than both systems' buffers take while the server is quiet: the end follows
    // once Qt has handed the last of it on.
    QTest::newRow("tcp://, 32 MiB") << "tcp" << QByteArray() << hex("55")
                                    << QByteArray(qsizetype(32) * 1024 * 1024, 'x');
    // DONT COM-PORT-OPTION: the session starts at once, with no requests to answer. DO
    // TERMINAL-TYPE, again and again: each is refused, but none once the close has begun.
    QTest::newRow("rfc2217://") << "rfc2217" << hex("FF FE 2C") << hex("FF FD 18") << set;
}

// A server that reads nothing for its first 200 ms and sends bytes all along: the close
// ends once the server has read the frame and our end after it, and not before: an
// orderly end, not a reset, though its bytes wait unread on our side when it begins.
void TestNetwork::closingDeliversToASlowServerThatTalks()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, chatter);
    QFETCH(QByteArray, frame);
    const SlowPeer server({greeting, -1, 200, chatter, false});
    QVERIFY(server.port() != 0);
    qputenv(Variable, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()).toLatin1());
    m_port->setPortOpen(true);
    QVERIFY2(m_port->PortOpen(), qPrintable(PortMessage::openFailed(*m_port)));
    QVERIFY(server.clientHoldsUnread(3000));
    m_port->Output(frame);
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(false);
    const qint64 took = clock.elapsed();
    const SlowPeer::End atReturn = server.end();
    QCOMPARE(m_port->PortOpen(), false);
    QTRY_VERIFY(server.end() != SlowPeer::End::None);
    QCOMPARE(server.end(), SlowPeer::End::Orderly);
    QCOMPARE(atReturn, SlowPeer::End::Orderly);
    QVERIFY2(server.heard().endsWith(frame), server.heard().right(64).toHex(' ').constData());
    // It ended with the server's end, not at its own limit.
    QVERIFY2(took < TcpTransport::CloseLimitMs, qPrintable(QString::number(took)));
}

void TestNetwork::closingGivesUpAtItsLimit_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<int>("answerDelayMs");
    QTest::newRow("tcp://") << "tcp" << QByteArray() << -1;
    // Its first answer 250 ms late: the link's round trip, which the limit adds.
    QTest::newRow("rfc2217://, 250 ms round trip") << "rfc2217" << hex("FF FE 2C") << 250;
}

// A server that reads all and never ends its side: the close waits its limit, the link's
// round trip included, with the events handled, and then drops the connection.
void TestNetwork::closingGivesUpAtItsLimit()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, greeting);
    QFETCH(int, answerDelayMs);
    const SlowPeer server({greeting, answerDelayMs, 0, {}, true});
    QVERIFY(server.port() != 0);
    qputenv(Variable, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()).toLatin1());
    m_port->setPortOpen(true);
    QVERIFY2(m_port->PortOpen(), qPrintable(PortMessage::openFailed(*m_port)));
    m_port->Output(hex("3E 30 35 54 4F 33 30 33 30 31 2C 3C"));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(false);
    const qint64 took = clock.elapsed();
    QCOMPARE(m_port->PortOpen(), false);
    const qint64 limit = TcpTransport::CloseLimitMs + std::max(answerDelayMs, 0);
    QVERIFY2(took >= limit && took < limit + 1500, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= int(limit / 100), qPrintable(QString::number(ticks)));
    QVERIFY2(
        server.heard().endsWith(hex("3E 30 35 54 4F 33 30 33 30 31 2C 3C")), server.heard().toHex(' ').constData());
    QCOMPARE(server.end(), SlowPeer::End::Orderly);
    QVERIFY(!server.clientHoldsConnection());
}

// The window's waits handle events, so an opening may come while the close waits for the
// server: it lets the close finish first, and the port is open and works afterwards.
void TestNetwork::openingInsideTheClosesWait()
{
    QTcpSocket keeper;
    QVERIFY(openHeldOver(Ser2net::Accepter::Rfc2217, &keeper));
    bool closing = false;
    bool openedInside = false;
    QTimer::singleShot(0, this, [&] {
        openedInside = closing;
        m_port->setPortOpen(true);
    });
    m_port->Output(hex("3E 46 46 54 49 29 3C"));
    closing = true;
    m_port->setPortOpen(false);
    closing = false;
    QVERIFY(openedInside);
    QVERIFY2(m_port->PortOpen(), qPrintable(PortMessage::openFailed(*m_port)));
    QCOMPARE(m_device->read(7).toHex(' '), QByteArray("3e 46 46 54 49 29 3c"));
    m_port->Output(hex("3E 30 35 54 4F 33 30 33 30 31 2C 3C"));
    QCOMPARE(m_device->read(12).toHex(' '), QByteArray("3e 30 35 54 4f 33 30 33 30 31 2c 3c"));
    m_device->write(hex("05 36"));
    QByteArray taken;
    const auto take = [&] {
        taken += m_port->Input();
        return taken.toHex(' ');
    };
    QTRY_COMPARE(take(), QByteArray("05 36"));
}

// What arrived before the close is gone with it, for a transport's own user too (the CLI
// holds one without the window's control).
void TestNetwork::closedPortHasNothingToRead()
{
    m_server = std::make_unique<Ser2net>(m_device->slavePath(), Ser2net::Accepter::Tcp);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->error()));
    Transport::Failure failure;
    const std::unique_ptr<Transport> line = Transports::create(Transports::Kind::Tcp, &failure);
    QVERIFY2(line, qPrintable(failure.text));
    QVERIFY2(!line->open(m_server->url(), LineSettings{}), "the connection did not open");
    m_device->write(hex("AA BB"));
    QTRY_COMPARE(line->bytesAvailable(), 2);
    line->close();
    QCOMPARE(line->bytesAvailable(), 0);
    QCOMPARE(line->readAll(), QByteArray());
}

void TestNetwork::rawTcpPassesBytesAndKeepsTheServersSpeed()
{
    QVERIFY(openOver(Ser2net::Accepter::Tcp));
    QVERIFY(m_port->settingsFixed());
    m_port->Output(hex("3E FF 41"));
    QCOMPARE(m_device->read(3).toHex(' '), QByteArray("3e ff 41"));
    m_device->write(hex("FF 33"));
    QTRY_COMPARE(m_port->InBufferCount(), 2);
    QCOMPARE(m_port->Input().toHex(' '), QByteArray("ff 33"));
    // Taken a byte at a time, each in its turn.
    m_device->write(hex("12 34"));
    QTRY_COMPARE(m_port->InBufferCount(), 2);
    m_port->setInputLen(1);
    QCOMPARE(m_port->Input().toHex(' '), QByteArray("12"));
    QCOMPARE(m_port->Input().toHex(' '), QByteArray("34"));
    m_port->setInputLen(0);
    QVERIFY(m_port->setSettings(QStringLiteral("19200,n,8,1")));
    QTest::qWait(100);
    QCOMPARE(m_device->hostSpeed(), 9600);
}

void TestNetwork::serverStoppedIsALostPort()
{
    QVERIFY(openOver(Ser2net::Accepter::Rfc2217));
    QSignalSpy lost(m_port.get(), &SerialControl::PortLost);
    m_server->stop();
    QVERIFY(lost.wait(3000));
    QCOMPARE(m_port->PortOpen(), false);
    m_port->Output("after");
    QCOMPARE(m_port->Input(), QByteArray());
    QTest::qWait(200);
    QCOMPARE(lost.size(), 1);
    QVERIFY(PortMessage::lost(*m_port).contains(QStringLiteral("网络连接已断开")));
}

// Such a server exists (a plain TCP or Telnet service, or one that lets what it cannot
// do pass silently); ser2net answers everything, so a test server plays it.
void TestNetwork::serverThatNeverAnswersDoesNotHang()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray heard;
    QTcpSocket *client = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        client = server.nextPendingConnection();
        // Agrees to the COM-PORT-OPTION, then answers none of its requests.
        client->write(hex("FF FD 2C"));
        connect(client, &QTcpSocket::readyRead, this, [&] { heard += client->readAll(); });
    });
    qputenv(Variable, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort()).toLatin1());
    QElapsedTimer clock;
    clock.start();
    m_port->setPortOpen(true);
    QVERIFY(m_port->PortOpen());
    const qint64 opening = clock.elapsed();
    QVERIFY2(opening >= Rfc2217Transport::AnswerLimitMs && opening < 2LL * Rfc2217Transport::AnswerLimitMs,
        qPrintable(QString::number(opening)));
    QVERIFY(heard.contains(hex("FF FA 2C 01 00 00 25 80 FF F0")));
    // Not awaited again: a change and a discard go out at once.
    clock.restart();
    QVERIFY(m_port->setSettings(QStringLiteral("19200,n,8,1")));
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(heard.contains(hex("FF FA 2C 01 00 00 4B 00 FF F0")));
    clock.restart();
    m_port->setInBufferCount(0);
    const qint64 firstPurge = clock.elapsed();
    clock.restart();
    m_port->setInBufferCount(0);
    QVERIFY2(firstPurge < 2LL * Rfc2217Transport::AnswerLimitMs && clock.elapsed() < 100,
        qPrintable(QStringLiteral("%1 %2").arg(firstPurge).arg(clock.elapsed())));
    QTRY_VERIFY(heard.contains(hex("FF FA 2C 0C 01 FF F0")));
}

// A server that takes the connection and drops it at once (a port that it lets only one
// client have, say): the session never starts, the opening fails and says why.
void TestNetwork::serverClosingAtOnceFailsTheOpening()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&] { server.nextPendingConnection()->close(); });
    qputenv(Variable, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort()).toLatin1());
    QSignalSpy lost(m_port.get(), &SerialControl::PortLost);
    m_port->setPortOpen(true);
    QCOMPARE(m_port->PortOpen(), false);
    QCOMPARE(m_port->openFailure(), SerialControl::OpenFailure::Closed);
    QVERIFY(!m_port->failureText().isEmpty());
    QTest::qWait(100);
    QCOMPARE(lost.size(), 0);
}

// A server that sends without end into a port nobody reads: the buffer stops at its size.
void TestNetwork::floodingServerIsBounded()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *client = server.nextPendingConnection();
        for (int i = 0; i < 64; ++i)
            client->write(QByteArray(qsizetype(16) * 1024, 'x'));
    });
    qputenv(Variable, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()).toLatin1());
    m_port->setRThreshold(0);
    m_port->setInBufferSize(512);
    m_port->setPortOpen(true);
    QVERIFY(m_port->PortOpen());
    QTRY_COMPARE(m_port->InBufferCount(), 512);
    QTest::qWait(200);
    QCOMPARE(m_port->InBufferCount(), 512);
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"

#include "DelayProxy.h"
#include "Form1.h"
#include "FormDriver.h"
#include "FullListener.h"
#include "PickList.h"
#include "PtyDevice.h"
#include "RefusingPort.h"
#include "Ser2net.h"
#include "SerialControl.h"
#include "SimProcess.h"
#include "SlowPeer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The window with COM1 behind ser2net: sim7316 or a test-played pseudo-terminal on
// the far side, the window's own serial control in front, nothing told to it.
class TestNetWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readOverTheNetwork_data();
    void readOverTheNetwork();
    void setThenReadAtTheNewSpeed();
    void byteFFCrossesBothWays();
    void echoOverASlowLink_data();
    void echoOverASlowLink();
    void serverStoppedWhileOpen();
    void connectionRefused();
    void connectingKeepsPaintingAndTakesNoSecondPress();
    void closingKeepsPaintingAndTakesNoSecondPress();
    void closingTheWindowDeliversASet();

private:
    void startWindow(const QString &url);
    // The scheme as the user wrote it, in any case; the server's own when empty.
    QString openThrough(const Ser2net &server, const QString &scheme = {});

    std::unique_ptr<Form1> m_form;
    QStringList m_messages;
};

void TestNetWindow::init()
{
    m_messages.clear();
}

void TestNetWindow::cleanup()
{
    m_form.reset();
    qunsetenv("PARAM7316_COM1");
}

void TestNetWindow::startWindow(const QString &url)
{
    qputenv("PARAM7316_COM1", url.toLatin1());
    m_form = std::make_unique<Form1>(new SerialControl);
    m_form->setMessageBox([this](const QString &text) { m_messages << text; });
    m_form->show();
}

// The window on COM1 behind the server and its port opened: empty, or what went wrong.
QString TestNetWindow::openThrough(const Ser2net &server, const QString &scheme)
{
    if (!server.isReady())
        return server.error();
    const QString url = server.url();
    startWindow(scheme.isEmpty() ? url : scheme + url.mid(url.indexOf(u':')));
    m_form->Command1->click();
    const bool open = m_form->PortReady == 1 && FormDriver::portPanel(*m_form) == QStringLiteral("open");
    return open ? QString() : QStringLiteral("the port did not open: ") + m_messages.join(u'\n');
}

void TestNetWindow::readOverTheNetwork_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Ser2net::Accepter>("accepter");
    QTest::newRow("rfc2217://") << "rfc2217" << Ser2net::Accepter::Rfc2217;
    // Schemes are read without regard to case, as in any URL.
    QTest::newRow("RFC2217://") << "RFC2217" << Ser2net::Accepter::Rfc2217;
    QTest::newRow("TCP://") << "TCP" << Ser2net::Accepter::Tcp;
}

void TestNetWindow::readOverTheNetwork()
{
    QFETCH(QString, scheme);
    QFETCH(Ser2net::Accepter, accepter);
    SimProcess sim({"--addr", "17"});
    QVERIFY(sim.isReady());
    Ser2net server(sim.device(), accepter);
    const QString failed = openThrough(server, scheme);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x17"
                       "3"));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("17"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("9600,n,8,1"));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// The simulator hears only its own speed on the pseudo-terminal, which ser2net sets as
// the window asks through SET-BAUDRATE.
void TestNetWindow::setThenReadAtTheNewSpeed()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    Ser2net server(sim.device(), Ser2net::Accepter::Rfc2217);
    const QString failed = openThrough(server);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    FormDriver::pick(m_form->Combo3, QStringLiteral("12"));
    FormDriver::pick(m_form->Combo4, QStringLiteral("19200,n,8,1"));
    m_form->Command2->click();
    QTRY_COMPARE(m_form->Text1->text(),
        QStringLiteral("\x12"
                       "4"));

    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text(), QString());
    QCOMPARE(m_form->Text2->text(), QString());
    QVERIFY(sim.log().contains(QLatin1String("not heard: host at 9600, device at 19200")));

    FormDriver::pick(m_form->Combo1, QStringLiteral("19200,n,8,1"));
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("12"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("19200,n,8,1"));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// A typed "ÿ" is the byte FF in the set frame; a reply byte FF is "ÿ" in the box.
void TestNetWindow::byteFFCrossesBothWays()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    Ser2net server(device.slavePath(), Ser2net::Accepter::Rfc2217);
    const QString failed = openThrough(server);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    FormDriver::type(m_form->Combo3, QStringLiteral("\u00ff"));
    m_form->Command2->click();
    // "FFTO" + "3" + "0301" total 38 mod 128; FF adds 0x7F: 37, check 0x25.
    QCOMPARE(device.read(13).toHex(' '), QByteArray("3e 46 46 54 4f ff 33 30 33 30 31 25 3c"));
    device.write(QByteArray::fromHex("FF 33"));
    QTRY_COMPARE(m_form->Text1->text(),
        QStringLiteral("\u00ff"
                       "3"));
    // Its first line is every byte; what follows says what FF may be on a bus.
    QCOMPARE(m_form->Text1->toolTip().section(u'\n', 0, 0), QStringLiteral("FF 33"));
}

// The line at the far end of a slow link hears the host: each echo comes back a round
// trip later, a Set's while the Read pressed just after it waits, and the device's
// answer to the Set between the two echoes.
void TestNetWindow::echoOverASlowLink_data()
{
    QTest::addColumn<QString>("setAddress");
    QTest::addColumn<QString>("address");
    // What the box ends with: the read frame's echo and the reply.
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("read") << QString() << "17" << QByteArray::fromHex("3E 46 46 54 49 29 3C 17 33");
    QTest::newRow("set 05, read 50 ms after it")
        << QStringLiteral("05") << "5" << QByteArray::fromHex("3E 46 46 54 49 29 3C 05 33");
}

void TestNetWindow::echoOverASlowLink()
{
    QFETCH(QString, setAddress);
    QFETCH(QString, address);
    QFETCH(QByteArray, last);
    constexpr int OneWayMs = 200;
    SimProcess sim({"--addr", "17", "--echo", "--listen", "127.0.0.1:0"});
    QVERIFY(sim.isReady());
    DelayProxy link(
        QHostAddress(sim.device().section(u':', 0, 0)), quint16(sim.device().section(u':', 1).toUInt()), OneWayMs);
    QVERIFY(link.isReady());
    startWindow(QStringLiteral("tcp://") + link.hostAndPort());
    m_form->Command1->click();
    QVERIFY2(m_form->PortReady == 1, qPrintable(m_messages.join(u'\n')));
    if (!setAddress.isEmpty()) {
        FormDriver::pick(m_form->Combo3, setAddress);
        m_form->Command2->click();
        QTest::qWait(50);
    }
    m_form->Command4->click();
    QVERIFY2(m_form->Text1->text().toLatin1().endsWith(last), qPrintable(m_form->Text1->toolTip()));
    QCOMPARE(m_form->Text2->text(), address);
    QCOMPARE(m_form->Text3->text(), QStringLiteral("9600,n,8,1"));
}

void TestNetWindow::serverStoppedWhileOpen()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    Ser2net server(sim.device(), Ser2net::Accepter::Rfc2217);
    const QString failed = openThrough(server);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    server.stop();
    QTRY_COMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first(),
        QStringLiteral("串口 COM1（%1） 的网络连接已断开，已将其关闭。\n请检查串口服务器和网络后重新打开串口。")
            .arg(server.url()));
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QTest::qWait(300);
    QCOMPARE(m_messages.size(), 1);
    m_form->Command4->click();
    QCOMPARE(m_messages.last(), Form1::NotReady);
}

void TestNetWindow::connectionRefused()
{
    const RefusingPort refusing;
    QVERIFY(refusing.isReady());
    const QString url = "rfc2217://" + refusing.hostAndPort();
    startWindow(url);
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first(),
        QStringLiteral("无法打开串口 COM1（%1）。\n主机 127.0.0.1 拒绝了端口 %2 上的连接。请检查串口服务器（如 "
                       "ser2net）是否在运行、端口号是否正确。")
            .arg(url, url.section(u':', -1)));
}

namespace {
// Counts the paints of the widget it watches: the window keeps painting during a wait.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
}

// A full listener lets the connection neither come nor fail, for the whole three
// seconds of the bound.
void TestNetWindow::connectingKeepsPaintingAndTakesNoSecondPress()
{
    const FullListener listener;
    QVERIFY(listener.isReady());
    startWindow(QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port()));

    PaintCounter counter;
    bool enabledMeanwhile = true;
    bool toggleMeanwhile = false;
    QTimer::singleShot(500, this, [&] {
        m_form->Text1->installEventFilter(&counter);
        m_form->Text1->update();
        enabledMeanwhile = m_form->Command1->isEnabled();
        QTest::mouseClick(m_form->Command1, Qt::LeftButton);
        QTest::mouseClick(m_form->Command4, Qt::LeftButton);
        toggleMeanwhile = m_form->PortToggle;
    });
    m_form->Command1->click();
    QVERIFY(counter.paints > 0);
    QVERIFY(!enabledMeanwhile);
    QVERIFY(toggleMeanwhile);
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("超时（3 秒内无应答）")), qPrintable(m_messages.first()));
    QVERIFY(m_form->Command1->isEnabled());
}

// A server that never ends its side holds the close for its limit: the window keeps
// painting, and a press of 打开串口 meanwhile opens nothing behind the closed panel.
void TestNetWindow::closingKeepsPaintingAndTakesNoSecondPress()
{
    const SlowPeer server({{}, -1, 0, {}, true});
    QVERIFY(server.port() != 0);
    startWindow(QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()));
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("open"));

    PaintCounter counter;
    bool enabledMeanwhile = true;
    QTimer::singleShot(200, this, [&] {
        m_form->Text1->installEventFilter(&counter);
        m_form->Text1->update();
        enabledMeanwhile = m_form->Command1->isEnabled();
        QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    m_form->Command1->click();
    // The close's limit over a link without delay: half a second.
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(counter.paints > 0);
    QVERIFY(!enabledMeanwhile);
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_form->PortReady, 0);
    QCOMPARE(m_form->MSComm1->PortOpen(), false);
    QVERIFY(m_messages.isEmpty());
    QVERIFY(m_form->Command1->isEnabled());
}

// Set, then the window closed at once: the port closes with the window and the frame
// still reaches a server that is slow to read and talks meanwhile.
void TestNetWindow::closingTheWindowDeliversASet()
{
    const SlowPeer server({{}, -1, 200, QByteArray::fromHex("55"), false});
    QVERIFY(server.port() != 0);
    startWindow(QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()));
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("open"));
    FormDriver::pick(m_form->Combo3, QStringLiteral("12"));
    m_form->Command2->click();
    m_form->close();
    QCOMPARE(m_form->MSComm1->PortOpen(), false);
    QCOMPARE(server.end(), SlowPeer::End::Orderly);
    const QByteArray heard = server.heard();
    QVERIFY2(heard.size() == 14 && heard.startsWith(QByteArray::fromHex("3E 46 46 54 4F 31 32")) && heard.endsWith('<'),
        heard.toHex(' ').constData());
}

QTEST_MAIN(TestNetWindow)
#include "tst_netwindow.moc"

#include "FakeSysRoot.h"
#include "Form1.h"
#include "FormDriver.h"
#include "PickList.h"
#include "PortMap.h"
#include "ProcessClock.h"
#include "PtyDevice.h"
#include "SerialControl.h"
#include "SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The window with the serial control it is started with, through the real QSerialPort,
// with a pseudo-terminal playing the device.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setFrameOnTheLine_data();
    void setFrameOnTheLine();
    void readReply();
    void readReplyInTwoWrites();
    void throughALineThatHearsItself_data();
    void throughALineThatHearsItself();
    void staleInputIsNotTheReply();
    void reopensWhenTheDeviceComesBack();
#ifdef Q_OS_LINUX
    void comOneIsTheAdapter();
#endif
    void waitDoesNotSpin();
    void secondReadInsideTheWait();
    void closingThePortInsideTheWait();
    void deviceSideCloses();
    void deviceSideClosesInsideTheWait();
    void lineSettingsReachTheLine();
    void portHeldByAnotherProgram();
    void closingInsideTheWait();
    void closingWithAMessageBoxUp();
    void closingReleasesThePort();
    void keyboardOpeningKeepsTheFocus();

private:
    void open();
    // Answers each read frame the device sees with the given writes, gapMs apart.
    void answerReads(const QList<QByteArray> &writes, int gapMs = 0);

    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<Form1> m_form;
    QStringList m_messages;
    QByteArray m_seen;
    QTimer m_responder;
};

void TestEndToEnd::init()
{
    m_device = std::make_unique<PtyDevice>();
    QVERIFY(m_device->isValid());
    qputenv("PARAM7316_COM1", m_device->slavePath().toLocal8Bit());
    m_form = std::make_unique<Form1>(new SerialControl);
    m_messages.clear();
    m_seen.clear();
    m_form->setMessageBox([this](const QString &text) { m_messages << text; });
    m_form->show();
}

void TestEndToEnd::cleanup()
{
    m_responder.stop();
    m_responder.disconnect();
    m_form.reset();
    m_device.reset();
    qunsetenv("PARAM7316_COM1");
}

void TestEndToEnd::open()
{
    m_form->Command1->click();
    QVERIFY2(m_form->PortReady == 1, qPrintable(m_messages.join(u'\n')));
}

void TestEndToEnd::answerReads(const QList<QByteArray> &writes, int gapMs)
{
    static const QByteArray ReadFrame = QByteArray::fromHex("3E 46 46 54 49 29 3C");
    connect(&m_responder, &QTimer::timeout, this, [this, writes, gapMs] {
        m_seen += m_device->readAvailable();
        if (!m_seen.endsWith(ReadFrame))
            return;
        m_seen.clear();
        int delay = 0;
        for (const QByteArray &bytes : writes) {
            QTimer::singleShot(delay, this, [this, bytes] { m_device->write(bytes); });
            delay += gapMs;
        }
    });
    m_responder.start(2);
}

// Bytes that wait in the line's queue when Set is pressed are not shown as its reply.
void TestEndToEnd::setFrameOnTheLine_data()
{
    QTest::addColumn<QByteArray>("stale");
    QTest::newRow("nothing waiting") << QByteArray();
    QTest::newRow("28 35 waiting") << QByteArray::fromHex("28 35");
}

void TestEndToEnd::setFrameOnTheLine()
{
    QFETCH(QByteArray, stale);
    open();
    if (!stale.isEmpty()) {
        m_device->write(stale);
        QVERIFY(m_device->waitUntilQueued(int(stale.size())));
    }
    m_form->Command2->click();
    QCOMPARE(m_device->read(14).toHex(' '), QByteArray("3e 46 46 54 4f 30 31 33 30 33 30 31 27 3c"));
    m_device->write(QByteArray::fromHex("01 33"));
    QTRY_COMPARE(m_form->Text1->text(),
        QStringLiteral("\x01"
                       "3"));
}

void TestEndToEnd::readReply()
{
    open();
    answerReads({QByteArray::fromHex("32 31")});
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text(), QStringLiteral("21"));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("32"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("2400,n,8,1"));
    // The device falls silent: the next Read shows nothing of the last one.
    m_responder.stop();
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text(), QString());
    QCOMPARE(m_form->Text2->text(), QString());
    QCOMPARE(m_form->Text3->text(), QString());
}

void TestEndToEnd::readReplyInTwoWrites()
{
    open();
    answerReads({QByteArray::fromHex("12"), QByteArray::fromHex("34")}, 100);
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("12"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("19200,n,8,1"));
}

// sim7316 playing the line as it is in the field: the window reads (after a Set, where
// given) through the echo and a stray byte, and shows no reading for an altered echo
// or the echo alone; 返回数据 keeps every byte.
void TestEndToEnd::throughALineThatHearsItself_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("setAddress");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("settings");
    const QByteArray echo = QByteArray::fromHex("3E 46 46 54 49 29 3C");
    QTest::newRow("echo and reply in one write")
        << QStringList{"--addr", "17", "--echo"} << QString() << echo + QByteArray::fromHex("17 33") << "17"
        << "9600,n,8,1";
    QTest::newRow("echo a byte every 20 ms")
        << QStringList{"--addr", "17", "--echo-split", "20"} << QString() << echo + QByteArray::fromHex("17 33") << "17"
        << "9600,n,8,1";
    QTest::newRow("echo, stray 00") << QStringList{"--addr", "17", "--echo", "--stray", "00"} << QString()
                                    << echo + QByteArray::fromHex("00 17 33") << "17"
                                    << "9600,n,8,1";
    QTest::newRow("echo, stray FF") << QStringList{"--addr", "17", "--echo", "--stray", "FF"} << QString()
                                    << echo + QByteArray::fromHex("FF 17 33") << "17"
                                    << "9600,n,8,1";
    QTest::newRow("set 05, then read, echo a byte every 5 ms")
        << QStringList{"--addr", "17", "--echo-split", "5"} << QStringLiteral("05")
        << echo + QByteArray::fromHex("05 33") << "5"
        << "9600,n,8,1";
    QTest::newRow("echo altered") << QStringList{"--addr", "17", "--altered-echo"} << QString()
                                  << QByteArray::fromHex("3E 47 46 54 49 29 3C 17 33") << ""
                                  << "";
    QTest::newRow("the echo alone") << QStringList{"--echo", "--silent"} << QString() << echo << ""
                                    << "";
}

void TestEndToEnd::throughALineThatHearsItself()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, setAddress);
    QFETCH(QByteArray, received);
    QFETCH(QString, address);
    QFETCH(QString, settings);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    m_form.reset();
    qputenv("PARAM7316_COM1", sim.device().toLocal8Bit());
    m_form = std::make_unique<Form1>(new SerialControl);
    m_form->setMessageBox([this](const QString &text) { m_messages << text; });
    m_form->show();
    open();
    if (!setAddress.isEmpty()) {
        FormDriver::pick(m_form->Combo3, setAddress);
        m_form->Command2->click();
        QVERIFY(sim.waitForLog(QStringLiteral("set address %1").arg(setAddress)));
    }
    m_form->Command4->click();
    // After a Set, what the Read's discard left of the set frame's echo, and the
    // device's answer to it, come first.
    const QByteArray shown = m_form->Text1->text().toLatin1();
    QCOMPARE((setAddress.isEmpty() ? shown : shown.right(received.size())).toHex(' '), received.toHex(' '));
    QCOMPARE(m_form->Text2->text(), address);
    QCOMPARE(m_form->Text3->text(), settings);
}

// Bytes that came before the request are not taken for its reply: what the line
// queued while the port was closed is gone once it opens, and what came since and
// still waits in the line's queue when Read is pressed (its event not yet handled)
// is dropped then.
void TestEndToEnd::staleInputIsNotTheReply()
{
    open();
    m_form->Command1->click();
    m_device->write(QByteArray::fromHex("29 36"));
    QVERIFY(m_device->waitUntilQueued(2));
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
    QCOMPARE(m_device->waitingForHost(), 0);
    m_device->write(QByteArray::fromHex("28 35"));
    QVERIFY(m_device->waitUntilQueued(2));
    answerReads({QByteArray::fromHex("07 33")});
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x07"
                       "3"));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("7"));
}

// The adapter is pulled and plugged in again: the same name leads to a new device,
// and the port opens on it and works.
void TestEndToEnd::reopensWhenTheDeviceComesBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(QFile::link(m_device->slavePath(), link));
    qputenv("PARAM7316_COM1", link.toLocal8Bit());
    open();
    // COM1 leads elsewhere by the time the port is lost, as it does when a pulled adapter
    // gives its number up: the message names the device that was lost.
    qputenv("PARAM7316_COM1", "/dev/null");
    m_device->closeMaster();
    QTRY_COMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_messages,
        QStringList{QStringLiteral("串口 COM1（%1） 已断开，已将其关闭。\n请检查连接后重新打开串口。").arg(link)});
    qputenv("PARAM7316_COM1", link.toLocal8Bit());

    m_device = std::make_unique<PtyDevice>();
    QVERIFY(m_device->isValid());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(m_device->slavePath(), link));
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("open"));
    QCOMPARE(m_messages.size(), 1);
    answerReads({QByteArray::fromHex("05 36")});
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("5"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("115200,n,8,1"));
}

#ifdef Q_OS_LINUX
// A laptop with one USB adapter and the 8250 driver's placeholders, nothing mapped: the
// list tells COM1 is the adapter, which reads the device; COM3, a placeholder whose
// node would open, is not there and says so when opened.
void TestEndToEnd::comOneIsTheAdapter()
{
    qunsetenv("PARAM7316_COM1");
    PtyDevice other;
    QVERIFY(other.isValid());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    for (int index = 0; index < 4; ++index)
        QVERIFY(root.addUart(index, 0, other.slavePath()));
    const QString adapter = root.device(FakeSysRoot::ownAdapterName());
    QVERIFY(root.addAdapter(FakeSysRoot::ownAdapterName(), m_device->slavePath(),
        QStringLiteral("usb-FTDI_FT232R_USB_UART_A10KZP5X-if00-port0")));
    const QString placeholder = root.device(QStringLiteral("ttyS2"));
    m_form->Combo2->showPopup();
    m_form->Combo2->hidePopup();
    QCOMPARE(m_form->Combo2->itemData(0, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
        QStringLiteral("COM1 → %1 (存在)").arg(adapter));
    QCOMPARE(m_form->Combo2->itemData(2, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
        QStringLiteral("COM3 → %1 (不存在)").arg(placeholder));

    open();
    answerReads({QByteArray::fromHex("05 36")});
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("5"));
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));

    FormDriver::pick(m_form->Combo2, QStringLiteral("COM3"));
    m_form->Command1->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    const QString told = QStringLiteral("无法打开串口 COM3（%1）。\n这里没有串口：%1 只是系统预留的设备名，后面没有串口"
                                        "芯片（UART）。\n已连接的 USB 转换器：COM1（%2）。");
    QCOMPARE(m_messages, QStringList{told.arg(placeholder, adapter)});
    QCOMPARE(other.readAvailable(), QByteArray());
}
#endif

void TestEndToEnd::waitDoesNotSpin()
{
    open();
    const double before = ProcessClock::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    const qint64 wall = clock.elapsed();
    QVERIFY(wall > 1000);
    QVERIFY2(ProcessClock::cpuSeconds() - before < 0.1, "the wait keeps the processor busy");
}

void TestEndToEnd::secondReadInsideTheWait()
{
    open();
    answerReads({QByteArray::fromHex("05 36")});
    QTimer::singleShot(200, m_form.get(), [this] { m_form->Command4->click(); });
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("5"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(m_form->PortReady, 1);
    QCOMPARE(m_form->Command1->text(), QStringLiteral("关闭串口"));
    QVERIFY(m_messages.isEmpty());
}

void TestEndToEnd::closingThePortInsideTheWait()
{
    open();
    QTimer::singleShot(100, m_form.get(), [this] { m_form->Command1->click(); });
    m_form->Command4->click();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QVERIFY(m_messages.isEmpty());
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
}

void TestEndToEnd::deviceSideCloses()
{
    open();
    m_device->closeMaster();
    QTRY_COMPARE(m_form->PortReady, 0);
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    const double before = ProcessClock::cpuSeconds();
    QTest::qWait(300);
    QVERIFY2(ProcessClock::cpuSeconds() - before < 0.1, "the event loop spins after the port was lost");
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().contains(m_device->slavePath()));
}

void TestEndToEnd::deviceSideClosesInsideTheWait()
{
    open();
    QTimer::singleShot(100, this, [this] { m_device->closeMaster(); });
    const double before = ProcessClock::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    QVERIFY(clock.elapsed() > 1000);
    QVERIFY2(ProcessClock::cpuSeconds() - before < 0.15, "the wait spins on a lost port");
    QCOMPARE(m_form->PortReady, 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_form->Text2->text().isEmpty());
}

void TestEndToEnd::lineSettingsReachTheLine()
{
    FormDriver::pick(m_form->Combo1, QStringLiteral("38400,n,8,1"));
    open();
    QCOMPARE(m_device->hostSpeed(), 38400);
    FormDriver::pick(m_form->Combo1, QStringLiteral("2400,n,8,1"));
    QCOMPARE(m_device->hostSpeed(), 2400);
}

void TestEndToEnd::portHeldByAnotherProgram()
{
    QSerialPort other(m_device->slavePath());
    QVERIFY(other.open(QIODevice::ReadWrite));
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 0);
    QCOMPARE(m_form->Command1->text(), QStringLiteral("打开串口"));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("占用")), qPrintable(m_messages.first()));
    other.close();
    open();
}

void TestEndToEnd::closingInsideTheWait()
{
    open();
    QTimer::singleShot(100, m_form.get(), [this] { m_form->close(); });
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
}

void TestEndToEnd::closingWithAMessageBoxUp()
{
    open();
    m_form->setMessageBox([this](const QString &text) { Form1::showModalMessage(m_form.get(), text); });
    // The device goes away inside the wait, its message box comes up, then the
    // window is closed under it: from the box's own event loop, nested in the wait.
    QTimer::singleShot(50, this, [this] { m_device->closeMaster(); });
    bool boxUp = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, m_form.get(), [&] {
        boxUp = QApplication::activeModalWidget();
        if (boxUp) {
            watch.stop();
            m_form->close();
        }
    });
    watch.start(10);
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    QVERIFY2(boxUp, "no message box came up");
    QVERIFY2(clock.elapsed() < 950, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_form->PortReady, 0);
}

void TestEndToEnd::closingReleasesThePort()
{
    open();
    m_form->close();
    m_form.reset();
    QSerialPort next(m_device->slavePath());
    QVERIFY2(next.open(QIODevice::ReadWrite), qPrintable(next.errorString()));
}

// The frames are disabled while the port opens, which would move the focus on; Space on
// the button opens the port and leaves the focus on it, its caption now the closing one.
void TestEndToEnd::keyboardOpeningKeepsTheFocus()
{
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->Command1->setFocus();
    QCOMPARE(QApplication::focusWidget(), m_form->Command1);
    QTest::keyClick(m_form->Command1, Qt::Key_Space);
    QVERIFY2(m_form->PortReady == 1, qPrintable(m_messages.join(u'\n')));
    QCOMPARE(m_form->Command1->text(), QStringLiteral("关闭串口"));
    QCOMPARE(QApplication::focusWidget(), m_form->Command1);
    QTest::keyClick(m_form->Command1, Qt::Key_Space);
    QCOMPARE(m_form->PortReady, 0);
    QCOMPARE(m_form->Command1->text(), QStringLiteral("打开串口"));
    QCOMPARE(QApplication::focusWidget(), m_form->Command1);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"

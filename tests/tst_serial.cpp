#include "FakeSysRoot.h"
#include "LineSettings.h"
#include "MadeUpDevice.h"
#include "PortInfo.h"
#include "PortMap.h"
#include "PortMessage.h"
#include "ProcessClock.h"
#include "PtyDevice.h"
#include "Reception.h"
#include "SerialControl.h"
#include "SerialDevices.h"
#include "SerialPortTransport.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// The local serial port through the real QSerialPort, with a pseudo-terminal as the
// device: the transport, and the window's control over it.
class TestSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void portMapping();
    void portMappingFromTheSettingsFile();
    void settingsFileThatCannotBeUsed_data();
    void settingsFileThatCannotBeUsed();
#ifdef Q_OS_LINUX
    void comNumbers_data();
    void comNumbers();
    void comNumbersAfterTheMappings_data();
    void comNumbersAfterTheMappings();
    void placeholders_data();
    void placeholders();
    void placeholderThroughLinks_data();
    void placeholderThroughLinks();
    void uartNamesOutsideDev_data();
    void uartNamesOutsideDev();
    void adapterGoneFromDev();
    void byIdNamesOfNoAdapter();
#endif
    void openAndClose();
    void speedAtOpenAndOnOpenPort();
    void commPortOnlyWhileClosed();
    void bytesOutArriveExactly();
    void bytesInRaiseOneReadyRead();
    void discardInputDropsWhatArrived();
    void closingRightAfterAWriteDeliversIt();
    void closingWaitsUntilTheFrameIsOut_data();
    void closingWaitsUntilTheFrameIsOut();
    void closingWithNothingToSendDoesNotWait();
    void closingToADeviceThatTakesNothingEnds();
    void portLostWhileClosingEndsTheWait();
    void pulledAndPluggedBackOpens_data();
    void pulledAndPluggedBackOpens();
    void openingInsideTheClosesWait();
    void controlRaisesReceiveEventsAtItsThreshold();
    void openFailures();
    void portInUse();
    void lostPortClosesOnceWithoutSpinning();
    void closedPortHoldsNoDescriptor_data();
    void closedPortHoldsNoDescriptor();
    void lineSettings_data();
    void lineSettings();
    void lineSettingsReachTheLine_data();
    void lineSettingsReachTheLine();
    void reception();
    void presence_data();
    void presence();
    void usbIds_data();
    void usbIds();
    void details_data();
    void details();

private:
    // Opens the test's device at these settings; false, with why, when it does not open.
    bool open(const QString &settings = QStringLiteral("9600,n,8,1"));

    // Writes the settings file as an operator would by hand.
    bool writeSettings(const QByteArray &text) const;

    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<SerialPortTransport> m_port;
    // The user's settings folder for this run (XDG_CONFIG_HOME), so that no mapping of
    // the machine's user takes part and none is left behind.
    QTemporaryDir m_config;
    QString m_settingsFile;
};

static constexpr int TestPort = 3;
// A second port a test maps, taken out again by cleanup.
static constexpr int OtherPort = 4;

namespace {
// What a device name given for a port stands for in presence's rows.
enum class Device { MadeUp, PlainFile, Pty, ListedName, ListedPath, LinkToListed };
}
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(PortInfo::Details)

// The second run, with QT_NO_GLIB set, is meant to be in Qt's own event loop.
void TestSerial::initTestCase()
{
    const QByteArray dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    qInfo("event dispatcher: %s", dispatcher.constData());
    if (!qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        QVERIFY2(!dispatcher.contains("Glib"), dispatcher.constData());
    QVERIFY(m_config.isValid());
    // Before anything asks QSettings, which takes the folder once.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_settingsFile = m_config.path() + QStringLiteral("/param7316/param7316.ini");
}

bool TestSerial::writeSettings(const QByteArray &text) const
{
    QDir().mkpath(m_config.path() + QStringLiteral("/param7316"));
    QFile file(m_settingsFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void TestSerial::init()
{
    m_device = std::make_unique<PtyDevice>();
    QVERIFY(m_device->isValid());
    qputenv(PortMap::variableFor(TestPort).toLatin1(), m_device->slavePath().toLocal8Bit());
    m_port = std::make_unique<SerialPortTransport>();
}

void TestSerial::cleanup()
{
    m_port.reset();
    m_device.reset();
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    qunsetenv(PortMap::variableFor(OtherPort).toLatin1());
}

bool TestSerial::open(const QString &settings)
{
    const Transport::Failure failure
        = m_port->open(m_device->slavePath(), LineSettings::parse(settings).value_or(LineSettings()));
    if (failure)
        qWarning("%s", qPrintable(failure.text));
    return !failure && m_port->isOpen();
}

void TestSerial::startState()
{
    SerialPortTransport fresh;
    QCOMPARE(fresh.isOpen(), false);
    QCOMPARE(fresh.bytesAvailable(), 0);
    QCOMPARE(fresh.bytesToWrite(), 0);
    QCOMPARE(fresh.lineSettings().toString(), QStringLiteral("9600,n,8,1"));
    SerialControl control;
    QCOMPARE(control.PortOpen(), false);
    QCOMPARE(control.CommPort(), 1);
    QCOMPARE(control.Settings(), QStringLiteral("9600,n,8,1"));
    // The serial control's buffers until the window sets its own.
    QCOMPARE(control.InBufferSize(), 1024);
    QCOMPARE(control.OutBufferSize(), 512);
}

void TestSerial::portMapping()
{
    for (const char *variable : {"PARAM7316_COM1", "PARAM7316_COM5", "PARAM7316_COM8"})
        qunsetenv(variable);
#ifdef Q_OS_WIN
    QCOMPARE(PortMap::deviceFor(1), QStringLiteral("COM1"));
    QCOMPARE(PortMap::deviceFor(5), QStringLiteral("COM5"));
    QCOMPARE(PortMap::deviceFor(8), QStringLiteral("COM8"));
#else
    QCOMPARE(PortMap::deviceFor(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(PortMap::deviceFor(5), QStringLiteral("/dev/ttyS4"));
    QCOMPARE(PortMap::deviceFor(8), QStringLiteral("/dev/ttyS7"));
#endif
    QVERIFY(!PortMap::isMapped(5));
    // Set but empty, as "PARAM7316_COM5= ./run.sh" leaves it: the usual name stands.
    qputenv("PARAM7316_COM5", "");
    QVERIFY(!PortMap::isMapped(5));
#ifdef Q_OS_WIN
    QCOMPARE(PortMap::deviceFor(5), QStringLiteral("COM5"));
#else
    QCOMPARE(PortMap::deviceFor(5), QStringLiteral("/dev/ttyS4"));
#endif
    qputenv("PARAM7316_COM5", "/dev/ttyUSB0");
    QCOMPARE(PortMap::deviceFor(5), QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(PortMap::isMapped(5));
    qputenv("PARAM7316_COM8", "/dev/ttyUSB3");
    QCOMPARE(PortMap::deviceFor(8), QStringLiteral("/dev/ttyUSB3"));
    QVERIFY(PortMap::isMapped(8));
    QCOMPARE(PortMap::nameFor(8), QStringLiteral("COM8"));
    QCOMPARE(PortMap::variableFor(8), QStringLiteral("PARAM7316_COM8"));
    qunsetenv("PARAM7316_COM5");
    qunsetenv("PARAM7316_COM8");
}

void TestSerial::openAndClose()
{
    QVERIFY(open());
    QCOMPARE(m_device->hostSpeed(), 9600);
    m_port->close();
    QCOMPARE(m_port->isOpen(), false);
    QVERIFY(open());
}

// The window's control, over the local transport: a text it cannot parse changes nothing.
void TestSerial::speedAtOpenAndOnOpenPort()
{
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    QVERIFY(control.setSettings(QStringLiteral("19200,n,8,1")));
    control.setPortOpen(true);
    QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
    QCOMPARE(m_device->hostSpeed(), 19200);
    QVERIFY(!control.settingsFixed());
    QVERIFY(control.setSettings(QStringLiteral("115200,n,8,1")));
    QCOMPARE(m_device->hostSpeed(), 115200);
    QVERIFY(!control.setSettings(QStringLiteral("fast")));
    QCOMPARE(control.Settings(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(m_device->hostSpeed(), 115200);
}

void TestSerial::commPortOnlyWhileClosed()
{
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    control.setPortOpen(true);
    QVERIFY(!control.setCommPort(4));
    QCOMPARE(control.CommPort(), TestPort);
    control.setPortOpen(false);
    QVERIFY(!control.setCommPort(9));
    QVERIFY(!control.setCommPort(0));
    QCOMPARE(control.CommPort(), TestPort);
    QVERIFY(control.setCommPort(4));
    QCOMPARE(control.CommPort(), 4);
    QVERIFY(control.setCommPort(1));
    QCOMPARE(control.CommPort(), 1);
    // The upper end opens the device its variable names.
    qputenv("PARAM7316_COM8", m_device->slavePath().toLocal8Bit());
    QVERIFY(control.setCommPort(8));
    QCOMPARE(control.CommPort(), 8);
    control.setPortOpen(true);
    QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
    QCOMPARE(control.devicePath(), m_device->slavePath());
    qunsetenv("PARAM7316_COM8");
    control.Output("8");
    QCOMPARE(m_device->read(1), QByteArray("8"));
}

void TestSerial::bytesOutArriveExactly()
{
    QVERIFY(open());
    const QByteArray frame = QByteArray::fromHex("3E 46 46 54 49 29 3C");
    m_port->write(frame);
    QCOMPARE(m_device->read(7).toHex(' '), frame.toHex(' '));
    const QByteArray all256 = [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return bytes;
    }();
    m_port->write(all256);
    QCOMPARE(m_device->read(256), all256);
}

void TestSerial::bytesInRaiseOneReadyRead()
{
    QVERIFY(open());
    QSignalSpy events(m_port.get(), &Transport::readyRead);
    m_device->write(QByteArray::fromHex("12 33"));
    QVERIFY(events.wait(2000));
    QTRY_COMPARE(m_port->bytesAvailable(), 2);
    QCOMPARE(m_port->readAll(), QByteArray::fromHex("12 33"));
    QCOMPARE(m_port->bytesAvailable(), 0);
    QTest::qWait(50);
    QCOMPARE(events.size(), 1);
    // The next byte does raise one: the quiet above was no deaf port.
    m_device->write(QByteArray::fromHex("44"));
    QVERIFY(events.wait(2000));
    QCOMPARE(events.size(), 2);
    QCOMPARE(m_port->readAll(), QByteArray::fromHex("44"));
}

void TestSerial::discardInputDropsWhatArrived()
{
    QVERIFY(open());
    m_device->write("stale");
    QTRY_COMPARE(m_port->bytesAvailable(), 5);
    m_port->discardInput();
    QCOMPARE(m_port->bytesAvailable(), 0);
    QCOMPARE(m_port->readAll(), QByteArray());
}

// A Set pressed and the port closed at once: the frame still reaches the device.
void TestSerial::closingRightAfterAWriteDeliversIt()
{
    QVERIFY(open());
    m_port->write(QByteArray::fromHex("3E 30 35 54 4F 33 30 33 30 31 2C 3C"));
    m_port->close();
    QCOMPARE(m_port->isOpen(), false);
    QCOMPARE(m_device->read(12).toHex(' '), QByteArray("3e 30 35 54 4f 33 30 33 30 31 2c 3c"));
}

void TestSerial::closingWaitsUntilTheFrameIsOut_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("frameMs");
    // 14 characters of 10 bits (start, 8 data, stop) at 2400 baud: 58.3 ms.
    QTest::newRow("2400,n,8,1") << "2400,n,8,1" << 58;
    // Of 12 bits (start, 8 data, parity, 2 stop): 70 ms.
    QTest::newRow("2400,e,8,2") << "2400,e,8,2" << 70;
}

// A Set pressed and the port closed at once, at a low speed: the close waits, the events
// handled, until the frame is out at the line's speed, the line kept at that speed all
// the while (the closed port puts back the terminal's own), and the device has it whole.
void TestSerial::closingWaitsUntilTheFrameIsOut()
{
    QFETCH(QString, settings);
    QFETCH(int, frameMs);
    QVERIFY(open(settings));
    QList<int> speeds;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { speeds.append(m_device->hostSpeed()); });
    sampler.start(10);
    QElapsedTimer clock;
    clock.start();
    m_port->write(QByteArray::fromHex("3E 46 46 54 4F 30 31 31 30 33 30 31 25 3C"));
    m_port->close();
    const qint64 took = clock.elapsed();
    sampler.stop();
    QCOMPARE(m_port->isOpen(), false);
    QVERIFY2(took >= frameMs && took < frameMs + SerialPortTransport::DrainMarginMs + 1000,
        qPrintable(QString::number(took)));
    const QString seen = QVariant::fromValue(speeds).toStringList().join(u' ');
    QVERIFY2(!speeds.isEmpty() && speeds.count(2400) == speeds.size(),
        qPrintable(QStringLiteral("speeds seen while closing: %1").arg(seen)));
    QCOMPARE(m_device->read(14).toHex(' '), QByteArray("3e 46 46 54 4f 30 31 31 30 33 30 31 25 3c"));
}

// With nothing written, the close does not wait for its margin.
void TestSerial::closingWithNothingToSendDoesNotWait()
{
    QVERIFY(open(QStringLiteral("2400,n,8,1")));
    QElapsedTimer clock;
    clock.start();
    m_port->close();
    QVERIFY2(clock.elapsed() < SerialPortTransport::DrainMarginMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_port->isOpen(), false);
}

// 200 000 bytes take 2 s at 1 000 000 baud, and a device side that reads nothing lets
// the pseudo-terminal take some 64 KiB of them: the close waits their time and its
// margin, then closes, what is left dropped.
void TestSerial::closingToADeviceThatTakesNothingEnds()
{
    QVERIFY(open(QStringLiteral("1000000,n,8,1")));
    m_port->write(QByteArray(200'000, 'x'));
    QElapsedTimer clock;
    clock.start();
    m_port->close();
    const qint64 took = clock.elapsed();
    QCOMPARE(m_port->isOpen(), false);
    QVERIFY2(
        took >= 2000 && took < 2000 + SerialPortTransport::DrainMarginMs + 1000, qPrintable(QString::number(took)));
}

// 1000 bytes take 4.2 s at 2400: the adapter pulled 100 ms into the close ends its
// wait, and the port closes without a message of a loss (it was being closed).
void TestSerial::portLostWhileClosingEndsTheWait()
{
    QVERIFY(open(QStringLiteral("2400,n,8,1")));
    QSignalSpy lost(m_port.get(), &Transport::lost);
    m_port->write(QByteArray(1000, 'x'));
    QTimer::singleShot(100, this, [this] { m_device->closeMaster(); });
    QElapsedTimer clock;
    clock.start();
    m_port->close();
    const qint64 took = clock.elapsed();
    QCOMPARE(m_port->isOpen(), false);
    QVERIFY2(took >= 100 && took < 2000, qPrintable(QString::number(took)));
    QTest::qWait(100);
    QCOMPARE(lost.size(), 0);
}

void TestSerial::pulledAndPluggedBackOpens_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("pulled while open") << false;
    QTest::newRow("pulled during the close's wait") << true;
}

// The adapter pulled 100 ms after 1000 bytes were written (4.2 s at 2400), while the port
// is open (told lost) or during the close's wait for them (not told), then plugged back
// under its name: the next 打开串口 opens it, with no failure, and it carries bytes both
// ways; the old device was let go of, and the next close does not wait for the bytes
// that went with it.
void TestSerial::pulledAndPluggedBackOpens()
{
    QFETCH(bool, closing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(QFile::link(m_device->slavePath(), name));
    qputenv(PortMap::variableFor(OtherPort).toLatin1(), name.toLocal8Bit());
    SerialControl control;
    QVERIFY(control.setCommPort(OtherPort));
    QVERIFY(control.setSettings(QStringLiteral("2400,n,8,1")));
    control.setRThreshold(1);
    control.setPortOpen(true);
    QVERIFY(control.PortOpen());
    QSignalSpy lost(&control, &SerialControl::PortLost);
    control.Output(QByteArray(1000, 'x'));
    QTimer::singleShot(100, this, [this] { m_device->closeMaster(); });
    QElapsedTimer clock;
    clock.start();
    if (closing) {
        control.setPortOpen(false);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    } else {
        QVERIFY(lost.wait(2000));
    }
    QCOMPARE(control.PortOpen(), false);
    QCOMPARE(lost.size(), closing ? 0 : 1);

    PtyDevice back;
    QVERIFY(back.isValid());
    QVERIFY(QFile::remove(name) && QFile::link(back.slavePath(), name));
    control.setPortOpen(true);
    QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
    QCOMPARE(control.openFailure(), SerialControl::OpenFailure::None);
    QCOMPARE(control.failureText(), QString());
    control.Output(QByteArray::fromHex("3E 46 46 54 49 29 3C"));
    QCOMPARE(back.read(7).toHex(' '), QByteArray("3e 46 46 54 49 29 3c"));
    QSignalSpy events(&control, &SerialControl::OnComm);
    back.write(QByteArray::fromHex("01 33"));
    QTRY_COMPARE(control.InBufferCount(), 2);
    QCOMPARE(control.Input().toHex(' '), QByteArray("01 33"));
    QVERIFY(!events.isEmpty());
    QCOMPARE(lost.size(), closing ? 0 : 1);
    // Nothing of the old device's 1000 bytes is waited for: 7 bytes take 29 ms.
    clock.restart();
    control.setPortOpen(false);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(control.PortOpen(), false);
}

// The window's waits handle events, so an opening may come while the close waits for the
// line: it lets the close finish first, and the port is open and works afterwards.
void TestSerial::openingInsideTheClosesWait()
{
    QVERIFY(open(QStringLiteral("2400,n,8,1")));
    bool closing = false;
    bool openedInside = false;
    QTimer::singleShot(10, this, [&] {
        openedInside = closing;
        QVERIFY(open(QStringLiteral("2400,n,8,1")));
    });
    m_port->write(QByteArray::fromHex("3E 46 46 54 4F 30 31 31 30 33 30 31 25 3C"));
    closing = true;
    m_port->close();
    closing = false;
    QVERIFY(openedInside);
    QVERIFY(m_port->isOpen());
    QCOMPARE(m_device->read(14).toHex(' '), QByteArray("3e 46 46 54 4f 30 31 31 30 33 30 31 25 3c"));
    m_port->write(QByteArray::fromHex("3E 46 46 54 49 29 3C"));
    QCOMPARE(m_device->read(7).toHex(' '), QByteArray("3e 46 46 54 49 29 3c"));
}

// The window's control tells of bytes only from its threshold on, and writing 0 to its
// count discards them.
void TestSerial::controlRaisesReceiveEventsAtItsThreshold()
{
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    // Until a threshold is set, no receive events: the window sets its own at open.
    control.setPortOpen(true);
    QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
    QSignalSpy events(&control, &SerialControl::OnComm);
    m_device->write("stale");
    QTRY_COMPARE(control.InBufferCount(), 5);
    QCOMPARE(events.size(), 0);
    control.setInBufferCount(0);
    QCOMPARE(control.InBufferCount(), 0);
    QCOMPARE(control.Input(), QByteArray());
    control.setRThreshold(1);
    m_device->write(QByteArray::fromHex("12 33"));
    QVERIFY(events.wait(2000));
    // The receive event's number, as the window's serial control has always had it.
    QCOMPARE(control.CommEvent(), 2);
    QTRY_COMPARE(control.InBufferCount(), 2);
    QCOMPARE(control.Input(), QByteArray::fromHex("12 33"));
}

// The file's mapping reaches the real port, is read again at each open (a mapping
// written while the window runs applies at its next open), and gives way to the variable.
void TestSerial::portMappingFromTheSettingsFile()
{
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    QCOMPARE(PortMap::settingsFile(), QDir::toNativeSeparators(m_settingsFile));
    QCOMPARE(PortMap::sourceOf(TestPort), PortMap::Source::System);
    QVERIFY(PortInfo::describe(TestPort).contains(
        QStringLiteral("param7316-cli ports --map COM3=设备 指定该串口对应的设备（写入设置文件 %1）")
            .arg(m_settingsFile)));

    QVERIFY(writeSettings("[ports]\nCOM3=" + m_device->slavePath().toLocal8Bit() + "\n"));
    QCOMPARE(PortMap::sourceOf(TestPort), PortMap::Source::File);
    QCOMPARE(PortMap::deviceFor(TestPort), m_device->slavePath());
    QCOMPARE(PortMap::deviceFor(TestPort + 1), QStringLiteral("/dev/ttyS3"));
    QVERIFY(PortInfo::describe(TestPort).contains(QStringLiteral("由设置文件 %1 指定").arg(m_settingsFile)));
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    control.setPortOpen(true);
    QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
    control.setPortOpen(false);

    const QString gone = MadeUpDevice::path(QStringLiteral("gone-from-the-file"));
    QVERIFY(writeSettings("[ports]\r\nCOM3 = " + gone.toLocal8Bit() + "\r\n"));
    control.setPortOpen(true);
    QCOMPARE(control.PortOpen(), false);
    QCOMPARE(control.openFailure(), SerialControl::OpenFailure::NoDevice);
    QCOMPARE(PortMessage::openFailed(control),
        QStringLiteral("无法打开串口 COM3（%1）。\n设备不存在。该设备由设置文件 %2 指定，请检查转换器是否已连接、"
                       "映射是否正确（param7316-cli ports 可列出映射）。")
            .arg(gone, m_settingsFile));

    qputenv(PortMap::variableFor(TestPort).toLatin1(), "/dev/ttyUSB5");
    QCOMPARE(PortMap::sourceOf(TestPort), PortMap::Source::Variable);
    QCOMPARE(PortMap::deviceFor(TestPort), QStringLiteral("/dev/ttyUSB5"));
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());

    // Written through the class, kept beside what else the file holds, and removed.
    QVERIFY(writeSettings("[window]\nkept=1\n"));
    QCOMPARE(PortMap::writeMapping(TestPort, QStringLiteral("rfc2217://[::1]:4001")), QSettings::NoError);
    QFile file(m_settingsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[ports]\nCOM3=rfc2217://[::1]:4001\n\n[window]\nkept=1\n"));
    file.close();
    QCOMPARE(PortMap::deviceFor(TestPort), QStringLiteral("rfc2217://[::1]:4001"));
    QCOMPARE(PortMap::writeMapping(TestPort, {}), QSettings::NoError);
    QCOMPARE(PortMap::sourceOf(TestPort), PortMap::Source::System);
    QVERIFY(QFile::remove(m_settingsFile));
}

void TestSerial::settingsFileThatCannotBeUsed_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not INI") << false << QByteArray("[ports\nCOM3=/dev/ttyUSB4\n") << int(QSettings::FormatError)
                             << QStringLiteral("设置文件 %1 格式有误（应为 INI 格式），其中的串口映射未被使用。");
    QTest::newRow("a folder in its place")
        << true << QByteArray() << int(QSettings::AccessError)
        << QStringLiteral("设置文件 %1 无法读取（权限不足，或它不是文件），其中的串口映射未被使用。");
}

// Nothing of such a file is used nor overwritten, and the operator is told why.
void TestSerial::settingsFileThatCannotBeUsed()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, text);
    QFETCH(int, status);
    QFETCH(QString, problem);
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    if (folder)
        QVERIFY(QDir().mkpath(m_settingsFile));
    else
        QVERIFY(writeSettings(text));
    QCOMPARE(int(PortMap::settingsStatus()), status);
    QCOMPARE(PortMap::deviceFor(TestPort), QStringLiteral("/dev/ttyS2"));
    QCOMPARE(PortMessage::settingsProblem(), problem.arg(m_settingsFile));
    QVERIFY(PortInfo::describe(TestPort).endsWith(u'\n' + problem.arg(m_settingsFile)));
    QCOMPARE(int(PortMap::writeMapping(TestPort, QStringLiteral("/dev/ttyUSB9"))), status);
    if (folder) {
        QVERIFY(QDir(m_settingsFile).removeRecursively());
    } else {
        QFile file(m_settingsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
        file.close();
        QVERIFY(file.remove());
    }
    QCOMPARE(PortMap::settingsStatus(), QSettings::NoError);
    QVERIFY(PortMessage::settingsProblem().isEmpty());
}

#ifdef Q_OS_LINUX
// Each ttyS's port type from ttyS0 (0: the 8250 driver's placeholder, 4: a 16550A), the
// adapters as "NAME" or "NAME BY-ID", and what COM1 to COM8 stand for, under /dev.
void TestSerial::comNumbers_data()
{
    QTest::addColumn<QList<int>>("uarts");
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QStringList>("devices");
    const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10KZP5X-if00-port0");
    const QString ch340 = QStringLiteral("usb-1a86_USB_Serial-if00-port0");
    QTest::newRow("laptop: one FTDI adapter, no UART")
        << QList<int>{0, 0, 0, 0} << QStringList{"ttyUSB0 " + ftdi}
        << QStringList{"ttyUSB0", "ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("laptop without any ttyS")
        << QList<int>{} << QStringList{"ttyUSB0 " + ftdi}
        << QStringList{"ttyUSB0", "ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    // The CH340's by-id name comes first, though it was plugged in second.
    QTest::newRow("industrial PC: two UARTs, two adapters")
        << QList<int>{4, 4, 0, 0} << QStringList{"ttyUSB0 " + ftdi, "ttyUSB1 " + ch340}
        << QStringList{"ttyS0", "ttyS1", "ttyUSB1", "ttyUSB0", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("a UART at ttyS1 only: the adapters go round it")
        << QList<int>{0, 4, 0, 0} << QStringList{"ttyUSB0 " + ftdi, "ttyACM0 usb-Arduino_Uno_8573-if00"}
        << QStringList{"ttyACM0", "ttyS1", "ttyUSB0", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("no by-id folder: by device name")
        << QList<int>{0, 0, 0, 0} << QStringList{"ttyUSB10", "ttyUSB2", "ttyACM1"}
        << QStringList{"ttyACM1", "ttyUSB2", "ttyUSB10", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("an adapter without a by-id name after those with one")
        << QList<int>{0, 0, 0, 0} << QStringList{"ttyUSB0", "ttyUSB1 " + ch340}
        << QStringList{"ttyUSB1", "ttyUSB0", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("more adapters than numbers left")
        << QList<int>{4, 4, 4, 4, 4, 4, 4} << QStringList{"ttyUSB0 " + ftdi, "ttyUSB1 " + ch340}
        << QStringList{"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyUSB1"};
    QTest::newRow("UARTs only") << QList<int>{4, 0, 4, 0} << QStringList{}
                                << QStringList{"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
    QTest::newRow("nothing the kernel tells")
        << QList<int>{} << QStringList{}
        << QStringList{"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyS5", "ttyS6", "ttyS7"};
}

// COM numbers as Windows gives them, without a mapping: the UARTs keep theirs, the
// adapters take the rest from the lowest; what the list's tooltips and ports tell.
void TestSerial::comNumbers()
{
    QFETCH(QList<int>, uarts);
    QFETCH(QStringList, adapters);
    QFETCH(QStringList, devices);
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    for (int index = 0; index < uarts.size(); ++index)
        QVERIFY(root.addUart(index, uarts.at(index)));
    // Each adapter's node leads to a file of its own, as each is a device of its own.
    QTemporaryDir nodes;
    QVERIFY(nodes.isValid());
    for (const QString &adapter : adapters) {
        const QString name = adapter.section(u' ', 0, 0);
        QFile node(nodes.filePath(name));
        QVERIFY(node.open(QIODevice::WriteOnly));
        QVERIFY(root.addAdapter(name, node.fileName(), adapter.section(u' ', 1)));
    }
    QStringList numbered;
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        numbered << PortMap::deviceFor(port).remove(root.path() + QStringLiteral("/dev/"));
        QCOMPARE(PortMap::sourceOf(port), PortMap::Source::System);
    }
    QCOMPARE(numbered, devices);
    QList<int> adapterPorts;
    for (const PortMap::Adapter &adapter : PortMap::adapters())
        adapterPorts += adapter.ports;
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        const bool adapter = devices.at(port - 1).startsWith(QLatin1String("ttyUSB"))
            || devices.at(port - 1).startsWith(QLatin1String("ttyACM"));
        QCOMPARE(adapterPorts.contains(port), adapter);
        const bool uart = port <= uarts.size() && uarts.at(port - 1) != 0;
        const QString presence = PortInfo::presence(port);
        QVERIFY2(presence.endsWith(adapter || uart ? QStringLiteral(" (存在)") : QStringLiteral(" (不存在)")),
            qPrintable(presence));
    }
}

// A mapping wins over the numbering, the variable over the file; the numbering is read
// at each question, so an adapter plugged in counts at once.
void TestSerial::comNumbersAfterTheMappings_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("source");
    QTest::newRow("neither: the adapter") << ""
                                          << ""
                                          << "ADAPTER" << int(PortMap::Source::System);
    QTest::newRow("the file") << ""
                              << "/dev/ttyUSB7"
                              << "/dev/ttyUSB7" << int(PortMap::Source::File);
    QTest::newRow("the variable") << "/dev/ttyUSB8"
                                  << ""
                                  << "/dev/ttyUSB8" << int(PortMap::Source::Variable);
    QTest::newRow("the variable over the file") << "/dev/ttyUSB8"
                                                << "/dev/ttyUSB7"
                                                << "/dev/ttyUSB8" << int(PortMap::Source::Variable);
}

void TestSerial::comNumbersAfterTheMappings()
{
    QFETCH(QString, variable);
    QFETCH(QString, file);
    QFETCH(QString, device);
    QFETCH(int, source);
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    for (int index = 0; index < 4; ++index)
        QVERIFY(root.addUart(index, index == 0 || index == 1 ? 4 : 0));
    QCOMPARE(PortMap::deviceFor(TestPort), root.device(QStringLiteral("ttyS2")));
    QVERIFY(root.addAdapter(QStringLiteral("ttyUSB0"), m_device->slavePath(), QStringLiteral("usb-FTDI-if00-port0")));
    if (!file.isEmpty())
        QVERIFY(writeSettings("[ports]\nCOM3=" + file.toUtf8() + '\n'));
    if (!variable.isEmpty())
        qputenv(PortMap::variableFor(TestPort).toLatin1(), variable.toLocal8Bit());
    const QString numbered = PortMap::deviceFor(TestPort);
    const int found = int(PortMap::sourceOf(TestPort));
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    QVERIFY(!QFile::exists(m_settingsFile) || QFile::remove(m_settingsFile));
    QCOMPARE(numbered, device.replace(QStringLiteral("ADAPTER"), root.device(QStringLiteral("ttyUSB0"))));
    QCOMPARE(found, source);
}

namespace {
// How the port is given: COM3 unmapped, or COM4 mapped to the ttyS path or to a link to it.
enum class Given { Numbered, Mapped, Link };
}
Q_DECLARE_METATYPE(Given)

void TestSerial::placeholders_data()
{
    QTest::addColumn<Given>("given");
    QTest::addColumn<bool>("adapter");
    QTest::newRow("COM3 by the numbering") << Given::Numbered << false;
    QTest::newRow("COM3 by the numbering, an adapter connected") << Given::Numbered << true;
    QTest::newRow("COM4 mapped to it") << Given::Mapped << true;
    QTest::newRow("COM4 mapped to a link to it") << Given::Link << false;
}

// A ttyS without a UART is not there, though its node is (made here a pseudo-terminal,
// which would open), and opening it says that no port is there and where the adapters
// are; the ttyS with a UART beside it is there. The machine has a UART at ttyS1 only.
void TestSerial::placeholders()
{
    QFETCH(Given, given);
    QFETCH(bool, adapter);
    qunsetenv(PortMap::variableFor(TestPort).toLatin1());
    PtyDevice other;
    PtyDevice adapterEnd;
    QVERIFY(other.isValid() && adapterEnd.isValid());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.addUart(0, 0, other.slavePath()));
    QVERIFY(root.addUart(1, 4, other.slavePath()));
    QVERIFY(root.addUart(2, 0, m_device->slavePath()));
    QVERIFY(root.addUart(3, 0));
    if (adapter)
        QVERIFY(root.addAdapter(QStringLiteral("ttyACM0"), adapterEnd.slavePath(), QStringLiteral("usb-Arduino-if00")));
    const QString placeholder = root.device(QStringLiteral("ttyS2"));
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString link = links.filePath(QStringLiteral("pci-0000:00:16.3-serial"));
    QVERIFY(QFile::link(placeholder, link));

    SerialControl control;
    const QString device = given == Given::Link ? link : placeholder;
    if (given == Given::Numbered) {
        QVERIFY(control.setCommPort(TestPort));
    } else {
        qputenv(PortMap::variableFor(OtherPort).toLatin1(), device.toLocal8Bit());
        QVERIFY(control.setCommPort(OtherPort));
    }
    QSerialPortInfo info;
    QCOMPARE(PortInfo::present(device, &info), false);
    QVERIFY(PortInfo::present(root.device(QStringLiteral("ttyS1")), &info));
    const QString com = PortMap::nameFor(control.CommPort());
    QCOMPARE(PortInfo::presence(control.CommPort()), QStringLiteral("%1 → %2 (不存在)").arg(com, device));

    control.setPortOpen(true);
    QCOMPARE(control.PortOpen(), false);
    QCOMPARE(control.openFailure(), SerialControl::OpenFailure::NoUart);
    QCOMPARE(control.failureText(), QStringLiteral("no UART behind %1").arg(placeholder));
    const QString adapters = adapter
        ? QStringLiteral("已连接的 USB 转换器：COM1（%1）。").arg(root.device(QStringLiteral("ttyACM0")))
        : QStringLiteral("也没有连接 USB 转换器。连接后，它将占用第一个没有串口芯片的 COM 号。");
    QCOMPARE(PortMessage::openFailed(control),
        QStringLiteral("无法打开串口 %1。\n这里没有串口：%2 只是系统预留的设备名，后面没有串口芯片（UART）。\n%3")
            .arg(QStringLiteral("%1（%2）").arg(com, device), placeholder, adapters));
}

namespace {
// Where a link named like the 8250's ttyS2 lies, and what it leads to.
enum class Leads { ToPty, ToPlaceholder };
}
Q_DECLARE_METATYPE(Leads)

void TestSerial::uartNamesOutsideDev_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<Leads>("leads");
    QTest::newRow("/tmp/…/ttyS2 to a pseudo-terminal (socat's link)") << QString() << Leads::ToPty;
    QTest::newRow("/tmp/…/dev/ttyS2 to a pseudo-terminal") << QStringLiteral("dev") << Leads::ToPty;
    QTest::newRow("/tmp/…/ttyS2 to the placeholder ttyS2") << QString() << Leads::ToPlaceholder;
}

// A name outside /dev that looks like an 8250 port (socat's link /tmp/ttyS2, a mapped
// pseudo-terminal) is judged by the node it leads to, not by /sys/class/tty/ttyS2: a
// pseudo-terminal opens as itself and carries the bytes; the placeholder is refused.
void TestSerial::uartNamesOutsideDev()
{
    QFETCH(QString, folder);
    QFETCH(Leads, leads);
    PtyDevice other;
    QVERIFY(other.isValid());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.addUart(2, 0, other.slavePath()));
    const QString placeholder = root.device(QStringLiteral("ttyS2"));
    QTemporaryDir links;
    QVERIFY(links.isValid());
    QVERIFY(QDir(links.path()).mkpath(folder.isEmpty() ? QStringLiteral(".") : folder));
    const QString link = QDir::cleanPath(links.path() + u'/' + folder + QStringLiteral("/ttyS2"));
    QVERIFY(QFile::link(leads == Leads::ToPty ? m_device->slavePath() : placeholder, link));

    const bool opens = leads == Leads::ToPty;
    QCOMPARE(SerialDevices::placeholderOf(link), opens ? QString() : placeholder);
    QSerialPortInfo info;
    QCOMPARE(PortInfo::present(link, &info), opens);
    SerialControl control;
    qputenv(PortMap::variableFor(OtherPort).toLatin1(), link.toLocal8Bit());
    QVERIFY(control.setCommPort(OtherPort));
    control.setPortOpen(true);
    QCOMPARE(control.PortOpen(), opens);
    QCOMPARE(control.openFailure(), opens ? SerialControl::OpenFailure::None : SerialControl::OpenFailure::NoUart);
    if (!opens)
        return;
    control.Output(QByteArray::fromHex("3E 46 46 54 49 29 3C"));
    QCOMPARE(m_device->read(7).toHex(' '), QByteArray("3e 46 46 54 49 29 3c"));
    control.setPortOpen(false);
}

// An adapter the kernel still lists whose node is gone (pulled a moment ago, or a root
// without its /dev) is where no port is: no COM number is taken for it.
void TestSerial::adapterGoneFromDev()
{
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.addAdapter(QStringLiteral("ttyUSB0"), MadeUpDevice::path(QStringLiteral("gone"))));
    QCOMPARE(PortMap::deviceFor(1), root.device(QStringLiteral("ttyUSB0")));
    QVERIFY(PortMap::adapters().isEmpty());
}

// udev's by-id names that sort first but lead to no adapter the numbering takes (another
// driver's node, an adapter pulled whose link stayed) take no number.
void TestSerial::byIdNamesOfNoAdapter()
{
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QTemporaryFile node;
    QVERIFY(node.open());
    QVERIFY(root.addAdapter(QStringLiteral("ttyUSB0"), node.fileName(), QStringLiteral("usb-FTDI-if00-port0")));
    QVERIFY(root.addAdapter(QStringLiteral("ttyXRUSB0"), node.fileName(), QStringLiteral("usb-Exar-if00")));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB5"), root.path() + QStringLiteral("/dev/serial/by-id/usb-0-if00")));
    QCOMPARE(PortMap::deviceFor(1), root.device(QStringLiteral("ttyUSB0")));
    QCOMPARE(PortMap::deviceFor(2), root.device(QStringLiteral("ttyS1")));
}

// As far as the kernel follows links (40), and no further round a loop.
void TestSerial::placeholderThroughLinks_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("found");
    QTest::newRow("one link") << 1 << false << true;
    QTest::newRow("40 links") << 40 << false << true;
    // The kernel refuses to open it (ELOOP) and says so itself.
    QTest::newRow("41 links") << 41 << false << false;
    QTest::newRow("a loop") << 2 << true << false;
}

void TestSerial::placeholderThroughLinks()
{
    QFETCH(int, links);
    QFETCH(bool, loop);
    QFETCH(bool, found);
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.addUart(2, 0));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Link n leads to link n+1, the last to the placeholder, or round to the first.
    const auto linkNamed = [&dir](int link) { return dir.filePath(QStringLiteral("link%1").arg(link)); };
    for (int link = 1; link <= links; ++link) {
        const QString next = link < links ? linkNamed(link + 1)
            : loop                        ? linkNamed(1)
                                          : root.device(QStringLiteral("ttyS2"));
        QVERIFY(QFile::link(next, linkNamed(link)));
    }
    QCOMPARE(SerialDevices::placeholderOf(linkNamed(1)), found ? root.device(QStringLiteral("ttyS2")) : QString());
}
#endif

void TestSerial::openFailures()
{
    // Through the window's control, which tells a mapped port from the usual name.
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    const QString absent = MadeUpDevice::path(QStringLiteral("no-such-device"));
    qputenv(PortMap::variableFor(TestPort).toLatin1(), absent.toLocal8Bit());
    control.setPortOpen(true);
    QCOMPARE(control.PortOpen(), false);
    QCOMPARE(control.openFailure(), SerialControl::OpenFailure::NoDevice);
    QVERIFY(control.deviceMapped());
    QCOMPARE(PortMessage::openFailed(control),
        QStringLiteral("无法打开串口 COM3（%1）。\n设备不存在。该设备由环境变量 PARAM7316_COM3 指定，请检查转换器是否已"
                       "连接、变量是否正确。")
            .arg(absent));

    // A plain file is no terminal.
    QTemporaryFile file;
    QVERIFY(file.open());
    const Transport::Failure failure = m_port->open(file.fileName(), LineSettings{});
    QCOMPARE(m_port->isOpen(), false);
    QCOMPARE(failure.kind, Transport::OpenFailure::NotSerial);
    QVERIFY(!failure.text.isEmpty());
}

void TestSerial::portInUse()
{
    QSerialPort other(m_device->slavePath());
    QVERIFY(other.open(QIODevice::ReadWrite));
    QCOMPARE(m_port->open(m_device->slavePath(), LineSettings{}).kind, Transport::OpenFailure::InUse);
    QCOMPARE(m_port->isOpen(), false);
    other.close();
    QCOMPARE(m_port->open(m_device->slavePath(), LineSettings{}).kind, Transport::OpenFailure::None);
    QVERIFY(m_port->isOpen());
}

void TestSerial::lostPortClosesOnceWithoutSpinning()
{
    QVERIFY(open());
    QSignalSpy lost(m_port.get(), &Transport::lost);
    m_device->closeMaster();
    QVERIFY(lost.wait(2000));
    QCOMPARE(m_port->isOpen(), false);
    const double before = ProcessClock::cpuSeconds();
    QTest::qWait(500);
    QVERIFY2(ProcessClock::cpuSeconds() - before < 0.1, "the event loop spins after the port was lost");
    QCOMPARE(lost.size(), 1);
}

#ifdef Q_OS_LINUX
// How many of this process's descriptors are open on the device, as /proc lists them
// (a pseudo-terminal whose pair has gone shows as deleted).
static int descriptorsOn(const QString &device)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const QByteArray link = fds.filePath(fd).toLocal8Bit();
        const QString path
            = ::readlink(link.constData(), target, sizeof target - 1) > 0 ? QString::fromLocal8Bit(target) : QString();
        if (path == device || path == device + QStringLiteral(" (deleted)"))
            ++count;
    }
    return count;
}
#endif

void TestSerial::closedPortHoldsNoDescriptor_data()
{
    QTest::addColumn<bool>("lost");
    QTest::newRow("closed") << false;
    QTest::newRow("lost") << true;
}

// Opened and closed again and again, or lost under it, the port keeps nothing open on the
// device (its own descriptor and the hang-up watch's duplicate).
void TestSerial::closedPortHoldsNoDescriptor()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, lost);
    // The descriptors name the pseudo-terminal the port's link leads to.
    const QString device = m_device->ptyPath();
    // The test's own end on the device side, if it keeps one.
    const int before = descriptorsOn(device);
    for (int cycle = 0; cycle < 3; ++cycle) {
        QVERIFY(open());
        QVERIFY2(descriptorsOn(device) > before, "the open port is not seen in /proc/self/fd");
        m_port->close();
        QCOMPARE(descriptorsOn(device), before);
    }
    SerialControl control;
    QVERIFY(control.setCommPort(TestPort));
    for (int cycle = 0; cycle < 3; ++cycle) {
        control.setPortOpen(true);
        QVERIFY2(control.PortOpen(), qPrintable(control.failureText()));
        control.setPortOpen(false);
        QCOMPARE(descriptorsOn(device), before);
    }
    if (!lost)
        return;
    QVERIFY(open());
    QSignalSpy gone(m_port.get(), &Transport::lost);
    m_device->closeMaster();
    QVERIFY(gone.wait(2000));
    // The test's own end went with the pair.
    QCOMPARE(descriptorsOn(device), 0);
#else
    QSKIP("descriptors are counted in /proc");
#endif
}

void TestSerial::lineSettings_data()
{
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("baud");
    QTest::addColumn<P>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<S>("stopBits");

    QTest::newRow("9600,n,8,1") << "9600,n,8,1" << true << 9600 << P::None << 8 << S::One;
    QTest::newRow("115200,N,8,1") << "115200,N,8,1" << true << 115200 << P::None << 8 << S::One;
    QTest::newRow("2400,e,7,2") << "2400,e,7,2" << true << 2400 << P::Even << 7 << S::Two;
    QTest::newRow("2400,E,7,1") << "2400,E,7,1" << true << 2400 << P::Even << 7 << S::One;
    QTest::newRow("1200,o,8,1") << "1200,o,8,1" << true << 1200 << P::Odd << 8 << S::One;
    QTest::newRow("1200,O,8,1.5") << "1200,O,8,1.5" << true << 1200 << P::Odd << 8 << S::OneAndHalf;
    QTest::newRow("4800,m,6,1") << "4800,m,6,1" << true << 4800 << P::Mark << 6 << S::One;
    QTest::newRow("4800,M,5,1.5") << "4800,M,5,1.5" << true << 4800 << P::Mark << 5 << S::OneAndHalf;
    QTest::newRow("19200,s,5,2") << "19200,s,5,2" << true << 19200 << P::Space << 5 << S::Two;
    QTest::newRow("19200,S,6,2") << "19200,S,6,2" << true << 19200 << P::Space << 6 << S::Two;
    QTest::newRow("1,n,8,1") << "1,n,8,1" << true << 1 << P::None << 8 << S::One;
    QTest::newRow("4000000,n,8,1") << "4000000,n,8,1" << true << 4000000 << P::None << 8 << S::One;
    QTest::newRow("no baud") << ",n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("zero baud") << "0,n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("4000001 baud") << "4000001,n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("signed baud") << "+9600,n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("huge baud") << "99999999999,n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("parity x") << "9600,x,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("parity nn") << "9600,nn,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("4 data bits") << "9600,n,4,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("9 data bits") << "9600,n,9,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("0 stop bits") << "9600,n,8,0" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("3 stop bits") << "9600,n,8,3" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("2.5 stop bits") << "9600,n,8,2.5" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("three fields") << "9600,n,8" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("five fields") << "9600,n,8,1,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("spaces") << "9600, n,8,1" << false << 0 << P::None << 0 << S::One;
    QTest::newRow("empty") << QString() << false << 0 << P::None << 0 << S::One;
}

void TestSerial::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, baud);
    QFETCH(LineSettings::Parity, parity);
    QFETCH(int, dataBits);
    QFETCH(LineSettings::StopBits, stopBits);
    const auto parsed = LineSettings::parse(text);
    QCOMPARE(parsed.has_value(), valid);
    if (!parsed)
        return;
    QCOMPARE(parsed->baud, baud);
    QCOMPARE(parsed->parity, parity);
    QCOMPARE(parsed->dataBits, dataBits);
    QCOMPARE(parsed->stopBits, stopBits);
}

// What reaches the line of each setting, at open and on the open line. A
// pseudo-terminal keeps only the speed and the stop bits (its driver forces 8 data
// bits and no parity), so those are what the device side can check here.
void TestSerial::lineSettingsReachTheLine_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("line");

    QTest::newRow("9600,o,8,1") << "9600,o,8,1"
                                << "9600,n,8,1";
    QTest::newRow("2400,E,7,2") << "2400,E,7,2"
                                << "2400,n,8,2";
    // termios has no 1.5 stop bits: the line keeps one.
    QTest::newRow("4800,m,6,1.5") << "4800,m,6,1.5"
                                  << "4800,n,8,1";
    QTest::newRow("19200,S,5,2") << "19200,S,5,2"
                                 << "19200,n,8,2";
    QTest::newRow("38400,N,8,1") << "38400,N,8,1"
                                 << "38400,n,8,1";
}

void TestSerial::lineSettingsReachTheLine()
{
    QFETCH(QString, settings);
    QFETCH(QString, line);
    QVERIFY(open(settings));
    QCOMPARE(m_device->hostLine(), line);
    m_port->setLineSettings(LineSettings::parse(u"115200,n,8,2").value_or(LineSettings()));
    QCOMPARE(m_device->hostLine(), QStringLiteral("115200,n,8,2"));
    m_port->setLineSettings(LineSettings::parse(settings).value_or(LineSettings()));
    QCOMPARE(m_device->hostLine(), line);
    // A setting the line cannot take is no lost port: it stays open and hears the device.
    QSignalSpy arrived(m_port.get(), &Transport::readyRead);
    m_device->write("x");
    QVERIFY(arrived.wait(2000));
    QVERIFY(m_port->isOpen());
}

void TestSerial::reception()
{
    QCOMPARE(Reception::appended({}, QByteArray::fromHex("12 33")),
        QStringLiteral("\x12"
                       "3"));
    QCOMPARE(Reception::appended(QStringLiteral("\x12"), "4"),
        QStringLiteral("\x12"
                       "4"));
    QCOMPARE(Reception::appended({}, QByteArray::fromHex("00 99 FF")).toLatin1(), QByteArray::fromHex("00 99 FF"));
    const QString full = Reception::appended({}, QByteArray(600, 'x'));
    QCOMPARE(full.size(), 512);
    QCOMPARE(Reception::appended(full, "y"), full);
    QCOMPARE(Reception::hexOf(QStringLiteral("\x12"
                                             "4")),
        QStringLiteral("12 34"));
    QCOMPARE(Reception::hexOf(QStringLiteral("\x07"
                                             "3\xff")),
        QStringLiteral("07 33 FF"));
    QCOMPARE(Reception::hexOf(QString()), QString());
}

void TestSerial::presence_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("described");
    QTest::newRow("made-up name") << Device::MadeUp << false << false << "COM3 → %1 (不存在)";
    QTest::newRow("plain file") << Device::PlainFile << true << false << "COM3 → %1 (存在)";
    QTest::newRow("pseudo-terminal") << Device::Pty << true << false << "COM3 → %1 (存在)";
    // A port the system lists, by its name alone ("ttyS0"), its path, or a link to it
    // (a udev by-id name): the system's entry is the one found.
    QTest::newRow("listed port's name") << Device::ListedName << true << true << QString();
    QTest::newRow("listed port's path") << Device::ListedPath << true << true << QString();
    QTest::newRow("link to a listed port") << Device::LinkToListed << true << true << QString();
}

// Whether the device behind a port is there, and what the port list's tooltip says.
void TestSerial::presence()
{
    QFETCH(Device, device);
    QFETCH(bool, present);
    QFETCH(bool, listed);
    QFETCH(QString, described);
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // A link resolves only to a node that is there: a root made for the tests may list
    // the host's ports from /sys without their nodes in its /dev.
    if (device == Device::LinkToListed)
        ports.removeIf([](const QSerialPortInfo &port) { return !QFileInfo::exists(port.systemLocation()); });
    if (listed && ports.isEmpty())
        QSKIP("the system lists no serial port here whose device node is there");
    QTemporaryFile file;
    QVERIFY(file.open());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("by-id"));
    QString name;
    switch (device) {
    case Device::MadeUp: name = MadeUpDevice::path(QStringLiteral("presence")); break;
    case Device::PlainFile: name = file.fileName(); break;
    case Device::Pty: name = m_device->slavePath(); break;
    case Device::ListedName: name = ports.first().portName(); break;
    case Device::ListedPath: name = ports.first().systemLocation(); break;
    case Device::LinkToListed:
        QVERIFY(QFile::link(ports.first().systemLocation(), link));
        name = link;
        break;
    }
    QSerialPortInfo info;
    QCOMPARE(PortInfo::present(name, &info), present);
    QCOMPARE(info.systemLocation(), listed ? ports.first().systemLocation() : QString());
    if (!described.isEmpty()) {
        qputenv(PortMap::variableFor(TestPort).toLatin1(), name.toLocal8Bit());
        QCOMPARE(PortInfo::presence(TestPort), described.arg(name));
    }
}

void TestSerial::usbIds_data()
{
    using Id = std::optional<quint16>;
    QTest::addColumn<Id>("vendor");
    QTest::addColumn<Id>("product");
    QTest::addColumn<QString>("ids");
    QTest::newRow("FTDI FT232R") << Id(0x0403) << Id(0x6001) << "0403:6001";
    QTest::newRow("CH340") << Id(0x1A86) << Id(0x7523) << "1a86:7523";
    QTest::newRow("short ids padded") << Id(0x000F) << Id(0x00A0) << "000f:00a0";
    QTest::newRow("largest") << Id(0xFFFF) << Id(0xFFFF) << "ffff:ffff";
    QTest::newRow("no product") << Id(0x0403) << Id() << "";
    QTest::newRow("no vendor") << Id() << Id(0x6001) << "";
}

void TestSerial::usbIds()
{
    using Id = std::optional<quint16>;
    QFETCH(Id, vendor);
    QFETCH(Id, product);
    QFETCH(QString, ids);
    QCOMPARE(PortInfo::usbIds(vendor, product), ids);
}

void TestSerial::details_data()
{
    QTest::addColumn<PortInfo::Details>("given");
    QTest::addColumn<QString>("details");
    QTest::newRow("all") << PortInfo::Details{"FT232R USB UART", "FTDI", "0403:6001", "ftdi_sio"}
                         << "FT232R USB UART, FTDI, 0403:6001, 驱动 ftdi_sio";
    QTest::newRow("description only") << PortInfo::Details{"USB-Serial Controller", {}, {}, {}}
                                      << "USB-Serial Controller";
    QTest::newRow("ids and driver") << PortInfo::Details{{}, {}, "1a86:7523", "ch341"} << "1a86:7523, 驱动 ch341";
    QTest::newRow("driver only") << PortInfo::Details{{}, {}, {}, "serial8250"} << "驱动 serial8250";
    QTest::newRow("nothing") << PortInfo::Details{} << "存在";
}

void TestSerial::details()
{
    QFETCH(PortInfo::Details, given);
    QFETCH(QString, details);
    QCOMPARE(PortInfo::details(given), details);
}

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"

#include "GuestWindow.h"
#include "PtyDevice.h"
#include "SimProcess.h"
#include "TestMachine.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

// The programs on real kernel drivers: Debian's kernel under QEMU, its ftdi_sio adapter
// (ttyUSB0) and 8250 UART (ttyS1) wired to host pseudo-terminals that sim7316 plays, the
// programs just built run in the guest as an ordinary user of group dialout. Each test
// function boots a machine (about 5 s) with the devices it needs; its rows reuse it,
// each from a known state (TestMachine::wire).
class TestVm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cliOnEachPort_data();
    void cliOnEachPort();
    void commissionOnEachPort_data();
    void commissionOnEachPort();
    void commissionAdapterPulled();
    void secondProgramRefusedInUse();
    void windowAdapterPulled_data();
    void windowAdapterPulled();
    void setThenClose_data();
    void setThenClose();
    void windowUnderFlood();
    void windowComOneWithoutMapping();
    void simulatorAdapterPulled();

private:
    // The running test function's machine, with the row's lines wired: booted with
    // `devices` at the function's first row, reset and wired anew at each later one; a
    // row that failed leaves it to be booted again. Null, with why in m_error, when it
    // could not be had.
    TestMachine *machineFor(TestMachine::Devices devices, const QString &adapterTty, const QString &uartTty = {});
    // A machine with both devices and the device behind its adapter (/dev/ttyUSB0) or
    // its UART (/dev/ttyS1); the adapter is left unplugged for the UART.
    TestMachine *behind(bool adapter, const QString &deviceTty);

    std::unique_ptr<TestMachine> m_machine;
    QByteArray m_function;
    QString m_error;
    QString m_bootFailure;
};

namespace {
constexpr int RunMs = 120'000;
const QString Cli = QStringLiteral(CLI_PATH);
const QString Sim = QStringLiteral(SIM_PATH);
// A port as an operator names it, nothing mapped: the one adapter of a machine without
// UART is COM1, a UART at ttyS1 is COM2.
// What `ports` says of it, from sysfs (no udev in the machine): QEMU's FTDI adapter
// with the strings and ids QEMU gives it, and the UART with the PNP driver it hangs
// from (Linux 6.1 and 6.12 alike: from 6.5 on the serial core's own devices are passed
// over on the way up).
struct Port
{
    const char *device;
    const char *name;
    const char *driver;
    const char *presence;
};
const Port Adapter{"/dev/ttyUSB0", "COM1", "ftdi_sio", "present (QEMU USB SERIAL, QEMU, 0403:6001, driver ftdi_sio)"};
const Port Uart{"/dev/ttyS1", "COM2", "serial", "present (driver serial)"};

// The CLI as the test user, in English; its output and errors come back as one, or go
// where `redirect` says.
QString cli(const QString &arguments, const QString &redirect = QStringLiteral("2>&1"))
{
    return QStringLiteral("as-user %1 %2 %3").arg(Cli, arguments, redirect);
}
// Started in the background, its output in /tmp/background.out; "wait $!" is its status.
const QString InBackground = QStringLiteral(">/tmp/background.out 2>&1 &");

const QString Header = QStringLiteral("time,port,had address,had line,got address,got line,result\r\n");

// The record with each row's time (UTC in the guest) replaced by TIME.
QString masked(const QString &record)
{
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|\\+00:00),"), QRegularExpression::MultilineOption);
    return QString(record).replace(time, QStringLiteral("TIME,"));
}

// A factory-fresh device's two rows: the one written ahead of its set frame, and its outcome.
QString setRows(const QString &port, const QString &asked)
{
    return QStringLiteral("TIME,%1,01,\"9600,n,8,1\",%2,set sent\r\nTIME,%1,01,\"9600,n,8,1\",%2,confirmed\r\n")
        .arg(port, asked);
}
}

// Whether the guest's record has come to `lines` lines (its header included) in time.
static bool recordHasRows(TestMachine &machine, int lines)
{
    QDeadlineTimer deadline(RunMs);
    while (machine.run(QStringLiteral("wc -l </host/tmp/record.csv")).output.trimmed() != QString::number(lines)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// What the program in the background and the device said so far, for a failure.
static QString what(TestMachine &machine, SimProcess &sim)
{
    return QStringLiteral("the program said:\n%1\nthe device:\n%2")
        .arg(machine.run(QStringLiteral("cat /tmp/background.out")).output, sim.logNow());
}

void TestVm::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PARAM7316_VM_IMAGE"))
        QSKIP("no test machine (PARAM7316_VM_IMAGE is not set): ./test.sh --vm makes one and runs these tests");
}

void TestVm::cleanup()
{
    if (QTest::currentTestFailed())
        m_machine.reset();
}

TestMachine *TestVm::machineFor(TestMachine::Devices devices, const QString &adapterTty, const QString &uartTty)
{
    const QByteArray function = QTest::currentTestFunction();
    if (m_machine && (m_function != function || m_machine->devices() != devices))
        m_machine.reset();
    if (m_machine) {
        if (m_machine->wire(adapterTty, uartTty))
            return m_machine.get();
        m_error = m_machine->error();
        m_machine.reset();
        return nullptr;
    }
    // A machine that did not boot, or cannot run the programs, is not booted again for
    // every row: the function's other rows fail at once with the same reason, and the
    // next function tries again.
    if (m_function == function && !m_bootFailure.isEmpty()) {
        m_error = QStringLiteral("as at this function's first boot: ") + m_bootFailure;
        return nullptr;
    }
    m_function = function;
    m_bootFailure.clear();
    auto machine = std::make_unique<TestMachine>(devices);
    if (!machine->start(adapterTty, uartTty)) {
        m_error = m_bootFailure = machine->error();
        return nullptr;
    }
    m_machine = std::move(machine);
    return m_machine.get();
}

TestMachine *TestVm::behind(bool adapter, const QString &deviceTty)
{
    const TestMachine::Devices both = TestMachine::Adapter | TestMachine::Uart;
    return adapter ? machineFor(both, deviceTty) : machineFor(both, {}, deviceTty);
}

void TestVm::cliOnEachPort_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("newBaud");
    // The line the device is on, as sim7316's options.
    QTest::addColumn<QStringList>("lineOptions");
    // What the CLI says before each reading on that line, and after "no reply".
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("silence");

    QTest::newRow("ttyUSB0 at 2400") << true << 2400 << 115200 << QStringList{} << QString() << QString();
    QTest::newRow("ttyUSB0 at 115200") << true << 115200 << 2400 << QStringList{} << QString() << QString();
    QTest::newRow("ttyS1 at 2400") << false << 2400 << 115200 << QStringList{} << QString() << QString();
    QTest::newRow("ttyS1 at 115200") << false << 115200 << 2400 << QStringList{} << QString() << QString();
    // A link that hears the host gives back every request, also at the speed the
    // device no longer hears; a stray 00 comes before each reply.
    const QString echoOnly
        = QStringLiteral(" (only the request's echo came back: the line works, but no device answered)");
    const QString stray = QStringLiteral("00 came before the reply and was skipped: the bus reads as an idle line "
                                         "there; check its bias and termination\n");
    QTest::newRow("ttyUSB0 at 9600, the line echoing")
        << true << 9600 << 19200 << QStringList{"--echo"} << QString() << echoOnly;
    QTest::newRow("ttyS1 at 9600, the line echoing")
        << false << 9600 << 19200 << QStringList{"--echo"} << QString() << echoOnly;
    QTest::newRow("ttyUSB0 at 9600, a stray 00 at the turnaround")
        << true << 9600 << 19200 << QStringList{"--stray", "00"} << stray << QString();
    QTest::newRow("ttyS1 at 115200, the line echoing and a stray 00")
        << false << 115200 << 2400 << QStringList{"--echo", "--stray", "00"} << stray << echoOnly;
}

// Read, scan and set (address and speed, confirmed at the new speed) through each
// driver, the device's speed reaching the host's pseudo-terminal as it would the wire;
// also where the line echoes the request or adds a stray byte before the reply.
void TestVm::cliOnEachPort()
{
    QFETCH(bool, adapter);
    QFETCH(int, baud);
    QFETCH(int, newBaud);
    QFETCH(QStringList, lineOptions);
    QFETCH(QString, before);
    QFETCH(QString, silence);
    const Port &port = adapter ? Adapter : Uart;
    SimProcess sim(QStringList{"--addr", "17", "--baud", QString::number(baud)} + lineOptions);
    QVERIFY(sim.isReady());
    TestMachine *machine = behind(adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));

    TestMachine::Result run = machine->run(cli(QStringLiteral("ports")));
    const QString listed = QStringLiteral("\n  %1 -> %2: %3\n").arg(port.name, port.device, port.presence);
    QVERIFY2(run.output.contains(listed), qPrintable(run.output));
    QCOMPARE(run.status, 0);
    qInfo("%s on driver %s", port.device, port.driver);

    const QString line = QStringLiteral("%1,n,8,1").arg(baud);
    const QString newLine = QStringLiteral("%1,n,8,1").arg(newBaud);
    run = machine->run(cli(QStringLiteral("read --port %1 --line %2").arg(port.name, line)));
    QCOMPARE(run.output, before + QStringLiteral("address 17, %1\n").arg(line));
    QCOMPARE(run.status, 0);

    run = machine->run(cli(QStringLiteral("scan --port %1").arg(port.name)));
    QVERIFY2(run.output.endsWith(QStringLiteral("found at %1: address 17, %1\n").arg(line)), qPrintable(run.output));
    QCOMPARE(run.status, 0);

    run = machine->run(
        cli(QStringLiteral("set --port %1 --line %2 --addr 05 --baud %3").arg(port.name, line).arg(newBaud)));
    QCOMPARE(run.output, before + QStringLiteral("address 05, %1 (confirmed)\n").arg(newLine));
    QCOMPARE(run.status, 0);

    run = machine->run(cli(QStringLiteral("read --port %1 --line %2").arg(port.name, newLine)));
    QCOMPARE(run.output, before + QStringLiteral("address 05, %1\n").arg(newLine));
    QCOMPARE(run.status, 0);
    // The other speed hears nothing: the pseudo-terminal took the new one.
    run = machine->run(cli(QStringLiteral("read --port %1 --line %2").arg(port.name, line)));
    QCOMPARE(run.output, QStringLiteral("no reply%1\n").arg(silence));
    QCOMPARE(run.status, 1);
}

void TestVm::commissionOnEachPort_data()
{
    cliOnEachPort_data();
}

// Two factory-fresh devices in a row given addresses 05 and 06 at the row's speed.
void TestVm::commissionOnEachPort()
{
    QFETCH(bool, adapter);
    QFETCH(int, baud);
    QFETCH(QStringList, lineOptions);
    const Port &port = adapter ? Adapter : Uart;
    SimProcess sim(QStringList{"--devices", "2", "--swap-ms", "800"} + lineOptions);
    QVERIFY(sim.isReady());
    TestMachine *machine = behind(adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));

    const TestMachine::Result run = machine->run(cli(QStringLiteral("commission --port %1 --first 05 --last 06 "
                                                                    "--baud %2 --record /tmp/record.csv --yes")
                                                         .arg(port.name)
                                                         .arg(baud)),
        RunMs);
    QVERIFY2(run.output.endsWith(QLatin1String("2 confirmed, 0 mismatched, 0 skipped (the last address is given)\n")),
        qPrintable(run.output));
    QCOMPARE(run.status, 0);
    const QString line = QStringLiteral("\"%1,n,8,1\"").arg(baud);
    QCOMPARE(masked(machine->run(QStringLiteral("cat /host/tmp/record.csv")).output),
        Header + setRows(port.name, "05," + line) + setRows(port.name, "06," + line));
}

// The adapter pulled in the middle of a row: the port is told lost at once, the rows
// written stand, the summary says why it ended, exit 3.
void TestVm::commissionAdapterPulled()
{
    SimProcess sim({"--devices", "3"});
    QVERIFY(sim.isReady());
    TestMachine *machine = machineFor(TestMachine::Adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));

    QCOMPARE(machine
                 ->run(cli("commission --port COM1 --first 01 --line 9600,n,8,1 --baud 9600 "
                           "--record /tmp/record.csv --yes",
                     InBackground))
                 .status,
        0);
    // The first device's two rows are on disk, the second device not yet set.
    QVERIFY2(recordHasRows(*machine, 3), qPrintable(what(*machine, sim)));
    QVERIFY(machine->pullAdapter());
    QElapsedTimer clock;
    clock.start();
    const TestMachine::Result ended = machine->run(QStringLiteral("wait $!"));
    const qint64 ms = clock.elapsed();
    QCOMPARE(ended.status, 3);
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("the CLI ended %1 ms after the pull").arg(ms)));
    const QString out = machine->run(QStringLiteral("cat /tmp/background.out")).output;
    QVERIFY2(
        out.count(QLatin1String("serial port COM1 (/dev/ttyUSB0) was lost and has been closed; check the connection\n"))
            == 1,
        qPrintable(out));
    QVERIFY2(out.endsWith(QLatin1String("1 confirmed, 0 mismatched, 0 skipped (the port was lost); next address 02\n")),
        qPrintable(out));
    QCOMPARE(masked(machine->run(QStringLiteral("cat /host/tmp/record.csv")).output),
        Header + setRows(QStringLiteral("COM1"), "01,\"9600,n,8,1\""));

    // Plugged in again, the node is the test user's to open (mdev, as udev would), and
    // the next device answers on it.
    QVERIFY(machine->plugAdapter());
    QTRY_COMPARE_WITH_TIMEOUT(
        machine->run(QStringLiteral("stat -c %G /dev/ttyUSB0")).output, QStringLiteral("dialout\n"), 10'000);
    // The first frame right after the node appears can be lost between QEMU's FTDI and
    // the pseudo-terminal (seen about one run in two, never on a device left plugged
    // in), so the reads are tried for a while: what counts is that the port opens.
    QString reads;
    TestMachine::Result read;
    QDeadlineTimer deadline(10'000);
    do {
        read = machine->run(cli(QStringLiteral("read --port COM1")));
        reads += read.output;
    } while (read.status == 1 && !deadline.hasExpired());
    QVERIFY2(read.output == QStringLiteral("address 01, 9600,n,8,1\n"), qPrintable(reads + sim.logNow()));
    QCOMPARE(read.status, 0);
}

// A second program on the adapter a commission run holds is refused "in use"; the run
// goes on to its end.
void TestVm::secondProgramRefusedInUse()
{
    SimProcess sim({"--devices", "2", "--swap-ms", "800"});
    QVERIFY(sim.isReady());
    TestMachine *machine = machineFor(TestMachine::Adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));

    QCOMPARE(machine
                 ->run(cli("commission --port COM1 --first 01 --last 02 --baud 9600 "
                           "--record /tmp/record.csv --yes",
                     InBackground))
                 .status,
        0);
    QVERIFY2(recordHasRows(*machine, 3), qPrintable(what(*machine, sim)));
    const TestMachine::Result second = machine->run(cli(QStringLiteral("read --port COM1")));
    QVERIFY2(second.output.contains(QLatin1String("in use by another program")), qPrintable(second.output));
    QCOMPARE(second.status, 3);
    const TestMachine::Result first
        = machine->run(QStringLiteral("wait $!; s=$?; cat /tmp/background.out; (exit $s)"), RunMs);
    QVERIFY2(first.output.endsWith(QLatin1String("2 confirmed, 0 mismatched, 0 skipped (the last address is given)\n")),
        qPrintable(first.output));
}

namespace {
// The Read the adapter is pulled in waits this long: the pull, a few guest commands away,
// lands inside it on a loaded machine too.
constexpr int PulledReadMs = 5000;
const QString Lost = QStringLiteral("串口 COM1（/dev/ttyUSB0） 已断开，已将其关闭。|请检查连接后重新打开串口。");
// The guest's boot clock, in ms, as the window's lines give it.
qint64 guestNowMs(TestMachine &machine)
{
    return qint64(machine.run(QStringLiteral("cut -d' ' -f1 /proc/uptime")).output.trimmed().toDouble() * 1000);
}
// The number after `word ` in the last line that starts with it.
qint64 numberAfter(const QString &output, const QString &word)
{
    const qsizetype at = output.lastIndexOf(QLatin1Char('\n') + word + QLatin1Char(' '));
    return at < 0 && !output.startsWith(word + QLatin1Char(' '))
        ? -1
        : output.mid(at + 1).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('\n'), 0, 0).toLongLong();
}
}

void TestVm::windowAdapterPulled_data()
{
    QTest::addColumn<bool>("duringRead");
    QTest::newRow("port open and idle") << false;
    QTest::newRow("during the read's wait") << true;
}

// The adapter pulled under the window's open port: one message within a second, the
// port shown closed and its descriptor released, no spinning; plugged in again, the
// port opens and reads without a restart.
void TestVm::windowAdapterPulled()
{
    QFETCH(bool, duringRead);
    SimProcess sim({"--addr", "17"});
    QVERIFY(sim.isReady());
    TestMachine *machine = machineFor(TestMachine::Adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));
    GuestWindow window(*machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    window.command(QStringLiteral("line 9600,n,8,1"));
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state open [/dev/ttyUSB0]\ndone state\n"));
    QVERIFY(window.command(QStringLiteral("read")).contains(QLatin1String("[17 33] [17] [9600,n,8,1]")));

    qint64 pulledAt = guestNowMs(*machine);
    if (duringRead) {
        // A long wait, so that the pull falls inside it whatever the machine's load (its
        // end is checked below).
        window.send(QStringLiteral("read %1").arg(PulledReadMs));
        const QString reading = window.waitFor(QStringLiteral("reading"));
        QVERIFY2(reading.startsWith(QLatin1String("reading")), qPrintable(reading));
        pulledAt = guestNowMs(*machine);
    }
    QVERIFY(machine->pullAdapter());
    const QString message = window.waitFor(QStringLiteral("message"));
    const qint64 shownAt = numberAfter(message, QStringLiteral("message"));
    QVERIFY2(message.endsWith(Lost + QLatin1Char('\n')), qPrintable(message));
    QVERIFY2(
        shownAt - pulledAt < 1000, qPrintable(QStringLiteral("shown %1 ms after the pull").arg(shownAt - pulledAt)));
    if (duringRead) {
        // The message came while the Read waited, not after it.
        QVERIFY2(!message.contains(QLatin1String("done read")),
            qPrintable(QStringLiteral("the Read was over before the pull:\n") + message));
        QVERIFY(window.waitFor(QStringLiteral("done read")).contains(QLatin1String("read ")));
    }
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state closed []\ndone state\n"));
    // Idle in the event loop for two seconds, the port gone: no spinning.
    const qint64 cpu = numberAfter(window.command(QStringLiteral("cpu 2000")), QStringLiteral("cpu"));
    QVERIFY2(cpu >= 0 && cpu < 200, qPrintable(QStringLiteral("%1 ms of CPU in 2 s").arg(cpu)));

    QVERIFY(machine->plugAdapter());
    QTRY_COMPARE_WITH_TIMEOUT(
        machine->run(QStringLiteral("stat -c %G /dev/ttyUSB0")).output, QStringLiteral("dialout\n"), 10'000);
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state open [/dev/ttyUSB0]\ndone state\n"));
    // The first frame after the node appears can be lost (see commissionAdapterPulled).
    QString reads;
    QDeadlineTimer deadline(10'000);
    do
        reads += window.command(QStringLiteral("read"));
    while (!reads.contains(QLatin1String("[17 33] [17] [9600,n,8,1]")) && !deadline.hasExpired());
    QVERIFY2(reads.contains(QLatin1String("[17 33] [17] [9600,n,8,1]")), qPrintable(reads));
    const QString all = window.output();
    QVERIFY2(all.count(QLatin1String("message ")) == 1, qPrintable(all));
}

void TestVm::setThenClose_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::newRow("ttyUSB0") << true;
    QTest::newRow("ttyS1") << false;
}

// Set pressed and the port closed at once, at 2400 (the frame takes 58 ms on the wire):
// the whole frame reaches the device.
void TestVm::setThenClose()
{
    QFETCH(bool, adapter);
    const Port &port = adapter ? Adapter : Uart;
    SimProcess sim({"--baud", "2400"});
    QVERIFY(sim.isReady());
    TestMachine *machine = behind(adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));
    GuestWindow window(*machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    window.command(QStringLiteral("port ") + QLatin1String(port.name));
    window.command(QStringLiteral("line 2400,n,8,1"));
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")),
        QStringLiteral("state open [%1]\ndone state\n").arg(QLatin1String(port.device)));
    window.command(QStringLiteral("setclose 05 2400,n,8,1"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state closed []\ndone state\n"));
    // The set frame for address 05 at 2400, all 14 bytes. Whether the simulator then
    // hears it at 2400 is not asked: it looks at the pseudo-terminal's speed when it
    // reads, and the close may have set that back by then (QEMU hands the bytes over
    // at once, then the speed), which only a loaded host shows.
    QVERIFY2(sim.waitForLog(QStringLiteral("in [3E 46 46 54 4F 30 35 31 30 33 30 31 29 3C]"), 10'000),
        qPrintable(sim.logNow()));
}

// The device floods the line at 115200 for 10 s: the window's memory stays flat, and
// the Read after it shows the device's reply.
void TestVm::windowUnderFlood()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    TestMachine *machine = machineFor(TestMachine::Adapter, device.slavePath());
    QVERIFY2(machine, qPrintable(m_error));
    GuestWindow window(*machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    window.command(QStringLiteral("line 115200,n,8,1"));
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state open [/dev/ttyUSB0]\ndone state\n"));

    const QByteArray noise(4096, '\x55');
    qint64 flooded = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, &flood, [&] { flooded += device.tryWrite(noise); });
    flood.start(1);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(2000);
    const qint64 early = numberAfter(window.command(QStringLiteral("mem")), QStringLiteral("mem"));
    while (clock.elapsed() < 10'000)
        QTest::qWait(100);
    const qint64 late = numberAfter(window.command(QStringLiteral("mem")), QStringLiteral("mem"));
    flood.stop();
    qInfo("resident %lld kB after 2 s of flood, %lld kB after 10 s; %lld bytes flooded", early, late, flooded);
    QVERIFY2(flooded > 100'000, qPrintable(QStringLiteral("only %1 bytes went out").arg(flooded)));
    const QString resident = QStringLiteral("resident %1 kB after 2 s, %2 kB after 10 s, %3 bytes flooded");
    QVERIFY2(early > 0 && late - early < 512, qPrintable(resident.arg(early).arg(late).arg(flooded)));
    // What the flood left on its way is taken before the Read.
    QTRY_COMPARE_WITH_TIMEOUT(device.waitingForHost(), 0, 30'000);
    QTest::qWait(0);
    device.readAvailable();
    window.send(QStringLiteral("read 2000"));
    QCOMPARE(device.read(7, 30'000).toHex(' '), QByteArray("3e 46 46 54 49 29 3c"));
    device.write(QByteArray::fromHex("05 36"));
    const QString read = window.waitFor(QStringLiteral("done read"));
    QVERIFY2(read.contains(QLatin1String("[05 36] [5] [115200,n,8,1]")), qPrintable(read));
}

// A laptop with one USB adapter and no UART: COM1, with nothing mapped, is the
// adapter; the window opens it, reads and sets, and shows no message.
void TestVm::windowComOneWithoutMapping()
{
    SimProcess sim({"--addr", "17"});
    QVERIFY(sim.isReady());
    TestMachine *machine = machineFor(TestMachine::Adapter, sim.device());
    QVERIFY2(machine, qPrintable(m_error));
    GuestWindow window(*machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    window.command(QStringLiteral("line 9600,n,8,1"));
    const QString opened = window.command(QStringLiteral("open"));
    QCOMPARE(opened, QStringLiteral("done open\n"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state open [/dev/ttyUSB0]\ndone state\n"));
    QVERIFY(window.command(QStringLiteral("read")).contains(QLatin1String("[17 33] [17] [9600,n,8,1]")));
    window.command(QStringLiteral("set 05 9600,n,8,1"));
    QVERIFY(sim.waitForLog(QStringLiteral("set address 05, speed 9600")));
    QVERIFY(window.command(QStringLiteral("read")).contains(QLatin1String("[05 33] [5] [9600,n,8,1]")));
    const QString all = window.output();
    QVERIFY2(!all.contains(QLatin1String("message ")), qPrintable(all));
}

// sim7316 serving the adapter in the guest, the tool on the host's end of its line: the
// adapter pulled, ftdi_sio hangs the port up, and the simulator says so and ends (status
// 3) at once instead of spinning on a line that reads end of file.
void TestVm::simulatorAdapterPulled()
{
    PtyDevice host;
    QVERIFY(host.isValid());
    TestMachine *machine = machineFor(TestMachine::Adapter, host.slavePath());
    QVERIFY2(machine, qPrintable(m_error));
    QCOMPARE(machine->run(QStringLiteral("as-user %1 --port /dev/ttyUSB0 %2").arg(Sim, InBackground)).status, 0);
    QTRY_COMPARE_WITH_TIMEOUT(machine->run(QStringLiteral("head -n 1 /tmp/background.out")).output,
        QStringLiteral("device: /dev/ttyUSB0\n"), 20'000);
    host.write(QByteArray("\x3E\x46\x46\x54\x49\x29\x3C", 7));
    QCOMPARE(host.read(2, 10'000).toHex(' '), QByteArray("01 33"));

    QVERIFY(machine->pullAdapter());
    QElapsedTimer clock;
    clock.start();
    // At most 3 s, so that a simulator that spins on is seen doing it (its processor
    // ticks so far), and ended.
    const QString waitEnded = QStringLiteral("ended() { [ ! -e /proc/$!/status ] || grep -q zombie /proc/$!/status; }; "
                                             "for _ in $(seq 30); do ended && break; sleep 0.1; done; "
                                             "ended || { echo \"still serving, $(cut -d' ' -f14,15 /proc/$!/stat) "
                                             "ticks of CPU (user, system)\"; kill -9 $!; }; "
                                             "wait $!");
    const TestMachine::Result ended = machine->run(waitEnded);
    const qint64 ms = clock.elapsed();
    const QString out = machine->run(QStringLiteral("cat /tmp/background.out")).output;
    QVERIFY2(ended.status == 3, qPrintable(ended.output + out));
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("the simulator ended %1 ms after the pull").arg(ms)));
    QVERIFY2(out.endsWith(QLatin1String("sim7316: /dev/ttyUSB0: the port is gone (hung up)\n")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestVm)
#include "tst_vm.moc"

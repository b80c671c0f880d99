#include "SimProcess.h"
#include "TestMachine.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The programs on real kernel drivers: Debian's kernel under QEMU, its ftdi_sio adapter
// (ttyUSB0) and 8250 UART (ttyS1) wired to host pseudo-terminals that sim7316 plays, the
// programs just built run in the guest as an ordinary user of group dialout. Each case
// boots a machine of its own (about 5 s) with the devices it needs.
class TestVm : public QObject
{
    Q_OBJECT

private slots:
    void cliOnEachPort_data();
    void cliOnEachPort();
    void commissionOnEachPort_data();
    void commissionOnEachPort();
    void commissionAdapterPulled();
    void secondProgramRefusedInUse();

private:
    // Boots a machine with the adapter or the UART (or both) wired to these ttys.
    static std::unique_ptr<TestMachine> boot(const QString &adapterTty, const QString &uartTty);
};

namespace {
constexpr int RunMs = 120'000;
const QString Cli = QStringLiteral(CLI_PATH);
// A port as an operator names it: the adapter through a mapping, the UART by its COM
// number (ttyS1 is COM2 on any PC).
struct Port
{
    const char *device;
    const char *name;
    const char *mapping;
};
const Port Adapter{"/dev/ttyUSB0", "COM1", "PARAM7316_COM1=/dev/ttyUSB0"};
const Port Uart{"/dev/ttyS1", "COM2", ""};

// The CLI as the test user, in English, with the port's mapping.
// Its output and errors come back as one, or go where `redirect` says.
QString cli(const Port &port, const QString &arguments, const QString &redirect = QStringLiteral("2>&1"))
{
    return QStringLiteral("as-user env %1 %2 %3 %4").arg(QLatin1String(port.mapping), Cli, arguments, redirect);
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

std::unique_ptr<TestMachine> TestVm::boot(const QString &adapterTty, const QString &uartTty)
{
    auto machine = std::make_unique<TestMachine>(adapterTty, uartTty);
    if (!machine->start()) {
        qWarning("%s", qPrintable(machine->error()));
        return {};
    }
    return machine;
}

void TestVm::cliOnEachPort_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("newBaud");

    QTest::newRow("ttyUSB0 at 2400") << true << 2400 << 115200;
    QTest::newRow("ttyUSB0 at 115200") << true << 115200 << 2400;
    QTest::newRow("ttyS1 at 2400") << false << 2400 << 115200;
    QTest::newRow("ttyS1 at 115200") << false << 115200 << 2400;
}

// Read, scan and set (address and speed, confirmed at the new speed) through each
// driver, the device's speed reaching the host's pseudo-terminal as it would the wire.
void TestVm::cliOnEachPort()
{
    QFETCH(bool, adapter);
    QFETCH(int, baud);
    QFETCH(int, newBaud);
    const Port &port = adapter ? Adapter : Uart;
    SimProcess sim({"--addr", "17", "--baud", QString::number(baud)});
    QVERIFY(sim.isReady());
    const auto machine = boot(adapter ? sim.device() : QString(), adapter ? QString() : sim.device());
    QVERIFY(machine);

    const QString line = QStringLiteral("%1,n,8,1").arg(baud);
    const QString newLine = QStringLiteral("%1,n,8,1").arg(newBaud);
    TestMachine::Result run = machine->run(cli(port, QStringLiteral("read --port %1 --line %2").arg(port.name, line)));
    QCOMPARE(run.output, QStringLiteral("address 17, %1\n").arg(line));
    QCOMPARE(run.status, 0);

    run = machine->run(cli(port, QStringLiteral("scan --port %1").arg(port.name)));
    QVERIFY2(run.output.endsWith(QStringLiteral("found at %1: address 17, %1\n").arg(line)), qPrintable(run.output));
    QCOMPARE(run.status, 0);

    run = machine->run(
        cli(port, QStringLiteral("set --port %1 --line %2 --addr 05 --baud %3").arg(port.name, line).arg(newBaud)));
    QCOMPARE(run.output, QStringLiteral("address 05, %1 (confirmed)\n").arg(newLine));
    QCOMPARE(run.status, 0);

    run = machine->run(cli(port, QStringLiteral("read --port %1 --line %2").arg(port.name, newLine)));
    QCOMPARE(run.output, QStringLiteral("address 05, %1\n").arg(newLine));
    QCOMPARE(run.status, 0);
    // The other speed hears nothing: the pseudo-terminal took the new one.
    run = machine->run(cli(port, QStringLiteral("read --port %1 --line %2").arg(port.name, line)));
    QCOMPARE(run.output, QStringLiteral("no reply\n"));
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
    const Port &port = adapter ? Adapter : Uart;
    SimProcess sim({"--devices", "2", "--swap-ms", "800"});
    QVERIFY(sim.isReady());
    const auto machine = boot(adapter ? sim.device() : QString(), adapter ? QString() : sim.device());
    QVERIFY(machine);

    const TestMachine::Result run = machine->run(cli(port,
                                                     QStringLiteral("commission --port %1 --first 05 --last 06 "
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
    const auto machine = boot(sim.device(), {});
    QVERIFY(machine);

    QCOMPARE(machine
                 ->run(cli(Adapter,
                     "commission --port COM1 --first 01 --line 9600,n,8,1 --baud 9600 "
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
        read = machine->run(cli(Adapter, QStringLiteral("read --port COM1")));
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
    const auto machine = boot(sim.device(), {});
    QVERIFY(machine);

    QCOMPARE(machine
                 ->run(cli(Adapter,
                     "commission --port COM1 --first 01 --last 02 --baud 9600 "
                     "--record /tmp/record.csv --yes",
                     InBackground))
                 .status,
        0);
    QVERIFY2(recordHasRows(*machine, 3), qPrintable(what(*machine, sim)));
    const TestMachine::Result second = machine->run(cli(Adapter, QStringLiteral("read --port COM1")));
    QVERIFY2(second.output.contains(QLatin1String("in use by another program")), qPrintable(second.output));
    QCOMPARE(second.status, 3);
    const TestMachine::Result first
        = machine->run(QStringLiteral("wait $!; s=$?; cat /tmp/background.out; (exit $s)"), RunMs);
    QVERIFY2(first.output.endsWith(QLatin1String("2 confirmed, 0 mismatched, 0 skipped (the last address is given)\n")),
        qPrintable(first.output));
}

QTEST_GUILESS_MAIN(TestVm)
#include "tst_vm.moc"

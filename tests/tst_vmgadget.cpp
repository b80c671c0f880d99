#include "GuestWindow.h"
#include "TestMachine.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The adapter families beside QEMU's FTDI, each on its own kernel driver in the test
// machine: a USB gadget on dummy_hcd (scripts/vm-gadget.sh) that the machine's USB host
// side finds plugged in. CDC ACM (cdc_acm, /dev/ttyACM0) is the kernel's own ACM
// function, the device played on its gadget side (/dev/ttyGS0); a CH340 (ch341), CP2102
// (cp210x) and PL2303TA (pl2303) are played by vm_usbchip on FunctionFS, their control
// requests answered as the chip does and their bytes put out on a pseudo-terminal at
// the speed the driver set, where the device is played. The device, sim7316, runs in
// the guest. Each test function boots one machine; each row makes its adapter and
// takes it away again. A pull is the gadget unbound from its controller: to the
// driver, the adapter leaves the bus.
//
// ACM has no line speed on the wire here: the line coding the host sends stops in the
// gadget's ACM function and never reaches /dev/ttyGS0, so the device hears every speed.
// For ACM the rows that ask the old speed to hear nothing after a set are left out.
class TestVmGadget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cliOnEachAdapter_data();
    void cliOnEachAdapter();
    void commissionAdapterPulled_data();
    void commissionAdapterPulled();
    void secondProgramRefusedInUse_data();
    void secondProgramRefusedInUse();
    void windowAdapterPulled_data();
    void windowAdapterPulled();
    void setThenClose_data();
    void setThenClose();

private:
    // The device played and the adapter made for the row (its node in m_node).
    bool plugIn(const QStringList &simArguments);
    // The adapter plugged in again after a pull.
    bool plugInAgain();
    bool startDevice();
    // The device's log so far.
    QString deviceLog();
    bool waitForDeviceLog(const QString &text, int timeoutMs = 10'000);
    // Until the commission run in the background has written `lines` lines of its
    // record; false, with what the run and the device said in m_error, at RunMs.
    bool waitForRecordLines(int lines);

    std::unique_ptr<TestMachine> m_machine;
    QByteArray m_machineFor;
    QString m_node;
    QString m_driver;
    bool m_acm = false;
    QString m_tty;
    QStringList m_simArguments;
    QString m_error;
    QString m_windowPid;
};

namespace {
constexpr int RunMs = 120'000;
// The Read the adapter is pulled in waits this long: the pull, a few guest commands away,
// lands inside it on a loaded machine too.
constexpr int PulledReadMs = 5000;
const QString Cli = QStringLiteral(CLI_PATH);
const QString Sim = QStringLiteral(SIM7316_PATH);
const QString UsbChip = QStringLiteral(USBCHIP_PATH);
const QString Header = QStringLiteral("time,port,had address,had line,got address,got line,result\r\n");

QString cli(const QString &arguments)
{
    return QStringLiteral("as-user %1 %2 2>&1").arg(Cli, arguments);
}
const QString InBackground = QStringLiteral(">/tmp/background.out 2>&1 &");

QString masked(const QString &record)
{
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|\\+00:00),"), QRegularExpression::MultilineOption);
    return QString(record).replace(time, QStringLiteral("TIME,"));
}

QString setRows(const QString &asked)
{
    return QStringLiteral("TIME,COM1,01,\"9600,n,8,1\",%1,set sent\r\nTIME,COM1,01,\"9600,n,8,1\",%1,confirmed\r\n")
        .arg(asked);
}

qint64 guestNowMs(TestMachine &machine)
{
    return qint64(machine.run(QStringLiteral("cut -d' ' -f1 /proc/uptime")).output.trimmed().toDouble() * 1000);
}

qint64 numberAfter(const QString &output, const QString &word)
{
    const qsizetype at = output.lastIndexOf(QLatin1Char('\n') + word + QLatin1Char(' '));
    return at < 0 && !output.startsWith(word + QLatin1Char(' '))
        ? -1
        : output.mid(at + 1).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('\n'), 0, 0).toLongLong();
}

// The rows: each adapter family, by the gadget that plays it and the driver that must
// take it.
void adapterRows()
{
    QTest::addColumn<QString>("gadget");
    QTest::addColumn<QString>("driver");
    // What `ports` says of it, from sysfs (no udev in the machine): the gadget's strings
    // where it has them (scripts/vm-gadget.sh), its USB ids and its driver.
    QTest::addColumn<QString>("presence");
    QTest::newRow("cdc_acm") << QStringLiteral("acm") << QStringLiteral("cdc_acm")
                             << QStringLiteral("present (USB Single Serial, wch.cn, 1a86:55d3, driver cdc_acm)");
    QTest::newRow("ch341") << QStringLiteral("chip ch341") << QStringLiteral("ch341")
                           << QStringLiteral("present (USB Serial, 1a86:7523, driver ch341)");
    QTest::newRow("cp210x") << QStringLiteral("chip cp210x") << QStringLiteral("cp210x")
                            << QStringLiteral("present (CP2102 USB to UART Bridge Controller, Silicon Labs, 10c4:ea60, "
                                              "driver cp210x)");
    QTest::newRow("pl2303")
        << QStringLiteral("chip pl2303") << QStringLiteral("pl2303")
        << QStringLiteral("present (USB-Serial Controller, Prolific Technology Inc., 067b:2303, driver pl2303)");
}
}

void TestVmGadget::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PARAM7316_VM_IMAGE"))
        QSKIP("no test machine (PARAM7316_VM_IMAGE is not set): ./test.sh --vm makes one and runs these tests");
}

// One machine for all rows of a test function, with neither QEMU's FTDI nor a UART: the
// gadget is the machine's one adapter.
void TestVmGadget::init()
{
    const QByteArray function = QTest::currentTestFunction();
    if (m_machine && m_machineFor == function)
        return;
    m_machine = std::make_unique<TestMachine>(TestMachine::Devices());
    m_machineFor = function;
    if (!m_machine->start()) {
        const QString why = m_machine->error();
        m_machine.reset();
        QFAIL(qPrintable(why));
    }
}

void TestVmGadget::cleanup()
{
    // A row that failed may have left anything behind: the next one boots anew.
    if (QTest::currentTestFailed())
        m_machine.reset();
    if (!m_machine)
        return;
    // The window and the device go first: a gadget whose tty is held open does not go.
    if (!m_windowPid.isEmpty()) {
        const QString quit
            = QStringLiteral("echo quit >&3; for i in $(seq 50); do kill -0 %1 2>/dev/null || break; sleep 0.1; done");
        m_machine->run(quit.arg(m_windowPid));
        m_windowPid.clear();
    }
    const TestMachine::Result gone = m_machine->run(QStringLiteral(
        "[ ! -e /tmp/sim.pid ] || { kill $(cat /tmp/sim.pid); while kill -0 $(cat /tmp/sim.pid) 2>/dev/null; do "
        "sleep 0.05; done; rm /tmp/sim.pid; }; exec 3>&-; fresh && gadget remove"));
    if (gone.status != 0) {
        // What is left of this machine is of no use to the next row.
        qWarning("the gadget did not go: %s", qPrintable(gone.output));
        m_machine.reset();
    }
    m_node.clear();
}

// The device on the gadget's side of ACM, which is there once the gadget is; or on a
// pseudo-terminal, which the chip's program then opens. Its device path in m_tty.
bool TestVmGadget::startDevice()
{
    const QString start = QStringLiteral("chroot /host %1 %2 %3 >/tmp/sim.log 2>&1 & echo $! >/tmp/sim.pid; "
                                         "for i in $(seq 100); do grep -q '^device: ' /tmp/sim.log && break; "
                                         "sleep 0.05; done; sed -n 's/^device: //p' /tmp/sim.log");
    const QString port = m_acm ? QStringLiteral("--port /dev/ttyGS0") : QString();
    const QString tty = m_machine->run(start.arg(Sim, port, m_simArguments.join(QLatin1Char(' ')))).output.trimmed();
    if (m_acm ? tty != QLatin1String("/dev/ttyGS0") : !tty.startsWith(QLatin1String("/dev/pts/"))) {
        qWarning("the device did not start: %s", qPrintable(deviceLog()));
        return false;
    }
    m_tty = tty;
    return true;
}

bool TestVmGadget::plugIn(const QStringList &simArguments)
{
    QFETCH(QString, gadget);
    QFETCH(QString, driver);
    m_acm = gadget == QLatin1String("acm");
    m_simArguments = simArguments;
    if (!m_acm && !startDevice())
        return false;
    const TestMachine::Result made = m_machine->run(
        m_acm ? QStringLiteral("gadget acm") : QStringLiteral("gadget %1 %2 %3").arg(gadget, UsbChip, m_tty));
    const QStringList said = made.output.trimmed().split(QLatin1Char(' '));
    if (made.status != 0 || said.size() != 2) {
        qWarning("the adapter did not come: %s", qPrintable(made.output));
        return false;
    }
    m_node = said.at(0);
    m_driver = said.at(1);
    if (m_acm && !startDevice())
        return false;
    qInfo("adapter %s on driver %s", qPrintable(m_node), qPrintable(m_driver));
    if (m_driver != driver) {
        qWarning("%s is on %s, not %s", qPrintable(m_node), qPrintable(m_driver), qPrintable(driver));
        return false;
    }
    return true;
}

// The same node again, group dialout (mdev, as udev would). The ACM function hangs up
// its gadget side when the host goes, so there the device opens it anew, as a device
// would be powered up again; behind a chip the device stays as it was.
bool TestVmGadget::plugInAgain()
{
    const TestMachine::Result plugged = m_machine->run(QStringLiteral("gadget plug"));
    if (plugged.status != 0 || plugged.output != QStringLiteral("%1 %2\n").arg(m_node, m_driver)) {
        qWarning("the adapter did not come back: %s", qPrintable(plugged.output));
        return false;
    }
    if (!m_acm)
        return true;
    m_machine->run(QStringLiteral("kill $(cat /tmp/sim.pid); while kill -0 $(cat /tmp/sim.pid) 2>/dev/null; do "
                                  "sleep 0.05; done"));
    return startDevice();
}

QString TestVmGadget::deviceLog()
{
    return m_machine->run(QStringLiteral("cat /tmp/sim.log; cat /tmp/chip.log 2>/dev/null")).output;
}

bool TestVmGadget::waitForRecordLines(int lines)
{
    const QDeadlineTimer deadline(RunMs);
    while (m_machine->run(QStringLiteral("wc -l </host/tmp/record.csv")).output.trimmed() != QString::number(lines)) {
        if (deadline.hasExpired()) {
            m_error = m_machine->run(QStringLiteral("cat /tmp/background.out")).output + deviceLog();
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

bool TestVmGadget::waitForDeviceLog(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deviceLog().contains(text)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

void TestVmGadget::cliOnEachAdapter_data()
{
    adapterRows();
}

// The adapter is COM1 (the one adapter of a machine without UART), reads, sets the
// address and speed, confirmed at the new speed, and reads at the new speed; on the
// chips the old speed then hears nothing. Then sim7316 --port on the adapter, pulled.
void TestVmGadget::cliOnEachAdapter()
{
    QFETCH(QString, gadget);
    QFETCH(QString, presence);
    QVERIFY(m_machine);
    QVERIFY(plugIn({"--addr", "17", "--baud", "2400"}));

    TestMachine::Result run = m_machine->run(cli(QStringLiteral("ports")));
    QVERIFY2(run.output.contains(QStringLiteral("\n  COM1 -> %1: %2\n").arg(m_node, presence)), qPrintable(run.output));
    QCOMPARE(run.status, 0);

    run = m_machine->run(cli(QStringLiteral("read --port COM1 --line 2400,n,8,1")));
    QCOMPARE(run.output, QStringLiteral("address 17, 2400,n,8,1\n"));
    QCOMPARE(run.status, 0);
    run = m_machine->run(cli(QStringLiteral("set --port COM1 --line 2400,n,8,1 --addr 05 --baud 115200")));
    QCOMPARE(run.output, QStringLiteral("address 05, 115200,n,8,1 (confirmed)\n"));
    QCOMPARE(run.status, 0);
    run = m_machine->run(cli(QStringLiteral("read --port COM1 --line 115200,n,8,1")));
    QCOMPARE(run.output, QStringLiteral("address 05, 115200,n,8,1\n"));
    QCOMPARE(run.status, 0);
    if (gadget != QLatin1String("acm")) {
        run = m_machine->run(cli(QStringLiteral("read --port COM1 --line 2400,n,8,1")));
        QVERIFY2(run.output == QStringLiteral("no reply\n"), qPrintable(run.output + deviceLog()));
        QCOMPARE(run.status, 1);
    }

    // The simulator itself on the adapter, pulled: it says the port is gone and ends
    // with status 3 within a second, instead of polling the hung-up terminal on.
    QCOMPARE(
        m_machine->run(QStringLiteral("chroot /host %1 --port %2 >/tmp/onadapter.log 2>&1 &").arg(Sim, m_node)).status,
        0);
    QVERIFY2(m_machine
                 ->run(QStringLiteral("(for i in $(seq 100); do grep -q '^device: ' /tmp/onadapter.log && exit 0; "
                                      "sleep 0.05; done; exit 1)"))
                 .status
            == 0,
        qPrintable(m_machine->run(QStringLiteral("cat /tmp/onadapter.log")).output));
    const TestMachine::Result ended
        = m_machine->run(QStringLiteral("t0=$(cut -d' ' -f1 /proc/uptime); gadget pull >/dev/null; wait $!; s=$?; "
                                        "t1=$(cut -d' ' -f1 /proc/uptime); echo $s $t0 $t1"));
    const QStringList times = ended.output.trimmed().split(QLatin1Char(' '));
    const QString said = m_machine->run(QStringLiteral("cat /tmp/onadapter.log")).output;
    QVERIFY2(times.size() == 3 && times.at(0) == QLatin1String("3"), qPrintable(ended.output + said));
    const qint64 ms = qint64((times.at(2).toDouble() - times.at(1).toDouble()) * 1000);
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("sim7316 ended %1 ms after the pull").arg(ms)));
    QVERIFY2(said.contains(QStringLiteral("sim7316: %1: the port is gone").arg(m_node)), qPrintable(said));
}

void TestVmGadget::commissionAdapterPulled_data()
{
    adapterRows();
}

// The adapter pulled in the middle of a commission run: exit 3 within a second, one
// lost-port message, the rows written stand; plugged in again, the next device answers.
void TestVmGadget::commissionAdapterPulled()
{
    QVERIFY(m_machine);
    QVERIFY(plugIn({"--devices", "3"}));
    const QString commission = QStringLiteral(
        "as-user %1 commission --port COM1 --first 01 --line 9600,n,8,1 --baud 9600 --record /tmp/record.csv --yes %2");
    QCOMPARE(m_machine->run(commission.arg(Cli, InBackground)).status, 0);
    QVERIFY2(waitForRecordLines(3), qPrintable(m_error));
    // The pull and the program's end, both on the guest's clock.
    const TestMachine::Result ended
        = m_machine->run(QStringLiteral("t0=$(cut -d' ' -f1 /proc/uptime); gadget pull >/dev/null; wait $!; s=$?; "
                                        "t1=$(cut -d' ' -f1 /proc/uptime); echo $s $t0 $t1"));
    const QStringList times = ended.output.trimmed().split(QLatin1Char(' '));
    QCOMPARE(times.size(), 3);
    QCOMPARE(times.at(0), QStringLiteral("3"));
    const qint64 ms = qint64((times.at(2).toDouble() - times.at(1).toDouble()) * 1000);
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("the CLI ended %1 ms after the pull").arg(ms)));
    const QString out = m_machine->run(QStringLiteral("cat /tmp/background.out")).output;
    const QString lost = QStringLiteral("serial port COM1 (%1) was lost and has been closed; check the connection\n");
    QVERIFY2(out.count(lost.arg(m_node)) == 1, qPrintable(out));
    QVERIFY2(out.endsWith(QLatin1String("1 confirmed, 0 mismatched, 0 skipped (the port was lost); next address 02\n")),
        qPrintable(out));
    QCOMPARE(masked(m_machine->run(QStringLiteral("cat /host/tmp/record.csv")).output),
        Header + setRows("01,\"9600,n,8,1\""));

    // Plugged in again, the next device answers; it comes on the line up to a second
    // after the last one left.
    QVERIFY(plugInAgain());
    TestMachine::Result read;
    const QDeadlineTimer deadline(10'000);
    do
        read = m_machine->run(cli(QStringLiteral("read --port COM1")));
    while (read.status == 1 && !deadline.hasExpired());
    QVERIFY2(read.output == QStringLiteral("address 01, 9600,n,8,1\n"), qPrintable(read.output + deviceLog()));
    QCOMPARE(read.status, 0);
}

void TestVmGadget::secondProgramRefusedInUse_data()
{
    adapterRows();
}

// A second program on the adapter a commission run holds is refused "in use"; the run
// goes on to its end. The second device comes 5 s after the first has left, so that
// the run still waits for it, port open, however slow the machine.
void TestVmGadget::secondProgramRefusedInUse()
{
    QVERIFY(m_machine);
    QVERIFY(plugIn({"--devices", "2", "--swap-ms", "5000"}));
    const QString commission = QStringLiteral(
        "as-user %1 commission --port COM1 --first 01 --last 02 --baud 9600 --record /tmp/record.csv --yes %2");
    QCOMPARE(m_machine->run(commission.arg(Cli, InBackground)).status, 0);
    QVERIFY2(waitForRecordLines(3), qPrintable(m_error));
    const TestMachine::Result second = m_machine->run(cli(QStringLiteral("read --port COM1")));
    QVERIFY2(second.output.contains(QLatin1String("in use by another program")), qPrintable(second.output));
    QCOMPARE(second.status, 3);
    const TestMachine::Result first
        = m_machine->run(QStringLiteral("wait $!; s=$?; cat /tmp/background.out; (exit $s)"), RunMs);
    QVERIFY2(first.output.endsWith(QLatin1String("2 confirmed, 0 mismatched, 0 skipped (the last address is given)\n")),
        qPrintable(first.output + deviceLog()));
    QCOMPARE(first.status, 0);
}

void TestVmGadget::windowAdapterPulled_data()
{
    QTest::addColumn<QString>("gadget");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("duringRead");
    const struct
    {
        const char *name;
        const char *gadget;
    } families[] = {{"cdc_acm", "acm"}, {"ch341", "chip ch341"}, {"cp210x", "chip cp210x"}, {"pl2303", "chip pl2303"}};
    for (const auto &family : families) {
        QTest::addRow("%s, port open and idle", family.name)
            << QString::fromLatin1(family.gadget) << QString::fromLatin1(family.name) << false;
        QTest::addRow("%s, during the read's wait", family.name)
            << QString::fromLatin1(family.gadget) << QString::fromLatin1(family.name) << true;
    }
}

// The adapter pulled under the window's open port: one message within a second, the
// port shown closed, no spinning; plugged in again, the port opens and reads without a
// restart.
void TestVmGadget::windowAdapterPulled()
{
    QFETCH(bool, duringRead);
    QVERIFY(m_machine);
    QVERIFY(plugIn({"--addr", "17"}));
    GuestWindow window(*m_machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    m_windowPid = m_machine->run(QStringLiteral("echo $!")).output.trimmed();
    window.command(QStringLiteral("line 9600,n,8,1"));
    window.command(QStringLiteral("open"));
    const QString open = QStringLiteral("state open [%1]\ndone state\n").arg(m_node);
    QCOMPARE(window.command(QStringLiteral("state")), open);
    QVERIFY(window.command(QStringLiteral("read")).contains(QLatin1String("[17 33] [17] [9600,n,8,1]")));

    qint64 pulledAt = guestNowMs(*m_machine);
    if (duringRead) {
        // A long wait, so that the pull falls inside it whatever the machine's load (its
        // end is checked below).
        window.send(QStringLiteral("read %1").arg(PulledReadMs));
        const QString reading = window.waitFor(QStringLiteral("reading"));
        QVERIFY2(reading.startsWith(QLatin1String("reading")), qPrintable(reading));
        pulledAt = guestNowMs(*m_machine);
    }
    QCOMPARE(m_machine->run(QStringLiteral("gadget pull")).status, 0);
    const QString message = window.waitFor(QStringLiteral("message"));
    const qint64 shownAt = numberAfter(message, QStringLiteral("message"));
    const QString lost
        = QStringLiteral("串口 COM1（%1） 已断开，已将其关闭。|请检查连接后重新打开串口。\n").arg(m_node);
    QVERIFY2(message.endsWith(lost), qPrintable(message));
    QVERIFY2(
        shownAt - pulledAt < 1000, qPrintable(QStringLiteral("shown %1 ms after the pull").arg(shownAt - pulledAt)));
    if (duringRead) {
        // The message came while the Read waited, not after it.
        QVERIFY2(!message.contains(QLatin1String("done read")),
            qPrintable(QStringLiteral("the Read was over before the pull:\n") + message));
        QVERIFY(window.waitFor(QStringLiteral("done read")).contains(QLatin1String("read ")));
    }
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state closed []\ndone state\n"));
    const qint64 cpu = numberAfter(window.command(QStringLiteral("cpu 2000")), QStringLiteral("cpu"));
    QVERIFY2(cpu >= 0 && cpu < 200, qPrintable(QStringLiteral("%1 ms of CPU in 2 s").arg(cpu)));

    QVERIFY(plugInAgain());
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")), open);
    const QString read = window.command(QStringLiteral("read"));
    QVERIFY2(read.contains(QLatin1String("[17 33] [17] [9600,n,8,1]")), qPrintable(read + deviceLog()));
    const QString all = window.output();
    QVERIFY2(all.count(QLatin1String("message ")) == 1, qPrintable(all));
}

void TestVmGadget::setThenClose_data()
{
    adapterRows();
}

// Set pressed and the port closed at once, at 2400 (the frame takes 58 ms on the wire,
// which the chips play): all 14 bytes of the set frame reach the device.
void TestVmGadget::setThenClose()
{
    QVERIFY(m_machine);
    QVERIFY(plugIn({"--baud", "2400"}));
    GuestWindow window(*m_machine);
    QVERIFY2(window.start(), qPrintable(window.output()));
    m_windowPid = m_machine->run(QStringLiteral("echo $!")).output.trimmed();
    window.command(QStringLiteral("port COM1"));
    window.command(QStringLiteral("line 2400,n,8,1"));
    window.command(QStringLiteral("open"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state open [%1]\ndone state\n").arg(m_node));
    window.command(QStringLiteral("setclose 05 2400,n,8,1"));
    QCOMPARE(window.command(QStringLiteral("state")), QStringLiteral("state closed []\ndone state\n"));
    // The set frame for address 05 at 2400, all 14 bytes, heard at 2400.
    QVERIFY2(waitForDeviceLog(QStringLiteral("in [3E 46 46 54 4F 30 35 31 30 33 30 31 29 3C] set address 05")),
        qPrintable(deviceLog()));
}

QTEST_GUILESS_MAIN(TestVmGadget)
#include "tst_vmgadget.moc"

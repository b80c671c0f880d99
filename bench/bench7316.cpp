// Measures the tool against references in the same run and prints one table: the CPU
// cost of a Read's wait, reception latency, Read turnaround, memory over many Reads,
// start-up and memory against the floors and the peers, and the CLI.
#include "CliBench.h"
#include "Form1.h"
#include "ProcFs.h"
#include "ProcessClock.h"
#include "PtyDevice.h"
#include "SerialControl.h"
#include "SimProcess.h"
#include "StartBench.h"
#include "Table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
// The figures are taken with no message box in the way.
void ignoreMessage(const QString &) { }

Table table;

void waitCost(Form1 &form)
{
    const double ourStart = ProcessClock::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    form.WaitMs(Form1::ReadWaitMs);
    const double ourCpu = ProcessClock::cpuSeconds() - ourStart;
    const double ourWall = double(clock.elapsed()) / 1000;

    // The naive port: handle what is pending, look at the clock, again.
    const double naiveStart = ProcessClock::cpuSeconds();
    clock.restart();
    while (clock.elapsed() <= Form1::ReadWaitMs)
        QCoreApplication::processEvents();
    const double naiveCpu = ProcessClock::cpuSeconds() - naiveStart;

    const double share = ourCpu / ourWall;
    const double ratio = ourCpu / naiveCpu;
    table.add({QStringLiteral("CPU of a Read's 1000 ms wait"),
        QStringLiteral("%1 ms CPU (%2 % of wall)").arg(ourCpu * 1000, 0, 'f', 2).arg(share * 100, 0, 'f', 3),
        QStringLiteral("%1 ms CPU, processEvents loop").arg(naiveCpu * 1000, 0, 'f', 1),
        QStringLiteral("<= 0.5 % of wall; ratio <= 0.005 (is %1)").arg(ratio, 0, 'f', 5),
        share <= 0.005 && ratio <= 0.005});
}

const QByteArray Reply = QByteArray::fromHex("17 33");

// Milliseconds from the device's write of one reply until `arrived`, connected to the
// loop by `arm`, quits it.
double timeReply(PtyDevice &device, const std::function<QMetaObject::Connection(QEventLoop &)> &arm)
{
    QEventLoop loop;
    const QMetaObject::Connection arrived = arm(loop);
    QElapsedTimer clock;
    clock.start();
    device.write(Reply);
    loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(arrived);
    return elapsed;
}

// Until the reply stands in the box, with the box idle when it comes (its repaint of
// the last one done).
double boxLatency(QLineEdit *box, PtyDevice &device)
{
    box->clear();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return timeReply(device, [&](QEventLoop &loop) {
        return QObject::connect(box, &QLineEdit::textChanged, &loop, [&](const QString &text) {
            if (text.size() >= Reply.size())
                loop.quit();
        });
    });
}

// The window's return-data box against the least a program that shows the bytes must
// do: a bare QSerialPort loop that puts them into one shown QLineEdit. Taken in turns.
void latency(Form1 &form, PtyDevice &device)
{
    constexpr int Replies = 1000;
    PtyDevice floorDevice;
    QSerialPort port(floorDevice.slavePath());
    port.open(QIODevice::ReadWrite);
    QLineEdit box;
    box.resize(form.Text1->size());
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        std::printf("the floor's box was not exposed\n");
    QObject::connect(
        &port, &QSerialPort::readyRead, &box, [&] { box.setText(box.text() + QString::fromLatin1(port.readAll())); });

    QList<double> ours, floor;
    for (int i = 0; i < Replies; ++i) {
        ours << boxLatency(form.Text1, device);
        floor << boxLatency(&box, floorDevice);
    }
    const double median = Table::median(ours);
    const double p99 = Table::percentile(ours, 0.99);
    const double floorMedian = Table::median(floor);
    const double floorP99 = Table::percentile(floor, 0.99);
    table.add({QStringLiteral("reception latency, %1 replies").arg(Replies),
        QStringLiteral("median %1, p99 %2").arg(Table::ms(median), Table::ms(p99)),
        QStringLiteral("bare QSerialPort loop into one shown QLineEdit: median %1, p99 %2")
            .arg(Table::ms(floorMedian), Table::ms(floorP99)),
        QStringLiteral("median <= 0.25 ms and <= 1.2x (is %1), p99 <= 2x (is %2)")
            .arg(Table::ratio(median / floorMedian), Table::ratio(p99 / floorP99)),
        median <= 0.25 && median <= 1.2 * floorMedian && p99 <= 2 * floorP99});
}

void turnaround()
{
    SimProcess sim;
    qputenv("PARAM7316_COM2", sim.device().toLocal8Bit());
    auto *port = new SerialControl;
    port->setCommPort(2);
    Form1 form(port);
    form.setMessageBox(ignoreMessage);
    form.show();
    form.Command1->click();
    QList<double> samples;
    bool decoded = true;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.Command4->click();
        samples << double(clock.nsecsElapsed()) / 1e6;
        decoded = decoded && form.Text2->text() == QStringLiteral("1");
    }
    const double median = Table::median(samples);
    table.add({QStringLiteral("Read turnaround against sim7316, 20 presses"),
        QStringLiteral("median %1%2").arg(Table::ms(median), decoded ? QString() : QStringLiteral(" (NOT DECODED)")),
        QStringLiteral("the 1000 ms the wait must last"), QStringLiteral("median <= 1005 ms"),
        decoded && median <= 1005});
}

void memoryOverReads(Form1 &form, long rssAtStart)
{
    SimProcess sim;
    qputenv("PARAM7316_COM3", sim.device().toLocal8Bit());
    form.Command1->click();
    form.MSComm1->setCommPort(3);
    form.Command1->click();
    form.Command4->click();
    const long before = ProcFs::statusKiB(QCoreApplication::applicationPid(), "VmRSS:");
    for (int i = 1; i < 100; ++i)
        form.Command4->click();
    const long after = ProcFs::statusKiB(QCoreApplication::applicationPid(), "VmRSS:");
    table.add({QStringLiteral("RSS over 100 Reads (this process)"),
        QStringLiteral("%1 KiB after the first, %2 KiB after the 100th").arg(before).arg(after),
        QStringLiteral("%1 KiB before any Read").arg(rssAtStart), QStringLiteral("no growth (<= 64 KiB)"),
        after - before <= 64});
}

// The figures measured inside this process, with the window up.
void inProcess()
{
    PtyDevice device;
    qputenv("PARAM7316_COM1", device.slavePath().toLocal8Bit());
    Form1 form(new SerialControl);
    form.setMessageBox(ignoreMessage);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::printf("the window was not exposed\n");
    const long rssAtStart = ProcFs::statusKiB(QCoreApplication::applicationPid(), "VmRSS:");

    waitCost(form);
    form.Command1->click();
    latency(form, device);
    turnaround();
    memoryOverReads(form, rssAtStart);
}
}

// With no argument every group runs; "window", "start" or "cli" run only those named.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::printf("param7316 benchmark on %d CPUs, Qt %s, platform %s\n", QThread::idealThreadCount(), qVersion(),
        qPrintable(QGuiApplication::platformName()));
    const QStringList groups = QCoreApplication::arguments().mid(1);
    const auto runs = [&](const char *group) { return groups.isEmpty() || groups.contains(QLatin1String(group)); };
    if (runs("window"))
        inProcess();
    if (runs("start"))
        StartBench().run(table, 30);
    if (runs("cli")) {
        for (const int baud : {9600, 115200})
            CliBench::read(table, baud, 20);
        CliBench::scan(table, 115200, 3);
    }

    table.print();
    return table.allMet() ? 0 : 1;
}

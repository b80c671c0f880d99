// Measures the tool against references in the same run and prints one table:
// the CPU cost of a Read's wait, reception latency, Read turnaround, start-up and memory.
#include "Form1.h"
#include "ProcessClock.h"
#include "PtyDevice.h"
#include "SerialComm.h"
#include "SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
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

struct Row
{
    QString figure;
    QString ours;
    QString reference;
    QString target;
    bool met;
};
QList<Row> rows;

long statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size()))));
}

QString ms(double value)
{
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 3 : 1);
}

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
    rows << Row{QStringLiteral("CPU of a Read's 1000 ms wait"),
        QStringLiteral("%1 ms CPU (%2 % of wall)").arg(ourCpu * 1000, 0, 'f', 2).arg(share * 100, 0, 'f', 3),
        QStringLiteral("%1 ms CPU, processEvents loop").arg(naiveCpu * 1000, 0, 'f', 1),
        QStringLiteral("<= 0.5 % of wall; ratio <= 0.005 (is %1)").arg(ratio, 0, 'f', 5),
        share <= 0.005 && ratio <= 0.005};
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

// Until the reply stands in the return-data box, with the window idle when it comes
// (its repaint of the last one done).
QList<double> windowLatencies(Form1 &form, PtyDevice &device, int count)
{
    QList<double> samples;
    for (int i = 0; i < count; ++i) {
        form.Text1->clear();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        samples << timeReply(device, [&](QEventLoop &loop) {
            return QObject::connect(form.Text1, &QLineEdit::textChanged, &loop, [&](const QString &text) {
                if (text.size() >= Reply.size())
                    loop.quit();
            });
        });
    }
    return samples;
}

QList<double> bareLatencies(int count)
{
    PtyDevice device;
    QSerialPort port(device.slavePath());
    port.open(QIODevice::ReadWrite);
    QList<double> samples;
    for (int i = 0; i < count; ++i) {
        QByteArray got;
        samples << timeReply(device, [&](QEventLoop &loop) {
            return QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
                got += port.readAll();
                if (got.size() >= Reply.size())
                    loop.quit();
            });
        });
    }
    return samples;
}

void latency(Form1 &form, PtyDevice &device)
{
    constexpr int Replies = 1000;
    const QList<double> ours = windowLatencies(form, device, Replies);
    const QList<double> floor = bareLatencies(Replies);
    const double median = percentile(ours, 0.5);
    const double p99 = percentile(ours, 0.99);
    const double floorMedian = percentile(floor, 0.5);
    rows << Row{QStringLiteral("reception latency, %1 replies").arg(Replies),
        QStringLiteral("median %1, p99 %2 (%3x floor)").arg(ms(median), ms(p99)).arg(median / floorMedian, 0, 'f', 1),
        QStringLiteral("bare readyRead: median %1, p99 %2").arg(ms(floorMedian), ms(percentile(floor, 0.99))),
        QStringLiteral("median <= 0.25 ms, p99 <= 2 ms, median <= 2x floor"),
        median <= 0.25 && p99 <= 2 && median <= 2 * floorMedian};
}

void turnaround()
{
    SimProcess sim;
    qputenv("PARAM7316_COM2", sim.device().toLocal8Bit());
    auto *port = new SerialComm;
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
    const double median = percentile(samples, 0.5);
    rows << Row{QStringLiteral("Read turnaround against sim7316, 20 presses"),
        QStringLiteral("median %1%2").arg(ms(median), decoded ? QString() : QStringLiteral(" (NOT DECODED)")),
        QStringLiteral("the 1000 ms the wait must last"), QStringLiteral("median <= 1005 ms"),
        decoded && median <= 1005};
}

struct Start
{
    double ms = 0;
    long rssKiB = 0;
};

// Process start to the window's first expose, and the peak RSS at that moment.
Start startOnce(const QString &program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARAM7316_REPORT_EXPOSED"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Start start;
    while (process.waitForReadyRead(10'000)) {
        if (process.readAllStandardOutput().contains("exposed")) {
            start.ms = double(clock.nsecsElapsed()) / 1e6;
            start.rssKiB = statusKiB(process.processId(), "VmHWM:");
            break;
        }
    }
    process.kill();
    process.waitForFinished();
    return start;
}

void startupAndMemory(Form1 &form, long ourRssAfterFirstRead)
{
    QList<double> ours, bare;
    QList<double> ourRss, bareRss;
    for (int i = 0; i < 10; ++i) {
        const Start o = startOnce(QStringLiteral(PARAM7316_PATH));
        const Start b = startOnce(QStringLiteral(BARE_WINDOW_PATH));
        ours << o.ms;
        bare << b.ms;
        ourRss << double(o.rssKiB);
        bareRss << double(b.rssKiB);
    }
    const double ratio = percentile(ours, 0.5) / percentile(bare, 0.5);
    rows << Row{QStringLiteral("start-up to first expose, 10 starts"),
        QStringLiteral("median %1").arg(ms(percentile(ours, 0.5))),
        QStringLiteral("bare window: median %1").arg(ms(percentile(bare, 0.5))),
        QStringLiteral("ratio <= 1.2 (is %1)").arg(ratio, 0, 'f', 3), ratio <= 1.2};

    const double rssRatio = percentile(ourRss, 0.5) / percentile(bareRss, 0.5);
    rows << Row{QStringLiteral("peak RSS at start"), QStringLiteral("%1 KiB").arg(percentile(ourRss, 0.5)),
        QStringLiteral("bare window: %1 KiB").arg(percentile(bareRss, 0.5)),
        QStringLiteral("ratio <= 1.2 (is %1)").arg(rssRatio, 0, 'f', 3), rssRatio <= 1.2};

    SimProcess sim;
    qputenv("PARAM7316_COM3", sim.device().toLocal8Bit());
    form.Command1->click();
    form.MSComm1->setCommPort(3);
    form.Command1->click();
    form.Command4->click();
    const long before = statusKiB(QCoreApplication::applicationPid(), "VmRSS:");
    for (int i = 1; i < 100; ++i)
        form.Command4->click();
    const long after = statusKiB(QCoreApplication::applicationPid(), "VmRSS:");
    rows << Row{QStringLiteral("RSS over 100 Reads (this process)"),
        QStringLiteral("%1 KiB after the first, %2 KiB after the 100th").arg(before).arg(after),
        QStringLiteral("%1 KiB before any Read").arg(ourRssAfterFirstRead), QStringLiteral("no growth (<= 64 KiB)"),
        after - before <= 64};
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::printf("param7316 benchmark on %d CPUs, Qt %s, platform %s\n", QThread::idealThreadCount(), qVersion(),
        qPrintable(QGuiApplication::platformName()));
    PtyDevice device;
    qputenv("PARAM7316_COM1", device.slavePath().toLocal8Bit());
    Form1 form(new SerialComm);
    form.setMessageBox(ignoreMessage);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::printf("the window was not exposed\n");
    const long rssAtStart = statusKiB(QCoreApplication::applicationPid(), "VmRSS:");

    waitCost(form);
    form.Command1->click();
    latency(form, device);
    turnaround();
    startupAndMemory(form, rssAtStart);

    std::printf("\n| figure | ours | reference | target | met |\n|---|---|---|---|---|\n");
    bool all = true;
    for (const Row &row : std::as_const(rows)) {
        std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.ours),
            qPrintable(row.reference), qPrintable(row.target), row.met ? "yes" : "NO");
        all = all && row.met;
    }
    return all ? 0 : 1;
}

/*
 * Times param7316-cli as a whole process against a simulated device and adds the results to a
 * Table. For a read, each round also times the two floors that can be measured, a bare process and
 * the simulator's answer, while the wire time is calculated; the CLI's median is then held against
 * the sum of the three. A scan is only reported, without a target. Runs go one after another,
 * because the CLI and the direct measurement use the same simulated line.
 */
#include "CliBench.h"

#include "Frame.h"
#include "PtyDevice.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSerialPort>
#include <QTimer>

namespace {
// Limit for one whole child process; the next one limits a single reply.
constexpr int ProcessLimitMs = 10'000;
constexpr int AnswerLimitMs = 1000;
// The read frame and the two-byte reply, at ten bits a character (8N1).
constexpr int WireBytes = 9;
// At 9600 baud, 9 characters of 10 bits take 9 * 10 * 1000 / 9600 = 9.375 ms.
constexpr int BitsPerCharacter = 10;
constexpr int ReplyLength = 2;

struct Run
{
    double ms = 0;
    int exitCode = -1;
    QString output;
};

// Times a program from before its start to its exit. One that fails to start, crashes or overruns
// the limit keeps exitCode -1 and 0 ms, so callers tell a failure by the exit code, not by the
// time.
Run runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Run run;
    if (process.waitForFinished(ProcessLimitMs) && process.exitStatus() == QProcess::NormalExit) {
        run.ms = double(clock.nsecsElapsed()) / 1e6;
        run.exitCode = process.exitCode();
    } else {
        // The child must be gone before the next run opens the same line.
        process.kill();
        process.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return run;
}

// From the read frame's write to the reply's last byte, through the pty both ways.
double simAnswerMs(const QString &device, int baud)
{
    QSerialPort port(device);
    port.setBaudRate(baud);
    if (!port.open(QIODevice::ReadWrite))
        return -1;
    QEventLoop loop;
    QByteArray reply;
    QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
        // The two bytes may arrive in separate pieces, so they are gathered until the reply is
        // whole.
        reply += port.readAll();
        if (reply.size() >= ReplyLength)
            loop.quit();
    });
    // Reply and time-out both end the same loop, which is why the length is checked again
    // afterwards.
    QTimer::singleShot(AnswerLimitMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    // QSerialPort only buffers here; the bytes go out once the event loop runs.
    port.write(Frame::readFrame());
    loop.exec();
    return reply.size() >= ReplyLength ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

QString line(int baud)
{
    return QStringLiteral("%1,n,8,1").arg(baud);
}
}

void CliBench::read(Table &table, int baud, int runs)
{
    SimProcess sim({QStringLiteral("--baud"), QString::number(baud)});
    // The floor process gets a line of its own, so its frame never reaches the simulator.
    PtyDevice floorLine;
    const QStringList arguments{
        QStringLiteral("read"), QStringLiteral("--port"), sim.device(), QStringLiteral("--line"), line(baud)};
    // What the CLI prints is in the operator's language; the address and line read the same in each.
    const auto decoded
        = [&](const QString &output) { return output.contains(QLatin1String(" 01")) && output.endsWith(line(baud)); };
    QList<double> cli, floor, answer;
    QStringList wrong;
    for (int i = 0; i < runs && sim.isReady(); ++i) {
        // The three measurements take turns within a round, so that a change in the machine's load
        // falls on all of them alike.
        const Run run = runProcess(QStringLiteral(CLI_PATH), arguments);
        if (run.exitCode == 0 && decoded(run.output))
            cli << run.ms;
        else
            wrong << QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.output);
        const Run bare = runProcess(QStringLiteral(CLI_FLOOR_PATH), {floorLine.slavePath(), QString::number(baud)});
        if (bare.exitCode == 0)
            floor << bare.ms;
        // Takes the floor's frame off the line, so that frames do not pile up over the runs.
        floorLine.readAvailable();
        if (const double ms = simAnswerMs(sim.device(), baud); ms >= 0)
            answer << ms;
    }
    const double wireMs = WireBytes * BitsPerCharacter * 1000.0 / baud;
    const double sum = Table::median(floor) + wireMs + Table::median(answer);
    // The wire time keeps the sum above zero. Without one good CLI run the median is 0 and the
    // ratio would look met; complete prevents that by asking for every sample.
    const double ratio = Table::median(cli) / sum;
    const bool complete = cli.size() == runs && floor.size() == runs && answer.size() == runs;
    table.add({QStringLiteral("param7316-cli read at %1, whole process, %2 runs").arg(baud).arg(runs),
        QStringLiteral("median %1%2")
            .arg(Table::ms(Table::median(cli)),
                wrong.isEmpty() ? QString() : QStringLiteral(" (%1 wrong: %2)").arg(wrong.size()).arg(wrong.first())),
        QStringLiteral("floors: process start (cli_floor) %1 + wire time of 9 bytes %2 + sim7316's answer %3 = %4")
            .arg(Table::ms(Table::median(floor)), Table::ms(wireMs), Table::ms(Table::median(answer)), Table::ms(sum)),
        QStringLiteral("<= 1.2x the sum (is %1)").arg(Table::ratio(ratio)), complete && ratio <= 1.2});
}

void CliBench::scan(Table &table, int baud, int runs)
{
    SimProcess sim({QStringLiteral("--baud"), QString::number(baud)});
    QList<double> times;
    QString result;
    for (int i = 0; i < runs && sim.isReady(); ++i) {
        const Run run
            = runProcess(QStringLiteral(CLI_PATH), {QStringLiteral("scan"), QStringLiteral("--port"), sim.device()});
        // The row shows the last run's outcome beside the median of all runs.
        result = QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.output);
        times << run.ms;
    }
    table.add({QStringLiteral("param7316-cli scan to a device at %1, %2 runs").arg(baud).arg(runs),
        QStringLiteral("median %1 (%2)").arg(Table::ms(Table::median(times)), result),
        QStringLiteral("five speeds without an answer, then the sixth"), QStringLiteral("none"), std::nullopt});
}

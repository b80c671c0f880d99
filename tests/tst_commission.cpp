/*
 * Runs the command-line program as a child process against a simulator playing 7316 devices, and
 * checks what it prints, its exit status and the CSV record it leaves. A test starts the
 * simulator, waits until it is ready, and only then starts the CLI on the port the simulator
 * offers. Two sources are then compared: the record, with times masked and the port filled in,
 * shows what the CLI claims, and the simulator's log shows what reached the devices. Tests that
 * kill, interrupt or resume a run first wait for a known point in one of these. The temporary
 * directory holding the record is the only state kept in the test object, and it is replaced
 * before each test.
 */
#include "ProgramRun.h"
#include "SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>

// param7316-cli commission against sim7316 playing a row of devices: the loop, the
// record it writes, how it ends, and its faults.
class TestCommission : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so no
    // row sees a record left by another.
    void init();

    // Qt Test runs these slots in the order declared. A slot whose name ends in _data is not a
    // test: it fills the table from which the slot of the same name without the suffix is run,
    // once per row.
    void fiveDevicesInARow();
    void throughALineThatHearsItself_data();
    void throughALineThatHearsItself();
    void killedAfterTheThirdThenResumed();
    void setNotConfirmed_data();
    void setNotConfirmed();
    void operatorSetsThenQuits();
    void operatorSkipsThenInputEnds();
    void scriptAnswersInAdvance();
    void interruptFinishesTheSummary_data();
    void interruptFinishesTheSummary();
    void interruptAtTheQuestionSetsNothing();
    void secondInterruptEndsAtOnce();
    void garbledReplyTouchesNothing_data();
    void garbledReplyTouchesNothing();
    void deviceAlreadyInTheRecord();
    void portLostLeavesTheRecordIntact();
    void recordCheckedBeforeAnyDevice_data();
    void recordCheckedBeforeAnyDevice();
    void killedAtEachMoment_data();
    void killedAtEachMoment();
    void recordStopsBeingWritable_data();
    void recordStopsBeingWritable();
    void oneRunPerRecord();
    void tcpWithANewSpeed();
    void resumeCountsWhatIsUsed_data();
    void resumeCountsWhatIsUsed();
    void resumeAfterACutRowAtUtc();
    void lastAnswerWithoutLineEnd();

private:
    QString recordPath() const { return m_dir->filePath(QStringLiteral("record.csv")); }
    // Gives a marker text when the file cannot be opened, so that a missing record is told apart
    // from an empty one.
    QByteArray record() const;
    // The record with each row's time, which must be local time with its offset,
    // replaced by TIME.
    QByteArray maskedRecord() const;
    // Counts finished lines, the header among them: a row without its line end yet is not counted.
    // With two rows to a device, three devices done make 1 + 3 × 2 = 7.
    qsizetype lineCount() const { return record().count("\r\n"); }
    // The CLI started in English, in the local time zone below or the one given.
    static std::unique_ptr<ProgramRun> start(
        const QStringList &arguments, const char *zone = nullptr, const std::function<void()> &inChild = {});
    // A failed check in here marks the test as failed but returns only from this helper; the
    // calling test goes on.
    void writeRecord(const QByteArray &content) const;
    // The addresses the record's rows name in their got column, set sent rows included.
    QSet<QString> addressesInRecord() const;

    // Owns the directory; replacing or destroying it removes the directory with the record in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
// First line of a record. A record equal to it alone means that the run opened the file but wrote
// no row.
const QByteArray Header = "time,port,had address,had line,got address,got line,result\r\n";
// The CLI runs with the local time 5:30 east of UTC, so that the offset shows.
const char LocalZone[] = "IST-5:30";
// Upper bound for waits that span whole runs, not an expected duration. Where only an ending is
// awaited, the tests mostly allow 5000 ms.
constexpr int RunMs = 60'000;
// The line's empty time between devices (sim7316 --swap-ms), below its default second,
// with room to spare: to see a device gone, the CLI must hear silence at each speed it
// last heard it at (polls of 300 ms, 300 ms apart) before the next one comes, with the
// same factory values, about 600 ms.
const QString SwapMs = QStringLiteral("800");
}

void TestCommission::init()
{
    // The new directory is made before the assignment drops the old one, which takes its files
    // with it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QByteArray TestCommission::record() const
{
    // Opened and read afresh at each call, so a test can poll it while the CLI is still appending.
    QFile file(recordPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no record)");
}

QByteArray TestCommission::maskedRecord() const
{
    // The multiline option lets ^ match after each line feed, so every row is masked, not just the
    // first line. The offset is part of the pattern on purpose: 2026-05-04T09:30:00+05:30 becomes
    // TIME, while a row written with another offset keeps its time and makes the comparison fail.
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+05:30,"), QRegularExpression::MultilineOption);
    return QString::fromUtf8(record()).replace(time, QStringLiteral("TIME,")).toUtf8();
}

std::unique_ptr<ProgramRun> TestCommission::start(
    const QStringList &arguments, const char *zone, const std::function<void()> &inChild)
{
    // The fixed locale keeps messages in English, including the system's own error texts such as
    // "File too large", which the tests compare word for word.
    QProcessEnvironment environment = ProgramRun::withLocale({QStringLiteral("LC_ALL=C.UTF-8")});
    // In a POSIX TZ value the sign is the reverse of the usual one: IST-5:30 is 5:30 ahead of UTC
    // and appears in the record as +05:30.
    environment.insert(QStringLiteral("TZ"), QLatin1String(zone ? zone : LocalZone));
    return std::make_unique<ProgramRun>(QStringLiteral(CLI_PATH), arguments, environment, inChild);
}

void TestCommission::writeRecord(const QByteArray &content) const
{
    // The file is closed when this object goes out of scope, so the content is written out before
    // the caller starts the CLI.
    QFile file(recordPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

QSet<QString> TestCommission::addressesInRecord() const
{
    QSet<QString> addresses;
    // Skips the time, the port, the old address and the quoted old line, whose commas must not be
    // taken for column breaks, then captures the two digits of the new address. The header does
    // not match, having no digits there, nor does a "no answer after set" row, whose new address
    // is empty.
    static const QRegularExpression got(
        QStringLiteral("^[^,]*,[^,]*,\\d\\d,\"[^\"]*\",(\\d\\d),"), QRegularExpression::MultilineOption);
    for (auto match = got.globalMatch(QString::fromUtf8(record())); match.hasNext();)
        addresses.insert(match.next().captured(1));
    // Being a set, it holds an address once even though its set sent row and its outcome row both
    // name it.
    return addresses;
}

// What each played device holds at the end, from the simulator's log: its last set.
static QStringList heldAddresses(const QString &log)
{
    // One pattern with two alternatives yields the events in log order, so a set can be credited
    // to the device that came on the line last before it.
    static const QRegularExpression event(
        QStringLiteral("device (\\d+) of \\d+ on the line|set address (\\d\\d), speed"));
    // Keyed by device number, so a later set of the same device replaces the earlier one. The
    // values keep duplicates: two devices both set to 12 give 12 twice, which killedAtEachMoment()
    // relies on. A device that was never set has no entry.
    QMap<int, QString> held;
    int device = 0;
    for (auto match = event.globalMatch(log); match.hasNext();) {
        const auto found = match.next();
        // Only one of the two captures is filled in a match; an empty first one means that the
        // line was a set.
        if (!found.captured(1).isEmpty())
            device = found.captured(1).toInt();
        else
            held[device] = found.captured(2);
    }
    return held.values();
}

// Whether the process has a handler of its own for SIGINT, as /proc shows its caught
// signals (SigCgt, a hex mask with bit N-1 for signal N).
static bool catchesCtrlC(qint64 pid)
{
    // Also answers false when the status file cannot be opened, as when the process is gone, so a
    // false result alone does not prove that the process is still running with the default action.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression caught(
        QStringLiteral("^SigCgt:\\s*([0-9a-f]+)$"), QRegularExpression::MultilineOption);
    const auto match = caught.match(QString::fromLatin1(status.readAll()));
    // SIGINT is signal 2, so its bit is 1ULL << 1, or 0x2: a mask ending in 4002 has it, one
    // ending in 4000 does not.
    return match.hasMatch() && (match.captured(1).toULongLong(nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
}

// Lets expected rows be written, in data functions too, before the simulator's port is known. The
// text is copied first because replace() changes the array it is called on.
static QByteArray onPort(const SimProcess &sim, const QByteArray &text)
{
    return QByteArray(text).replace("DEVICE", sim.device().toUtf8());
}

// A device's two rows: the one written before its set frame went out, with what was
// asked, and its outcome.
static QByteArray setRows(const char *had, const char *asked, const char *outcome)
{
    // The arguments had and asked are an address and a quoted line; outcome carries the result as
    // well. For a device that stays silent it is ",,no answer after set": both columns empty, then
    // the result.
    return QByteArray("TIME,DEVICE,") + had + ',' + asked + ",set sent\r\nTIME,DEVICE," + had + ',' + outcome + "\r\n";
}

namespace {
// Address and line that a played device has when it comes on the line, as they stand in the had
// columns.
const char Fresh[] = "01,\"9600,n,8,1\"";
}

// The plain run from start to end: five devices, no questions, no faults.
void TestCommission::fiveDevicesInARow()
{
    SimProcess sim({"--devices", "5", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    // The range is given once as 1 and once as 05, so both spellings of an address must be taken.
    // Without --line the CLI has to look for each device through the speeds, and --yes leaves out
    // the questions.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", "05", "--baud", "19200",
        "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    // Compares the record as a whole, so an extra, missing or reordered row fails: the header,
    // then a set sent row and an outcome row for each of the five devices.
    QCOMPARE(maskedRecord(),
        Header
            + onPort(sim,
                setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "02,\"19200,n,8,1\"", "02,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "03,\"19200,n,8,1\"", "03,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "04,\"19200,n,8,1\"", "04,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "05,\"19200,n,8,1\"", "05,\"19200,n,8,1\",confirmed")));
    // Results and the summary of a good run go to standard output, while prompts and search
    // messages go to standard error, so each stream is checked on its own.
    const QByteArray out = cli->out();
    QVERIFY2(out.startsWith("01 confirmed: address 01, 9600,n,8,1 -> address 01, 19200,n,8,1\n"), out.constData());
    QVERIFY2(out.endsWith("5 confirmed, 0 mismatched, 0 skipped (the last address is given)\n"), out.constData());
    const QByteArray err = cli->err();
    // Five devices have four changes between them: after the last address is given, no further
    // device is asked for.
    QCOMPARE(err.count("connect the next device\n"), 4);
    QVERIFY(
        err.contains("waiting for a device (trying the six speeds)\nfound at 9600,n,8,1: address 01, 9600,n,8,1\n"));
    // Polled, because the simulator logs the departure on its own time, possibly after the CLI has
    // ended.
    QTRY_VERIFY(sim.log().contains(QLatin1String("device 5 of 5 left the line")));
}

// The line's echo and a stray byte before each reply: the devices are found, set and
// confirmed as on a quiet line.
void TestCommission::throughALineThatHearsItself_data()
{
    // Extra simulator switches for a row. The test expects the same record for both rows, so the
    // noise must leave no trace in it.
    QTest::addColumn<QStringList>("line");
    QTest::newRow("echo") << QStringList{"--echo"};
    QTest::newRow("echo a byte every 5 ms, stray 00") << QStringList{"--echo-split", "5", "--stray", "00"};
}

void TestCommission::throughALineThatHearsItself()
{
    QFETCH(QStringList, line);
    // Two devices rather than one, so that under the noise the CLI must also notice the first
    // leaving and the second arriving.
    SimProcess sim(QStringList{"--devices", "2", "--swap-ms", SwapMs} + line);
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", "02", "--baud", "19200",
        "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(maskedRecord(),
        Header
            + onPort(sim,
                setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "02,\"19200,n,8,1\"", "02,\"19200,n,8,1\",confirmed")));
    QVERIFY2(cli->out().endsWith("2 confirmed, 0 mismatched, 0 skipped (the last address is given)\n"),
        cli->out().constData());
}

// Rows reach the disk one by one: a killed run leaves exactly what it had done, and
// --resume goes on from there.
void TestCommission::killedAfterTheThirdThenResumed()
{
    // This simulator outlives both runs: the second run meets the row of devices where the killed
    // one left it.
    SimProcess sim({"--devices", "5", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const QStringList arguments{"commission", "--port", sim.device(), "--first", "01", "--last", "5", "--baud", "19200",
        "--record", recordPath(), "--yes"};
    const auto first = start(arguments);
    // Seven lines are the header and two rows for each of three devices. The fourth device's set
    // sent row would make eight; the empty line between devices leaves time for the kill to land
    // before that.
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() == 7, RunMs);
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    // A crash exit shows that the kill ended the run; had it come to its own end first, the record
    // would prove nothing about a cut.
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    const QByteArray three = Header
        + onPort(sim,
            setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed")
                + setRows(Fresh, "02,\"19200,n,8,1\"", "02,\"19200,n,8,1\",confirmed")
                + setRows(Fresh, "03,\"19200,n,8,1\"", "03,\"19200,n,8,1\",confirmed"));
    QCOMPARE(maskedRecord(), three);

    // Apart from --resume the arguments are unchanged, --first 01 included: the next address must
    // come from the record, not from the start of the range.
    const auto second = start(arguments + QStringList{"--resume"});
    QVERIFY(second->waitForFinished(RunMs));
    QCOMPARE(second->status(), 0);
    QVERIFY(second->err().contains("record.csv: 3 confirmed, the highest address used 03\n"));
    // The three earlier devices' rows must still stand unchanged in front, with the new ones
    // appended and no second header.
    QCOMPARE(maskedRecord(),
        three
            + onPort(sim,
                setRows(Fresh, "04,\"19200,n,8,1\"", "04,\"19200,n,8,1\",confirmed")
                    + setRows(Fresh, "05,\"19200,n,8,1\"", "05,\"19200,n,8,1\",confirmed")));
}

void TestCommission::setNotConfirmed_data()
{
    // The switches give the fault to one played device: --faulty 2 makes the second of the row
    // misbehave and the others answer normally. A refused address is given again, so those rows
    // need one device more than the range has addresses.
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QByteArray>("expected");
    // The line on standard output about the faulty device. Unlike the record, it names both what
    // was asked for and what was read back.
    QTest::addColumn<QByteArray>("told");

    // The new speed equals the old one here, so the device answers the read-back at once and only
    // the address gives the refusal away: 01 was read where 02 was asked for. The third device
    // then gets 02.
    QTest::newRow("refused at 9600, read back 01 33: mismatch, 02 given next")
        << QStringList{"--devices", "3", "--faulty", "2", "--refuse-set", "--swap-ms", SwapMs} << "9600"
        << "2"
        << setRows(Fresh, "01,\"9600,n,8,1\"", "01,\"9600,n,8,1\",confirmed")
            + setRows(Fresh, "02,\"9600,n,8,1\"", "01,\"9600,n,8,1\",mismatch")
            + setRows(Fresh, "02,\"9600,n,8,1\"", "02,\"9600,n,8,1\",confirmed")
        << QByteArray("02 mismatch: address 01, 9600,n,8,1 -> address 01, 9600,n,8,1 (asked for address 02, "
                      "9600,n,8,1)\n");
    // The set ignored: nothing at the new speed, the device read where it was found.
    QTest::newRow("refused at 19200, still there at 9600: mismatch, 01 given next")
        << QStringList{"--devices", "2", "--faulty", "1", "--refuse-set", "--swap-ms", SwapMs} << "19200"
        << "1"
        << setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"9600,n,8,1\",mismatch")
            + setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed")
        << QByteArray("01 mismatch: address 01, 9600,n,8,1 -> address 01, 9600,n,8,1 (asked for address "
                      "01, 19200,n,8,1)\n");
    // Taken, then silent at both speeds: the address is used up, the next fresh device
    // (01 at 9600 like the first) is not taken for the first still there.
    QTest::newRow("set taken, then silent: no answer after set, 02 given next")
        << QStringList{"--devices", "3", "--faulty", "1", "--silent-after-set", "--swap-ms", SwapMs} << "19200"
        << "3"
        << setRows(Fresh, "01,\"19200,n,8,1\"", ",,no answer after set")
            + setRows(Fresh, "02,\"19200,n,8,1\"", "02,\"19200,n,8,1\",confirmed")
            + setRows(Fresh, "03,\"19200,n,8,1\"", "03,\"19200,n,8,1\",confirmed")
        << QByteArray("01 no answer after set: address 01, 9600,n,8,1 -> no reply at 19200,n,8,1 (asked for address "
                      "01, 19200,n,8,1)\n");
}

void TestCommission::setNotConfirmed()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, baud);
    QFETCH(QString, last);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, told);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    // With --line the CLI waits at this one line setting instead of trying the speeds. It fixes
    // only the search: --baud still decides the speed a device is set to.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", last, "--line",
        "9600,n,8,1", "--baud", baud, "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForFinished(RunMs));
    // Status 1 is for a run that reached its end with a device not confirmed. The other tests see
    // 2 for refusals and an unwritable record, and 3 for a lost port.
    QCOMPARE(cli->status(), 1);
    QCOMPARE(maskedRecord(), Header + onPort(sim, expected));
    const QByteArray out = cli->out();
    QVERIFY2(out.contains(told), out.constData());
    // A run with a mismatch ends as a failure does, its summary on standard error.
    const QByteArray err = cli->err();
    // The same ending is expected in all three rows, so a device that gave no answer after its set
    // is counted under mismatched as well.
    QVERIFY2(err.endsWith(" confirmed, 1 mismatched, 0 skipped (the last address is given)\n"), err.constData());
}

void TestCommission::operatorSetsThenQuits()
{
    SimProcess sim({"--devices", "2", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    // Without --yes, a device that is found is set only after the operator has answered.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--last", "09", "--line",
        "9600,n,8,1", "--baud", "9600", "--record", recordPath()});
    QVERIFY(cli->waitForError(
        "found at 9600,n,8,1: address 01, 9600,n,8,1\ngive it address 07, 9600,n,8,1? y: yes, Enter: skip, q: end\n"));
    // An answer that is none of the three must set nothing and skip nothing: the CLI explains the
    // choices, and the y that follows still applies to the same device.
    cli->write("perhaps\n");
    QVERIFY(cli->waitForError("y sets it, Enter skips it, q ends\n"));
    cli->write("y\n");
    QVERIFY(cli->waitForError("give it address 08, 9600,n,8,1?"));
    // Answered at the second device's question, so that device stays as it was and gets no row.
    // Quitting is a normal end with status 0, and 08 is reported as still to be given.
    cli->write("q\n");
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(),
        QByteArray("07 confirmed: address 01, 9600,n,8,1 -> address 07, 9600,n,8,1\n"
                   "1 confirmed, 0 mismatched, 0 skipped (ended with q); next address 08\n"));
    QCOMPARE(maskedRecord(), Header + onPort(sim, setRows(Fresh, "07,\"9600,n,8,1\"", "07,\"9600,n,8,1\",confirmed")));
}

void TestCommission::operatorSkipsThenInputEnds()
{
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()});
    QVERIFY(cli->waitForError("give it address 07, 9600,n,8,1?"));
    // An empty line is the answer for skipping, which makes it different from closing the input
    // two steps below.
    cli->write("\n");
    QVERIFY(cli->waitForError("connect the next device\n"));
    // No device is in question at this point: the run must notice the end of input while it waits
    // for the next one.
    cli->closeInput();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 0);
    // A skipped device uses up no address, so the next one is still 07.
    QCOMPARE(cli->out(),
        QByteArray("skipped: address 01, 9600,n,8,1\n"
                   "0 confirmed, 0 mismatched, 1 skipped (end of input); next address 07\n"));
    QCOMPARE(record(), Header);
    // Looks for the bare word, so a set in any form in the log would fail this, not just a
    // completed one.
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
}

// Lines from a pipe wait for their questions; a q among them ends the run at once.
void TestCommission::scriptAnswersInAdvance()
{
    // Only two devices, though three answers follow: there will be no third question to which the
    // q could be an answer.
    SimProcess sim({"--devices", "2", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()});
    // Sent before the first question: y sets the first device, the empty line skips the second,
    // and q is acted on while the CLI waits for a third. If waiting lines were dropped when a
    // question is put, the run would have no answers.
    cli->write("y\n\nq\n");
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(),
        QByteArray("07 confirmed: address 01, 9600,n,8,1 -> address 07, 9600,n,8,1\n"
                   "skipped: address 01, 9600,n,8,1\n"
                   "1 confirmed, 0 mismatched, 1 skipped (ended with q); next address 08\n"));
    QCOMPARE(maskedRecord(), Header + onPort(sim, setRows(Fresh, "07,\"9600,n,8,1\"", "07,\"9600,n,8,1\",confirmed")));
}

void TestCommission::interruptFinishesTheSummary_data()
{
    // Each signal has its own wording in the summary's message, while the "ended" value in the
    // JSON is "interrupted" for all three.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("ended");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("stopped by Ctrl-C");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("stopped by SIGTERM");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("stopped by SIGHUP: the terminal went away");
}

// Whatever asks the run to end, the device being set is recorded and the summary comes.
void TestCommission::interruptFinishesTheSummary()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, ended);
    // More devices than will be set: without the signal, the run would go on to the second one.
    SimProcess sim({"--devices", "3"});
    QVERIFY(sim.isReady());
    // No --last is given, so the signal is what ends this run.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "19200", "--record", recordPath(), "--yes", "--json"});
    // Its set frame out, the first device is being read back.
    QVERIFY(sim.waitForLog(QStringLiteral("set address 01, speed 19200"), RunMs));
    // The signal arrives when the set sent row is written but the outcome may not be. Stopping
    // there would leave the device in doubt, so the read-back has to be completed first.
    cli->sendSignal(signal);
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->status(), 0);
    QCOMPARE(
        maskedRecord(), Header + onPort(sim, setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed")));
    // With --json standard output has one object to a line. One device and the summary make two; a
    // second device would make three.
    const QList<QByteArray> lines = cli->out().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject device = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(device.value("number").toInt(), 1);
    QCOMPARE(device.value("result").toString(), QStringLiteral("confirmed"));
    QCOMPARE(device.value("asked").toObject().value("address").toInt(), 1);
    QCOMPARE(device.value("got").toObject().value("settings").toString(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(device.value("had").toObject().value("line").toString(), QStringLiteral("9600,n,8,1"));
    QVERIFY(device.value("time").toString().endsWith(QLatin1String("+05:30")));
    const QJsonObject summary = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(summary.value("ended").toString(), QStringLiteral("interrupted"));
    // The message is the same sentence that a run without --json prints, with the reason in
    // brackets.
    QVERIFY2(summary.value("message").toString().contains(QString::fromUtf8("(" + ended + ")")), lines[1].constData());
    QVERIFY(!sim.log().contains(QLatin1String("set address 02")));
    QCOMPARE(summary.value("confirmed").toInt(), 1);
    // Address 1 is used, so 2 comes next, as a number here and not as the two digits of the text
    // output.
    QCOMPARE(summary.value("next").toInt(), 2);
    QCOMPARE(summary.value("status").toString(), QStringLiteral("ok"));
}

// Ctrl-C while the question waits for its answer is no answer: nothing goes to the device.
void TestCommission::interruptAtTheQuestionSetsNothing()
{
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    // No --yes, so that the run stops at the question, with the device already found and read.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "19200", "--record", recordPath()});
    QVERIFY(cli->waitForError("give it address 01"));
    cli->sendSignal(SIGINT);
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(), QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 01\n"));
    // The header alone: the set sent row is written only once the answer is yes, so an unanswered
    // question leaves no doubtful set behind.
    QCOMPARE(record(), Header);
    QVERIFY2(!sim.log().contains(QLatin1String("set address")), qPrintable(sim.log()));
    // Shows that the device was on the line and had answered a read; without this, the missing set
    // could simply mean that no device was there.
    QVERIFY2(sim.log().contains(QLatin1String("] read out [01 33]")), qPrintable(sim.log()));
}

// The first Ctrl-C only asks the run to stop after the device being set; the second
// ends the program there and then, the row written ahead of the set whole.
void TestCommission::secondInterruptEndsAtOnce()
{
    // Silent after its set: the read-backs at the new speed and where it was found take
    // over a second, in which the outcome row is not yet written.
    SimProcess sim({"--silent-after-set"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "19200", "--record", recordPath(), "--yes"});
    // From here until the read-backs give up, the record holds a set without its outcome, the
    // state in which the second signal must strike.
    QVERIFY(sim.waitForLog(QStringLiteral("set address 01, speed 19200"), RunMs));
    // Makes sure that a handler is installed at first. Otherwise the wait below for its removal
    // would succeed at once and show nothing.
    QVERIFY2(catchesCtrlC(cli->processId()), "Ctrl-C is not caught during the run");
    cli->interrupt();
    // Once the first is seen, Ctrl-C is back to its default: only then is a second one
    // a second, and not merged into the first while that is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!catchesCtrlC(cli->processId()), 5000);
    // The wait above is also satisfied by a process that has ended, so this check rules out that
    // the first signal was enough to end it.
    QVERIFY2(cli->isRunning(), qPrintable("the run ended on one Ctrl-C: " + cli->out()));
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    // Ended by the signal itself, not by an exit with some status, so a calling shell can see that
    // it was interrupted.
    QCOMPARE(cli->exitStatus(), QProcess::CrashExit);
    QCOMPARE(cli->endingSignal(), SIGINT);
    // No result line and no summary: nothing more is done after the second signal.
    QCOMPARE(cli->out(), QByteArray());
    // The one row that is left is complete up to its line end. A later --resume can read from it
    // that address 01 is in doubt.
    QCOMPARE(
        maskedRecord(), Header + onPort(sim, "TIME,DEVICE," + QByteArray(Fresh) + ",01,\"19200,n,8,1\",set sent\r\n"));
}

// What came after the line's echo is shown, unless the echo came back altered: that is
// the collision itself.
void TestCommission::garbledReplyTouchesNothing_data()
{
    QTest::addColumn<QStringList>("simulator");
    // What the CLI shows the operator, as opposed to the next column, which is what the simulator
    // logs as sent. They differ only where the echo was altered.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("logged");
    QTest::newRow("1A 33") << QStringList{"--garble"} << "1A 33"
                           << "read out [1A 33]";
    QTest::newRow("echo, 1A 33") << QStringList{"--echo", "--garble"} << "1A 33"
                                 << "read out [1A 33]";
    // The altered echo cannot be split off as the CLI's own request, so the message shows all the
    // bytes that came in, with the device's 01 33 at the end.
    QTest::newRow("echo altered") << QStringList{"--altered-echo"} << "3E 47 46 54 49 29 3C 01 33"
                                  << "read out [01 33]";
}

void TestCommission::garbledReplyTouchesNothing()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, reply);
    QFETCH(QString, logged);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForError(
        QStringLiteral("more than one device on the line? At 9600,n,8,1 the reply %1 is no 7316 reply\n")
            .arg(reply)
            .toUtf8()));
    // Three replies or more show that the CLI keeps polling after its message, so that it can go
    // on once the line is put right.
    QTRY_VERIFY(sim.log().count(logged) >= 3);
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    // Counted after those repeated replies: the warning is given once, not at each poll.
    QCOMPARE(cli->err().count("more than one device on the line?"), 1);
    QCOMPARE(cli->out(), QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 01\n"));
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
    QCOMPARE(record(), Header);
}

// Resumed while the last device done is still on the line: it keeps its address.
void TestCommission::deviceAlreadyInTheRecord()
{
    // These rows come from another port and another time zone and have no set sent rows. The
    // record must be understood all the same, and 03 is the highest address in it.
    const QByteArray done = Header
        + "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",02,\"19200,n,8,1\",confirmed\r\n"
          "2026-05-04T09:31:00+02:00,COM1,01,\"9600,n,8,1\",03,\"19200,n,8,1\",confirmed\r\n";
    QFile file(recordPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(done);
    file.close();
    // A device exactly as the last row left it: address 03, at the new speed.
    SimProcess sim({"--addr", "03", "--baud", "19200"});
    QVERIFY(sim.isReady());
    // No --line here: the device no longer answers at 9600, so it is found only by going through
    // the speeds.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--baud", "19200", "--record",
        recordPath(), "--resume", "--yes"});
    QVERIFY(cli->waitForError("found at 19200,n,8,1: address 03, 19200,n,8,1\n"
                              "this device already has address 03 from the record; connect the next device\n"));
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    // The next address is 04 even though --first is 1, and the device recognised counts neither as
    // confirmed nor as skipped.
    QCOMPARE(cli->out(), QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 04\n"));
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
    // Compared byte for byte without masking, since a resumed run that sets nothing must add
    // nothing.
    QCOMPARE(record(), done);
}

void TestCommission::portLostLeavesTheRecordIntact()
{
    SimProcess sim({"--devices", "3"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath(), "--yes"});
    // The header and both rows of the first device: its set is complete, so losing the port now
    // leaves nothing in doubt.
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() == 3, RunMs);
    // Killing the simulator takes the port away under the running CLI, like an adapter being
    // pulled out.
    sim.process().kill();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 3);
    const QString err = QString::fromLocal8Bit(cli->err());
    QVERIFY2(
        err.contains(
            QStringLiteral("serial port %1 was lost and has been closed; check the connection\n").arg(sim.device())),
        qPrintable(err));
    // Even on this failure the summary comes last, on standard error, and tells the operator with
    // which address to go on.
    QVERIFY2(err.endsWith(QLatin1String("1 confirmed, 0 mismatched, 0 skipped (the port was lost); next address 02\n")),
        qPrintable(err));
    QCOMPARE(maskedRecord(), Header + onPort(sim, setRows(Fresh, "01,\"9600,n,8,1\"", "01,\"9600,n,8,1\",confirmed")));
}

void TestCommission::recordCheckedBeforeAnyDevice_data()
{
    // Relative to the test's temporary directory; the single dot stands for that directory itself.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("told");

    // A valid record with one finished device. It is refused only because --resume is missing, so
    // that a forgotten switch cannot overwrite earlier work.
    const QByteArray done = Header + "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",01,\"9600,n,8,1\",confirmed\r\n";
    QTest::newRow("in a missing directory")
        << "missing/record.csv" << QByteArray() << false << "cannot write the record";
    QTest::newRow("a directory") << "." << QByteArray() << false << "cannot write the record";
    QTest::newRow("a record, without --resume")
        << "record.csv" << done << false << "already holds a record: give --resume to go on with it, or another file";
    // The first line decides: a file that does not begin as a record does is refused with and
    // without --resume, as this row and the next show.
    QTest::newRow("not a record") << "record.csv" << QByteArray("name,address\r\npump,01\r\n") << true
                                  << "is not a commissioning record: its first line is \"name,address\"";
    QTest::newRow("not a record, without --resume")
        << "record.csv" << QByteArray("name,address\r\npump,01\r\n") << false
        << "is not a commissioning record: its first line is \"name,address\"";
}

void TestCommission::recordCheckedBeforeAnyDevice()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, resume);
    QFETCH(QString, told);
    // Tidies a path ending in "/." to that of the directory.
    const QString path = QDir::cleanPath(m_dir->filePath(file));
    // Empty content means that the row wants no file to exist beforehand. The block's end closes
    // the file before the CLI is started.
    if (!content.isEmpty()) {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(content);
    }
    SimProcess sim;
    QVERIFY(sim.isReady());
    QStringList arguments{
        "commission", "--port", sim.device(), "--first", "1", "--baud", "9600", "--record", path, "--yes"};
    if (resume)
        arguments << "--resume";
    const auto cli = start(arguments);
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 2);
    const QString err = QString::fromLocal8Bit(cli->err());
    QVERIFY2(err.startsWith(QLatin1String("param7316-cli: ")) && err.contains(told), qPrintable(err));
    // Gives the simulator's log time to show bytes that may still be on their way; checked at
    // once, the log could miss them.
    QTest::qWait(100);
    // Bytes received by the simulator are logged with " in [". None may appear: the record is
    // checked before anything goes out on the line.
    QVERIFY2(!sim.log().contains(QLatin1String(" in [")), qPrintable(sim.log()));
    // A refusal must leave the file as it was, to the byte.
    if (!content.isEmpty()) {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), content);
    }
}

void TestCommission::killedAtEachMoment_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("moment");
    // True where the kill leaves the set sent row for 12 without an outcome row, so that the
    // resumed run has to name that address as doubtful.
    QTest::addColumn<bool>("inDoubt");

    // Device 2 is the one the kill catches, while it is given 12.
    const QStringList devices{"--devices", "3", "--swap-ms", SwapMs};
    // The row is in the record, but whether the frame got out before the kill is open. The resumed
    // run must treat 12 as used in either case.
    QTest::newRow("after the row ahead of the set") << devices << "ahead" << true;
    // Its answers come 150 ms late: the set frame is out, its answer not yet in.
    QTest::newRow("after the set frame") << devices + QStringList{"--faulty", "2", "--delay", "150"} << "set" << true;
    // Its reply's two bytes come 150 ms apart: killed while the read-back's answer is
    // coming, the device holds 12 and leaves the line for the next, the outcome row
    // not written.
    QTest::newRow("after the read-back answer")
        << devices + QStringList{"--faulty", "2", "--split", "150"} << "answer" << true;
    // Both rows for 12 are written, so nothing is in doubt and the resumed run has only 13 left to
    // give.
    QTest::newRow("after the outcome row") << devices << "outcome" << false;
}

// Killed at any moment, then resumed: no address is held by two devices, and every
// address a device holds is in the record.
void TestCommission::killedAtEachMoment()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, moment);
    QFETCH(bool, inDoubt);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    const QStringList arguments{"commission", "--port", sim.device(), "--first", "11", "--last", "13", "--baud",
        "19200", "--record", recordPath(), "--yes"};
    // The first run looks only at 9600, where fresh devices are. The resumed run below leaves
    // --line out.
    const auto first = start(arguments + QStringList{"--line", "9600,n,8,1"});
    // Tells whether the moment to kill has come. The first device passes through the same stages
    // with address 11, so the conditions either count to two or look for address 12.
    const auto reached = [&] {
        const QString &log = sim.logNow();
        const QByteArray written = record();
        if (moment == u"ahead")
            return written.count(",set sent\r\n") == 2;
        if (moment == u"set")
            return log.contains(QLatin1String("set address 12"));
        if (moment == u"answer") {
            const qsizetype set = log.indexOf(QLatin1String("set address 12"));
            // The search starts at the set, because the device was also read out before it, when
            // it was found; that earlier entry must not count as the read-back.
            return set >= 0 && log.indexOf(QLatin1String("] read out ["), set) >= 0;
        }
        return written.count(",confirmed\r\n") == 2;
    };
    // Looked at every millisecond: the moment lasts from under one to 150.
    QElapsedTimer waited;
    waited.start();
    while (!reached() && waited.elapsed() < RunMs)
        QTest::qWait(1);
    // The loop also ends when the time runs out, so this separates reaching the moment from giving
    // up.
    QVERIFY(reached());
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);

    // Resumed at every speed: a device left at 19200 by the kill is found there.
    const auto second = start(arguments + QStringList{"--resume"});
    // It ends with 13 given, or waits for a device that keeps 12 to leave.
    waited.restart();
    // Without the second condition this could wait out the full minute: a device still on the line
    // with its recorded address is not set again, and the run then waits for another one.
    while (second->isRunning() && !second->err().contains("already has address") && waited.elapsed() < RunMs)
        QTest::qWait(5);
    second->interrupt();
    QVERIFY(second->waitForFinished(5000));

    // The log covers both runs, since the same simulator served them, so the addresses given
    // before and after the kill are compared together.
    const QStringList held = heldAddresses(sim.log());
    // With no set found in the log, the two checks below would pass without having compared
    // anything.
    QVERIFY2(!held.isEmpty(), qPrintable(sim.log()));
    // The set drops duplicates: 11, 12, 12 gives two entries against three held, and the test
    // fails.
    const QSet<QString> unique(held.begin(), held.end());
    QVERIFY2(unique.size() == held.size(), qPrintable(held.join(u' ') + u'\n' + sim.log()));
    // Set sent rows count here, which is why that row has to be written before the frame goes out:
    // it can be the only trace of an address the device already holds.
    const QSet<QString> recorded = addressesInRecord();
    for (const QString &address : held)
        QVERIFY2(recorded.contains(address), qPrintable(address + u'\n' + QString::fromUtf8(record())));
    const QByteArray err = second->err();
    if (inDoubt)
        QVERIFY2(err.contains("12: set sent, no outcome recorded — check that device with `read`"), err.constData());
}

void TestCommission::recordStopsBeingWritable_data()
{
    // Whether the file-size limit leaves room for the second device's set sent row. This decides
    // if the write fails before or after that device is set.
    QTest::addColumn<bool>("aheadFits");
    QTest::addColumn<int>("sets");
    QTest::addColumn<QByteArray>("told");
    QTest::addColumn<QByteArray>("summary");

    QTest::newRow("the row ahead of the set does not fit")
        << false << 1 << QByteArray("nothing was sent to the device, it still holds address 01, 9600,n,8,1")
        << QByteArray("1 confirmed, 0 mismatched, 0 skipped (the record could not be written); next address 02\n");
    // The second device has been set and read back when its outcome row fails, so it counts as
    // confirmed and 03 is next. As the record cannot say so, the message must tell the operator
    // what the device holds.
    QTest::newRow("the outcome row does not fit")
        << true << 2 << QByteArray("the run ends here. The device holds address 02, 19200,n,8,1: write it down")
        << QByteArray("2 confirmed, 0 mismatched, 0 skipped (the record could not be written); next address 03\n");
}

// The file-size limit (RLIMIT_FSIZE, as a full disk: the write fails with the system's
// reason) is set in the CLI's process only, so the case runs without root.
void TestCommission::recordStopsBeingWritable()
{
    QFETCH(bool, aheadFits);
    QFETCH(int, sets);
    QFETCH(QByteArray, told);
    QFETCH(QByteArray, summary);
    SimProcess sim({"--devices", "3", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    // The time column is 25 characters: 2026-05-04T09:30:00+05:30.
    const QByteArray time(25, 'x');
    QByteArray fits = Header + onPort(sim, setRows(Fresh, "01,\"19200,n,8,1\"", "01,\"19200,n,8,1\",confirmed"));
    // Room for one more row, the one ahead of the second set. The limit then strikes at the row
    // after it.
    if (aheadFits)
        fits += onPort(sim, "TIME,DEVICE,01,\"9600,n,8,1\",02,\"19200,n,8,1\",set sent\r\n");
    // Ten spare bytes are fewer than the 25 of a time alone, so no further row can fit whole. The
    // port name is already filled in and thus counted at its true length.
    const rlim_t limit = rlim_t(fits.replace("TIME", time).size() + 10);
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", "5", "--line", "9600,n,8,1",
                               "--baud", "19200", "--record", recordPath(), "--yes"},
        nullptr, [limit] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Ignoring SIGXFSZ first is essential: by default that signal ends the process,
            // whereas ignored it lets the write fail with an error the CLI can report. Both the
            // ignored signal and the limit stay in force when the child goes on to execute the
            // CLI.
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 2);
    const QByteArray err = cli->err();
    QVERIFY2(err.contains("could not write the record " + recordPath().toUtf8() + ": File too large;"), err);
    QVERIFY2(err.contains(told), err.constData());
    QVERIFY2(err.endsWith(summary), err.constData());
    QTest::qWait(100);
    // One set means that the second device was left alone because its row could not be written
    // first; two mean that it was set before the failure.
    QCOMPARE(sim.log().count(QLatin1String("set address")), sets);
    if (aheadFits) {
        // Device 2 leaves after its read-back; the run has ended before the next came:
        // nothing reaches it.
        const QString next = QStringLiteral("device 3 of 3 on the line");
        QVERIFY(sim.waitForLog(next, 5000));
        // Takes the log from the third device's arrival onwards. Bytes received after that point
        // would mean that the run had gone on without a working record.
        QVERIFY2(!sim.log().section(next, 1).contains(QLatin1String(" in [")), qPrintable(sim.log()));
    }
}

// A second run on a record in use refuses at once, naming the first; a lock left by a
// killed run is taken over.
void TestCommission::oneRunPerRecord()
{
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    const QStringList arguments{"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()};
    // Without --yes this run stays at its question for as long as the test needs, with the record
    // in use.
    const auto first = start(arguments);
    QVERIFY(first->waitForError("give it address 01"));
    // With --resume the existing record is no reason to refuse, so what stops this run is the
    // other one.
    const auto second = start(arguments + QStringList{"--resume", "--yes"});
    QVERIFY(second->waitForFinished(5000));
    QCOMPARE(second->status(), 2);
    const QString told = QStringLiteral("param7316-cli: %1 is in use by another run (process %2, ")
                             .arg(recordPath())
                             .arg(first->processId());
    // The process number lets the operator find the run that holds the record.
    QVERIFY2(QString::fromLocal8Bit(second->err()).startsWith(told), second->err().constData());
    QVERIFY(second->err().contains(": one run per record\n"));
    QCOMPARE(record(), Header);

    // A killed run cannot tidy up after itself, so whatever marks the record as in use is left
    // behind for the third run to deal with.
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    const auto third = start(arguments + QStringList{"--resume", "--yes"});
    // Comes once the device has been set and confirmed, so the interrupt below finds no set under
    // way.
    QVERIFY(third->waitForError("connect the next device\n"));
    third->interrupt();
    QVERIFY(third->waitForFinished(5000));
    QCOMPARE(third->status(), 0);
    // The third run gives 01: the first had asked about it but was killed before any row was
    // written.
    QCOMPARE(maskedRecord(), Header + onPort(sim, setRows(Fresh, "01,\"9600,n,8,1\"", "01,\"9600,n,8,1\",confirmed")));
}

// A raw TCP server keeps its line's speed: a new one is refused before anything is
// connected; the line's own speed works.
void TestCommission::tcpWithANewSpeed()
{
    // Port 0 lets the system choose a free one, so the test does not depend on a fixed number; the
    // simulator reports the address it got.
    SimProcess sim({"--listen", "0", "--devices", "1"});
    QVERIFY(sim.isReady());
    const QString port = QStringLiteral("tcp://") + sim.device();
    const auto refused
        = start({"commission", "--port", port, "--first", "1", "--baud", "19200", "--record", recordPath(), "--yes"});
    QVERIFY(refused->waitForFinished(5000));
    QCOMPARE(refused->status(), 2);
    const QByteArray err = refused->err();
    QVERIFY2(err.contains("--baud 19200 over tcp://: the device would be lost at its new speed, the line staying at "
                          "9600,n,8,1 (tcp://: the line settings are fixed at the server; change them there, or use "
                          "rfc2217://)"),
        err.constData());
    // The refusal comes before the record is created, so a corrected command can use the same path
    // without --resume.
    QVERIFY(!QFile::exists(recordPath()));
    QTest::qWait(100);
    QVERIFY2(!sim.log().contains(QLatin1String("client connected")), qPrintable(sim.log()));

    const auto taken = start({"commission", "--port", port, "--first", "1", "--last", "1", "--baud", "9600", "--record",
        recordPath(), "--yes"});
    QVERIFY(taken->waitForFinished(RunMs));
    QCOMPARE(taken->status(), 0);
    QVERIFY(sim.log().contains(QLatin1String("client connected")));
    QCOMPARE(maskedRecord(),
        Header + setRows(Fresh, "01,\"9600,n,8,1\"", "01,\"9600,n,8,1\",confirmed").replace("DEVICE", port.toUtf8()));
}

void TestCommission::resumeCountsWhatIsUsed_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("told");
    // The address that the resumed run would give next, taken from its summary.
    QTest::addColumn<QByteArray>("next");

    // The start of a row up to the device's old address and line; each case adds the new address,
    // the new line and the result.
    const QByteArray t = "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",";
    // Without set sent rows, the mismatch at 09 and the unanswered set raise nothing: the next
    // address is 03, not 10.
    QTest::newRow("an earlier version's rows: only confirmed ones count")
        << t + "02,\"19200,n,8,1\",confirmed\r\n" + t + "09,\"19200,n,8,1\",mismatch\r\n" + t
            + ",,no answer after set\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 02\n") << QByteArray("03");
    // Address 08 was asked for and 07 read back, so the device did not take 08, and 07 was not
    // given by the run. Neither moves the highest address from 02.
    QTest::newRow("a mismatch's read-back address and the address it was asked for are free")
        << t + "02,\"19200,n,8,1\",set sent\r\n" + t + "02,\"19200,n,8,1\",confirmed\r\n" + t
            + "08,\"19200,n,8,1\",set sent\r\n" + t + "07,\"19200,n,8,1\",mismatch\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 02\n") << QByteArray("03");
    // The last row is a set with no outcome. The device may hold 06, so the address counts as used
    // without counting as confirmed, and 07 is next.
    QTest::newRow("a set cut off by the program's end is in doubt")
        << t + "05,\"19200,n,8,1\",set sent\r\n" + t + "05,\"19200,n,8,1\",confirmed\r\n" + t
            + "06,\"19200,n,8,1\",set sent\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 06\n06: set sent, no outcome recorded — "
                      "check that device with `read`; the address is not given again\n")
        << QByteArray("07");
    // A set is in doubt wherever it stands, not just at the end: 10 has a row saying that no
    // answer came, and 11 is followed directly by the set for 12. Both are named, and the highest
    // used is 12.
    QTest::newRow("a set without an answer is in doubt, also when another set follows")
        << t + "10,\"19200,n,8,1\",set sent\r\n" + t + ",,no answer after set\r\n" + t
            + "11,\"19200,n,8,1\",set sent\r\n" + t + "12,\"19200,n,8,1\",set sent\r\n" + t
            + "12,\"19200,n,8,1\",confirmed\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 12\n10: set sent, no answer after set — "
                      "check that device with `read`; the address is not given again\n11: set sent, no outcome "
                      "recorded — check that device with `read`; the address is not given again\n")
        << QByteArray("13");
    // The device had 01 and was read back with 05, so it took the address though not the speed.
    // Giving 05 again would put it on two devices.
    QTest::newRow("a mismatch with the address asked for at the old speed: the device holds it")
        << t + "02,\"19200,n,8,1\",set sent\r\n" + t + "02,\"19200,n,8,1\",confirmed\r\n" + t
            + "05,\"19200,n,8,1\",set sent\r\n" + t + "05,\"9600,n,8,1\",mismatch\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 05\n") << QByteArray("06");
    // Its old address was the one asked for: it ignored the set, the address stays free.
    const QByteArray had04 = "2026-05-04T09:30:00+02:00,COM1,04,\"9600,n,8,1\",";
    QTest::newRow("a mismatch that kept both the old address and speed: the address is free")
        << t + "02,\"19200,n,8,1\",set sent\r\n" + t + "02,\"19200,n,8,1\",confirmed\r\n" + had04
            + "04,\"19200,n,8,1\",set sent\r\n" + had04 + "04,\"9600,n,8,1\",mismatch\r\n"
        << QByteArray("record.csv: 1 confirmed, the highest address used 02\n") << QByteArray("03");
    // The speed read back, 38400, is neither the old one nor the one asked for, so the device did
    // change and cannot be taken to have ignored the set.
    QTest::newRow("a mismatch with its old address, asked for, at a speed it did not have: the device holds it")
        << had04 + "04,\"19200,n,8,1\",set sent\r\n" + had04 + "04,\"38400,n,8,1\",mismatch\r\n"
        << QByteArray("record.csv: 0 confirmed, the highest address used 04\n") << QByteArray("05");
}

void TestCommission::resumeCountsWhatIsUsed()
{
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, told);
    QFETCH(QByteArray, next);
    writeRecord(Header + rows);
    // No device answers, so the run reads the record, waits and can be stopped there without
    // setting anything.
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "19200", "--record", recordPath(), "--resume", "--yes"});
    QVERIFY(cli->waitForError("waiting for a device at 9600,n,8,1\n"));
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    QVERIFY2(cli->err().contains(told), cli->err().constData());
    QCOMPARE(cli->out(), "0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address " + next + "\n");
    // Resuming by itself writes nothing, not even where it reports addresses in doubt.
    QCOMPARE(record(), Header + rows);
}

// A row cut short by a kill stays apart from the new ones; times at UTC end +00:00.
void TestCommission::resumeAfterACutRowAtUtc()
{
    // The last row breaks off inside its line column, with no line end, as when a write is cut
    // short.
    const QByteArray done = Header
        + "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",01,\"9600,n,8,1\",confirmed\r\n"
          "2026-05-04T09:31:00+02:00,COM1,01,\"96";
    writeRecord(done);
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    // The whole row confirms 01, so of the range 1 to 2 only 02 is left, and the one device is
    // enough to finish the run.
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", "2", "--line", "9600,n,8,1",
                               "--baud", "9600", "--record", recordPath(), "--resume", "--yes"},
        "UTC");
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    // A pattern of its own, since maskedRecord() accepts only +05:30. The older row at +02:00
    // matches neither and stays readable in the comparison.
    static const QRegularExpression utc(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00,"), QRegularExpression::MultilineOption);
    const QByteArray masked = QString::fromUtf8(record()).replace(utc, QStringLiteral("TIME,")).toUtf8();
    // The broken row is kept as it is and merely closed with a line end. Without that, the first
    // new row would run on from it and be lost to a reader.
    QCOMPARE(masked, done + "\r\n" + onPort(sim, setRows(Fresh, "02,\"9600,n,8,1\"", "02,\"9600,n,8,1\",confirmed")));
}

void TestCommission::lastAnswerWithoutLineEnd()
{
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()});
    // No line feed follows, so the y is complete only when the input ends. It must still count as
    // an answer and not be dropped with the end of input.
    cli->write("y");
    cli->closeInput();
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    // The end of input takes effect after the device is done: it is set and confirmed first, and
    // only then does the run end.
    QCOMPARE(cli->out(),
        QByteArray("07 confirmed: address 01, 9600,n,8,1 -> address 07, 9600,n,8,1\n"
                   "1 confirmed, 0 mismatched, 0 skipped (end of input); next address 08\n"));
    QCOMPARE(maskedRecord(), Header + onPort(sim, setRows(Fresh, "07,\"9600,n,8,1\"", "07,\"9600,n,8,1\",confirmed")));
}

// Supplies main() with a QCoreApplication, so no display is needed. The generated moc code is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"

#include "ProgramRun.h"
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// param7316-cli commission against sim7316 playing a row of devices: the loop, the
// record it writes, how it ends, and its faults.
class TestCommission : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void fiveDevicesInARow();
    void killedAfterTheThirdThenResumed();
    void refusedSet_data();
    void refusedSet();
    void operatorSetsThenQuits();
    void operatorSkipsThenInputEnds();
    void scriptAnswersInAdvance();
    void interruptFinishesTheSummary();
    void garbledReplyTouchesNothing();
    void deviceAlreadyInTheRecord();
    void portLostLeavesTheRecordIntact();
    void recordCheckedBeforeAnyDevice_data();
    void recordCheckedBeforeAnyDevice();

private:
    QString recordPath() const { return m_dir->filePath(QStringLiteral("record.csv")); }
    QByteArray record() const;
    // The record with each row's time, which must be local time with its offset,
    // replaced by TIME.
    QByteArray maskedRecord() const;
    qsizetype lineCount() const { return record().count("\r\n"); }
    // The CLI started in English, in the local time zone below.
    static std::unique_ptr<ProgramRun> start(const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
const QByteArray Header = "time,port,had address,had line,got address,got line,result\r\n";
// The CLI runs with the local time 5:30 east of UTC, so that the offset shows.
const char LocalZone[] = "IST-5:30";
constexpr int RunMs = 60'000;
// The line's empty time between devices (sim7316 --swap-ms), below its default second,
// with room to spare: to see a device gone, the CLI must hear silence at each speed it
// last heard it at (polls of 300 ms, 300 ms apart) before the next one comes, with the
// same factory values, about 600 ms.
const QString SwapMs = QStringLiteral("800");
}

void TestCommission::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QByteArray TestCommission::record() const
{
    QFile file(recordPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no record)");
}

QByteArray TestCommission::maskedRecord() const
{
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+05:30,"), QRegularExpression::MultilineOption);
    return QString::fromUtf8(record()).replace(time, QStringLiteral("TIME,")).toUtf8();
}

std::unique_ptr<ProgramRun> TestCommission::start(const QStringList &arguments)
{
    QProcessEnvironment environment = ProgramRun::withLocale({QStringLiteral("LC_ALL=C.UTF-8")});
    environment.insert(QStringLiteral("TZ"), QLatin1String(LocalZone));
    return std::make_unique<ProgramRun>(QStringLiteral(CLI_PATH), arguments, environment);
}

static QByteArray onPort(const SimProcess &sim, const char *text)
{
    return QByteArray(text).replace("DEVICE", sim.device().toUtf8());
}

void TestCommission::fiveDevicesInARow()
{
    SimProcess sim({"--devices", "5", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", "05", "--baud", "19200",
        "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(maskedRecord(),
        Header
            + onPort(sim,
                "TIME,DEVICE,01,\"9600,n,8,1\",01,\"19200,n,8,1\",confirmed\r\n"
                "TIME,DEVICE,01,\"9600,n,8,1\",02,\"19200,n,8,1\",confirmed\r\n"
                "TIME,DEVICE,01,\"9600,n,8,1\",03,\"19200,n,8,1\",confirmed\r\n"
                "TIME,DEVICE,01,\"9600,n,8,1\",04,\"19200,n,8,1\",confirmed\r\n"
                "TIME,DEVICE,01,\"9600,n,8,1\",05,\"19200,n,8,1\",confirmed\r\n"));
    const QByteArray out = cli->out();
    QVERIFY2(out.startsWith("01 confirmed: address 01, 9600,n,8,1 -> address 01, 19200,n,8,1\n"), out.constData());
    QVERIFY2(out.endsWith("5 confirmed, 0 mismatched, 0 skipped (the last address is given)\n"), out.constData());
    const QByteArray err = cli->err();
    QCOMPARE(err.count("connect the next device\n"), 4);
    QVERIFY(
        err.contains("waiting for a device (trying the six speeds)\nfound at 9600,n,8,1: address 01, 9600,n,8,1\n"));
    QTRY_VERIFY(sim.log().contains(QLatin1String("device 5 of 5 left the line")));
}

// Rows reach the disk one by one: a killed run leaves exactly what it had done, and
// --resume goes on from there.
void TestCommission::killedAfterTheThirdThenResumed()
{
    SimProcess sim({"--devices", "5", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const QStringList arguments{"commission", "--port", sim.device(), "--first", "01", "--last", "5", "--baud", "19200",
        "--record", recordPath(), "--yes"};
    const auto first = start(arguments);
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() == 4, RunMs);
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    const QByteArray three = Header
        + onPort(sim,
            "TIME,DEVICE,01,\"9600,n,8,1\",01,\"19200,n,8,1\",confirmed\r\n"
            "TIME,DEVICE,01,\"9600,n,8,1\",02,\"19200,n,8,1\",confirmed\r\n"
            "TIME,DEVICE,01,\"9600,n,8,1\",03,\"19200,n,8,1\",confirmed\r\n");
    QCOMPARE(maskedRecord(), three);

    const auto second = start(arguments + QStringList{"--resume"});
    QVERIFY(second->waitForFinished(RunMs));
    QCOMPARE(second->status(), 0);
    QVERIFY(second->err().contains("record.csv: 3 confirmed, the highest 03\n"));
    QCOMPARE(maskedRecord(),
        three
            + onPort(sim,
                "TIME,DEVICE,01,\"9600,n,8,1\",04,\"19200,n,8,1\",confirmed\r\n"
                "TIME,DEVICE,01,\"9600,n,8,1\",05,\"19200,n,8,1\",confirmed\r\n"));
}

void TestCommission::refusedSet_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("told");

    QTest::newRow("refused at 9600, read back 01 33: mismatch, 02 given next")
        << QStringList{"--devices", "3", "--faulty", "2", "--refuse-set", "--swap-ms", SwapMs} << "9600"
        << "2"
        << QByteArray("TIME,DEVICE,01,\"9600,n,8,1\",01,\"9600,n,8,1\",confirmed\r\n"
                      "TIME,DEVICE,01,\"9600,n,8,1\",01,\"9600,n,8,1\",mismatch\r\n"
                      "TIME,DEVICE,01,\"9600,n,8,1\",02,\"9600,n,8,1\",confirmed\r\n")
        << QByteArray("02 mismatch: address 01, 9600,n,8,1 -> address 01, 9600,n,8,1 (asked for address 02, "
                      "9600,n,8,1)\n");
    QTest::newRow("refused at 19200, nothing read back: no answer, 01 given next")
        << QStringList{"--devices", "2", "--faulty", "1", "--refuse-set", "--swap-ms", SwapMs} << "19200"
        << "1"
        << QByteArray("TIME,DEVICE,01,\"9600,n,8,1\",,,no answer after set\r\n"
                      "TIME,DEVICE,01,\"9600,n,8,1\",01,\"19200,n,8,1\",confirmed\r\n")
        << QByteArray("01 no answer after set: address 01, 9600,n,8,1 -> no reply at 19200,n,8,1 (asked for address "
                      "01, 19200,n,8,1)\n");
}

void TestCommission::refusedSet()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, baud);
    QFETCH(QString, last);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, told);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--last", last, "--line",
        "9600,n,8,1", "--baud", baud, "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 1);
    QCOMPARE(maskedRecord(), Header + onPort(sim, expected.constData()));
    const QByteArray out = cli->out();
    QVERIFY2(out.contains(told), out.constData());
    // A run with a mismatch ends as a failure does, its summary on standard error.
    const QByteArray err = cli->err();
    QVERIFY2(err.endsWith(" confirmed, 1 mismatched, 0 skipped (the last address is given)\n"), err.constData());
}

void TestCommission::operatorSetsThenQuits()
{
    SimProcess sim({"--devices", "2", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--last", "09", "--line",
        "9600,n,8,1", "--baud", "9600", "--record", recordPath()});
    QVERIFY(cli->waitForError(
        "found at 9600,n,8,1: address 01, 9600,n,8,1\ngive it address 07, 9600,n,8,1? y: yes, Enter: skip, q: end\n"));
    cli->write("perhaps\n");
    QVERIFY(cli->waitForError("y sets it, Enter skips it, q ends\n"));
    cli->write("y\n");
    QVERIFY(cli->waitForError("give it address 08, 9600,n,8,1?"));
    cli->write("q\n");
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(),
        QByteArray("07 confirmed: address 01, 9600,n,8,1 -> address 07, 9600,n,8,1\n"
                   "1 confirmed, 0 mismatched, 0 skipped (ended with q); next address 08\n"));
    QCOMPARE(maskedRecord(), Header + onPort(sim, "TIME,DEVICE,01,\"9600,n,8,1\",07,\"9600,n,8,1\",confirmed\r\n"));
}

void TestCommission::operatorSkipsThenInputEnds()
{
    SimProcess sim({"--devices", "1"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()});
    QVERIFY(cli->waitForError("give it address 07, 9600,n,8,1?"));
    cli->write("\n");
    QVERIFY(cli->waitForError("connect the next device\n"));
    cli->closeInput();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(),
        QByteArray("skipped: address 01, 9600,n,8,1\n"
                   "0 confirmed, 0 mismatched, 1 skipped (end of input); next address 07\n"));
    QCOMPARE(record(), Header);
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
}

// Lines from a pipe wait for their questions; a q among them ends the run at once.
void TestCommission::scriptAnswersInAdvance()
{
    SimProcess sim({"--devices", "2", "--swap-ms", SwapMs});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "07", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath()});
    cli->write("y\n\nq\n");
    QVERIFY(cli->waitForFinished(RunMs));
    QCOMPARE(cli->status(), 0);
    QCOMPARE(cli->out(),
        QByteArray("07 confirmed: address 01, 9600,n,8,1 -> address 07, 9600,n,8,1\n"
                   "skipped: address 01, 9600,n,8,1\n"
                   "1 confirmed, 0 mismatched, 1 skipped (ended with q); next address 08\n"));
    QCOMPARE(maskedRecord(), Header + onPort(sim, "TIME,DEVICE,01,\"9600,n,8,1\",07,\"9600,n,8,1\",confirmed\r\n"));
}

void TestCommission::interruptFinishesTheSummary()
{
    SimProcess sim({"--devices", "3"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "19200", "--record", recordPath(), "--yes", "--json"});
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() == 2, RunMs);
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->status(), 0);
    QCOMPARE(maskedRecord(), Header + onPort(sim, "TIME,DEVICE,01,\"9600,n,8,1\",01,\"19200,n,8,1\",confirmed\r\n"));
    const QList<QByteArray> lines = cli->out().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject device = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(device.value("result").toString(), QStringLiteral("confirmed"));
    QCOMPARE(device.value("asked").toObject().value("address").toInt(), 1);
    QCOMPARE(device.value("got").toObject().value("settings").toString(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(device.value("had").toObject().value("line").toString(), QStringLiteral("9600,n,8,1"));
    QVERIFY(device.value("time").toString().endsWith(QLatin1String("+05:30")));
    const QJsonObject summary = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(summary.value("ended").toString(), QStringLiteral("interrupted"));
    QCOMPARE(summary.value("confirmed").toInt(), 1);
    QCOMPARE(summary.value("next").toInt(), 2);
    QCOMPARE(summary.value("status").toString(), QStringLiteral("ok"));
}

void TestCommission::garbledReplyTouchesNothing()
{
    SimProcess sim({"--garble"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath(), "--yes"});
    QVERIFY(cli->waitForError("more than one device on the line? At 9600,n,8,1 the reply 1A 33 is no 7316 reply\n"));
    QTRY_VERIFY(sim.log().count(QLatin1String("read out [1A 33]")) >= 3);
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->err().count("more than one device on the line?"), 1);
    QCOMPARE(cli->out(), QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 01\n"));
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
    QCOMPARE(record(), Header);
}

// Resumed while the last device done is still on the line: it keeps its address.
void TestCommission::deviceAlreadyInTheRecord()
{
    const QByteArray done = Header
        + "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",02,\"19200,n,8,1\",confirmed\r\n"
          "2026-05-04T09:31:00+02:00,COM1,01,\"9600,n,8,1\",03,\"19200,n,8,1\",confirmed\r\n";
    QFile file(recordPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(done);
    file.close();
    SimProcess sim({"--addr", "03", "--baud", "19200"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--baud", "19200", "--record",
        recordPath(), "--resume", "--yes"});
    QVERIFY(cli->waitForError("found at 19200,n,8,1: address 03, 19200,n,8,1\n"
                              "this device already has address 03 from the record; connect the next device\n"));
    cli->interrupt();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->out(), QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 04\n"));
    QVERIFY2(!sim.log().contains(QLatin1String("set")), qPrintable(sim.log()));
    QCOMPARE(record(), done);
}

void TestCommission::portLostLeavesTheRecordIntact()
{
    SimProcess sim({"--devices", "3"});
    QVERIFY(sim.isReady());
    const auto cli = start({"commission", "--port", sim.device(), "--first", "1", "--line", "9600,n,8,1", "--baud",
        "9600", "--record", recordPath(), "--yes"});
    QTRY_VERIFY_WITH_TIMEOUT(lineCount() == 2, RunMs);
    sim.process().kill();
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->status(), 3);
    const QString err = QString::fromLocal8Bit(cli->err());
    QVERIFY2(
        err.contains(
            QStringLiteral("serial port %1 was lost and has been closed; check the connection\n").arg(sim.device())),
        qPrintable(err));
    QVERIFY2(err.endsWith(QLatin1String("1 confirmed, 0 mismatched, 0 skipped (the port was lost); next address 02\n")),
        qPrintable(err));
    QCOMPARE(maskedRecord(), Header + onPort(sim, "TIME,DEVICE,01,\"9600,n,8,1\",01,\"9600,n,8,1\",confirmed\r\n"));
}

void TestCommission::recordCheckedBeforeAnyDevice_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("told");

    const QByteArray done = Header + "2026-05-04T09:30:00+02:00,COM1,01,\"9600,n,8,1\",01,\"9600,n,8,1\",confirmed\r\n";
    QTest::newRow("in a missing directory")
        << "missing/record.csv" << QByteArray() << false << "cannot write the record";
    QTest::newRow("a directory") << "." << QByteArray() << false << "cannot write the record";
    QTest::newRow("a record, without --resume")
        << "record.csv" << done << false << "already holds a record: give --resume to go on with it, or another file";
    QTest::newRow("not a record") << "record.csv" << QByteArray("name,address\r\npump,01\r\n") << true
                                  << "is not a commissioning record";
}

void TestCommission::recordCheckedBeforeAnyDevice()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, resume);
    QFETCH(QString, told);
    const QString path = QDir::cleanPath(m_dir->filePath(file));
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
    QTest::qWait(100);
    QVERIFY2(!sim.log().contains(QLatin1String(" in [")), qPrintable(sim.log()));
    if (!content.isEmpty()) {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), content);
    }
}

QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"

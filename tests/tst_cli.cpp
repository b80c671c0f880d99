#include "SimProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

// param7316-cli against sim7316: every command and every exit status.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void readEndsEarly();
    void readAtTheWrongSpeed();
    void readJsonAndVerbose();
    void readSomethingElse();
    void setConfirmsAtTheNewSpeed();
    void setWithoutReply();
    void setNotTaken();
    void scanFinds38400();
    void scanFindsNothing();
    void usageErrorsSendNothing_data();
    void usageErrorsSendNothing();
    void portErrors();
    void ports();

private:
    struct Run
    {
        int status = -1;
        QString out;
        QString err;
        qint64 ms = 0;
    };
    static Run cli(const QStringList &arguments);
};

TestCli::Run TestCli::cli(const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(CLI_PATH), arguments);
    process.waitForFinished(10'000);
    Run run;
    run.ms = clock.elapsed();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return run;
}

void TestCli::readEndsEarly()
{
    SimProcess sim({"--addr", "17"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device()});
    QCOMPARE(run.out, QStringLiteral("address 17, 9600,n,8,1"));
    QCOMPARE(run.status, 0);
    qInfo("read against the simulator took %lld ms (process start included)", run.ms);
    QVERIFY2(run.ms < 900, qPrintable(QString::number(run.ms)));
}

void TestCli::readAtTheWrongSpeed()
{
    SimProcess sim({"--baud", "38400"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device()});
    QCOMPARE(run.err, QStringLiteral("no reply"));
    QCOMPARE(run.status, 1);
    QVERIFY2(run.ms >= 1000 && run.ms < 3000, qPrintable(QString::number(run.ms)));
}

void TestCli::readJsonAndVerbose()
{
    SimProcess sim({"--addr", "32", "--baud", "2400"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device(), "--line", "2400,n,8,1", "--json", "--verbose"});
    QCOMPARE(run.status, 0);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("status").toString(), QStringLiteral("ok"));
    QCOMPARE(result.value("address").toInt(), 32);
    QCOMPARE(result.value("settings").toString(), QStringLiteral("2400,n,8,1"));
    QCOMPARE(result.value("reply").toString(), QStringLiteral("32 31"));
    QVERIFY2(run.err.contains(QLatin1String("sent 3E 46 46 54 49 29 3C")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("received 32 31")), qPrintable(run.err));
}

void TestCli::readSomethingElse()
{
    SimProcess sim({"--garble"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device()});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("not a 7316 reply: 1A 33"));
}

void TestCli::setConfirmsAtTheNewSpeed()
{
    SimProcess sim;
    QVERIFY(sim.isReady());
    const Run set = cli({"set", "--port", sim.device(), "--addr", "12", "--baud", "19200"});
    QCOMPARE(set.out, QStringLiteral("address 12, 19200,n,8,1 (confirmed)"));
    QCOMPARE(set.status, 0);
    QCOMPARE(
        cli({"read", "--port", sim.device(), "--line", "19200,n,8,1"}).out, QStringLiteral("address 12, 19200,n,8,1"));
    QCOMPARE(cli({"read", "--port", sim.device()}).status, 1);
}

void TestCli::setWithoutReply()
{
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    const Run run = cli({"set", "--port", sim.device(), "--addr", "3", "--baud", "4800", "--json"});
    QCOMPARE(run.status, 1);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("status").toString(), QStringLiteral("no reply"));
    QCOMPARE(result.value("message").toString(), QStringLiteral("no reply at 4800,n,8,1 after the set frame"));
    QVERIFY(sim.log().contains(QLatin1String("set address 03, speed 4800")));
}

void TestCli::setNotTaken()
{
    SimProcess sim({"--refuse-set"});
    QVERIFY(sim.isReady());
    const Run run = cli({"set", "--port", sim.device(), "--addr", "05", "--baud", "9600"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err,
        QStringLiteral("mismatch: asked for address 05, 9600,n,8,1; the device reports address 01, 9600,n,8,1"));
}

void TestCli::scanFinds38400()
{
    SimProcess sim({"--addr", "07", "--baud", "38400"});
    QVERIFY(sim.isReady());
    const Run run = cli({"scan", "--port", sim.device()});
    QCOMPARE(run.out, QStringLiteral("found at 38400,n,8,1: address 07, 38400,n,8,1"));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err.split(u'\n').size(), 5);
    QVERIFY(run.err.startsWith(QLatin1String("scan: 2400,n,8,1 no reply")));
}

void TestCli::scanFindsNothing()
{
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    const Run run = cli({"scan", "--port", sim.device()});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err.split(u'\n').size(), 7);
    qInfo("a scan that finds nothing took %lld ms", run.ms);
    QVERIFY(run.ms < 3000);
}

void TestCli::usageErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"write", "--port", "DEVICE"};
    QTest::newRow("read without --port") << QStringList{"read"};
    QTest::newRow("--addr 33") << QStringList{"set", "--port", "DEVICE", "--addr", "33", "--baud", "9600"};
    QTest::newRow("--addr 00") << QStringList{"set", "--port", "DEVICE", "--addr", "00", "--baud", "9600"};
    QTest::newRow("--addr x1") << QStringList{"set", "--port", "DEVICE", "--addr", "x1", "--baud", "9600"};
    QTest::newRow("--baud 1200") << QStringList{"set", "--port", "DEVICE", "--addr", "5", "--baud", "1200"};
    QTest::newRow("set without --baud") << QStringList{"set", "--port", "DEVICE", "--addr", "5"};
    QTest::newRow("--port COM9") << QStringList{"read", "--port", "COM9"};
    QTest::newRow("--line bogus") << QStringList{"read", "--port", "DEVICE", "--line", "fast"};
    QTest::newRow("unknown option") << QStringList{"read", "--port", "DEVICE", "--speed", "9600"};
}

void TestCli::usageErrorsSendNothing()
{
    QFETCH(QStringList, arguments);
    SimProcess sim;
    QVERIFY(sim.isReady());
    arguments.replaceInStrings(QStringLiteral("DEVICE"), sim.device());
    const Run run = cli(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.startsWith(QLatin1String("param7316-cli: ")));
    QTest::qWait(100);
    QVERIFY2(!sim.log().contains(QLatin1String(" in [")), qPrintable(sim.log()));
}

void TestCli::portErrors()
{
    const Run missing = cli({"read", "--port", "/dev/param7316-no-such-device"});
    QCOMPARE(missing.status, 3);
    QVERIFY2(missing.err.contains(QStringLiteral("设备不存在")), qPrintable(missing.err));
    QTemporaryFile file;
    QVERIFY(file.open());
    const Run notATerminal = cli({"read", "--port", file.fileName(), "--json"});
    QCOMPARE(notATerminal.status, 3);
    QCOMPARE(QJsonDocument::fromJson(notATerminal.out.toUtf8()).object().value("status").toString(),
        QStringLiteral("port error"));
}

void TestCli::ports()
{
    qputenv("PARAM7316_COM2", "/dev/ttyUSB7");
    const Run run = cli({"ports"});
    qunsetenv("PARAM7316_COM2");
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QLatin1String("COM2 -> /dev/ttyUSB7 (PARAM7316_COM2)")), qPrintable(run.out));
    QVERIFY(run.out.contains(QLatin1String("COM1 -> ")));
    const Run json = cli({"ports", "--json"});
    QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object().value("mapping").toArray().size(), 8);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

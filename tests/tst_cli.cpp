/*
 * Runs the param7316-cli program as a child process against a simulated device, a pseudo-terminal
 * that the test answers itself, or a network server, and compares exit status, output, messages
 * and JSON with fixed texts. A test brings its peer up, puts the peer's path or address into the
 * arguments and runs the program through one of three helpers: a plain run, one with timed error
 * lines, or one whose frames the test answers. The tests share a temporary settings folder and the
 * process's environment, which the child runs are expected to see. A test that sets a port
 * variable or writes the settings file therefore has to take it back before the next one starts.
 */
#include "CliRun.h"
#include "DelayProxy.h"
#include "FakeSysRoot.h"
#include "FullListener.h"
#include "KeptSpeedServer.h"
#include "LineExchange.h"
#include "LineSettings.h"
#include "MadeUpDevice.h"
#include "PtyDevice.h"
#include "RefusingPort.h"
#include "Ser2net.h"
#include "SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace CliTexts;

// param7316-cli against sim7316: every command and every exit status. Its languages are
// tst_clilanguage's.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the tests and then runs the slots in the order they are
    // declared. A slot whose name ends in _data fills the table of the slot with the same name
    // before the suffix, which then runs once per row, or once in all if it has no table.
    void initTestCase();
    void readEndsEarly();
    void readAtTheWrongSpeed();
    void readSplitReply();
    void portLostDuringTheRead_data();
    void portLostDuringTheRead();
    void readJsonAndVerbose();
    void readSomethingElse();
    void answersThatAreNoReading_data();
    void answersThatAreNoReading();
    void telnetSubnegotiationFirst();
    void readThroughCom8();
    void echoingLine_data();
    void echoingLine();
    void echoingLineVerbose_data();
    void echoingLineVerbose();
    void scanJsonOnAnEchoingLine();
    void staleInputIsDropped();
    void replyEndsAfterThreeQuietCharacters_data();
    void replyEndsAfterThreeQuietCharacters();
    void quietTimeOfTheLine_data();
    void quietTimeOfTheLine();
    void setConfirmsAtTheNewSpeed();
    void setWithoutReply();
    void setNotTaken();
    void setAnsweredWithAnotherSpeed();
    void jsonErrorCodes_data();
    void jsonErrorCodes();
    void scanFinds38400();
    void scanFindsNothing();
    void usageErrorsSendNothing_data();
    void usageErrorsSendNothing();
    void portErrors_data();
    void portErrors();
    void ports();
    void comNumbersWithoutMapping();
    void placeholderPort_data();
    void placeholderPort();
    void mapAndUnmap();
    void settingsFileNotINI();
    void settingsFileNotWritten_data();
    void settingsFileNotWritten();
    void overTheNetwork_data();
    void overTheNetwork();
    void networkPortErrors();
    void version();
    void portChoiceFaults_data();
    void portChoiceFaults();
    void portsListsTheSystemsPorts();
    void slowLink_data();
    void slowLink();
    void handshakeDelayed_data();
    void handshakeDelayed();
    void nameWithTwoAddresses_data();
    void nameWithTwoAddresses();
    void serversTold_data();
    void serversTold();

private:
    // The user's settings folder of every run here (XDG_CONFIG_HOME): no mapping of the
    // machine's user takes part, and --map writes none there.
    QTemporaryDir m_config;
    // Where the CLI is expected to keep its COM mappings, worked out once from m_config. Between
    // tests no file stands here: the tests that write one remove it at their end, and
    // usageErrorsSendNothing() checks that there is none.
    QString m_settingsFile;

    using Run = ProgramRun::Result;
    // Runs under the locale variables given, none of the caller's.
    static Run cli(const QStringList &arguments, const QStringList &locale = English);
    // The same, in English, with its standard error's lines timed.
    static std::unique_ptr<ProgramRun> timed(const QStringList &arguments);
    // Runs the CLI against a device played on a pseudo-terminal: each frame seen on
    // the line is answered with the bytes given for it.
    static Run cliPlayed(const QStringList &arguments, PtyDevice &device, const QMap<QByteArray, QByteArray> &answers,
        const QByteArray &late = {}, int lateMs = 0);
};

// Bytes written into the line from the host side, as another program would.
static bool writeToLine(const QString &device, const QByteArray &bytes)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. Write-only is enough, as this side must not take bytes meant for another reader.
    const int fd = ::open(device.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        return false;
    // A short write counts as a failure too: for "zz" the call has to return 2. A caller that
    // waits for the whole marker in the simulator's log would otherwise wait for something that
    // was not sent.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// Has to come before the first run, as the folder is handed on through the environment. With an
// invalid temporary folder the check ends here and Qt Test runs none of the tests, so the user's
// own settings are not touched.
void TestCli::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_settingsFile = m_config.path() + QStringLiteral("/param7316/param7316.ini");
}

TestCli::Run TestCli::cli(const QStringList &arguments, const QStringList &locale)
{
    return CliRun::run(arguments, locale);
}

// Hands back the finished run itself and not its Result, because the arrival times of the error
// lines are asked of the run. Standard input is closed at once, so that a program reading it meets
// the end of input and does not wait for a key.
std::unique_ptr<ProgramRun> TestCli::timed(const QStringList &arguments)
{
    auto run = CliRun::start(arguments, English);
    run->closeInput();
    run->waitForFinished();
    return run;
}

// `late` follows each answer lateMs after it.
TestCli::Run TestCli::cliPlayed(const QStringList &arguments, PtyDevice &device,
    const QMap<QByteArray, QByteArray> &answers, const QByteArray &late, int lateMs)
{
    // Gathers what the CLI wrote across timer ticks, since a frame may arrive in pieces; a frame
    // is recognised only once all of its bytes are here.
    QByteArray seen;
    QTimer responder;
    // The callback runs in the test's own thread, so it fires only while waitForFinished() lets
    // events through. It holds references to locals of this function and to the caller's device,
    // which therefore have to outlive the run.
    QObject::connect(&responder, &QTimer::timeout, [&] {
        seen += device.readAvailable();
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            const qsizetype at = seen.indexOf(it.key());
            if (at < 0)
                continue;
            // Drops the frame and whatever stood before it, so that one frame gets one answer. A
            // second copy of the same frame, as scan sends at its next speed, is found on a later
            // tick and answered again.
            seen.remove(0, at + it.key().size());
            device.write(it.value());
            if (!late.isEmpty())
                // Tied to the responder, so that it dies with this run and never writes
                // into a device that a later test no longer has.
                QTimer::singleShot(lateMs, &responder, [&device, late] { device.write(late); });
        }
    });
    // One millisecond is short beside the times the tests tell apart, such as a late byte 20 ms
    // after the answer. The timer is set up before the program starts, so that the first frame
    // already finds a listener.
    responder.start(1);
    const auto run = CliRun::start(arguments, English);
    run->closeInput();
    run->waitForFinished();
    return run->result();
}

// A reply that is complete ends the wait. The bound of 900 ms lies below read's limit of one
// second although it includes the start of the process, so a CLI that sat out its limit could not
// pass.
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

// The simulator listens at 38400 baud and read asks at its default of 9600, so the request goes
// out and nothing comes back. The second of the three error lines is printed when the wait ends,
// which makes its time the end of the limit.
void TestCli::readAtTheWrongSpeed()
{
    SimProcess sim({"--baud", "38400"});
    QVERIFY(sim.isReady());
    const auto run = timed({"read", "--port", sim.device(), "--verbose"});
    QCOMPARE(run->errorLines(), QStringList({"sent 3E 46 46 54 49 29 3C", "received nothing", "no reply"}));
    QCOMPARE(run->status(), 1);
    // The one-second limit, from the request to its end.
    const QList<qint64> &at = run->errorLineTimes();
    // Two bounds from two starting points. The lower one counts from the start of the process, so
    // a "sent" line that is read late cannot make the wait look too short. The upper one counts
    // from the "sent" line and leaves 100 ms over the second, so a slow process start does not
    // count against it.
    QVERIFY2(at[1] >= 1000, qPrintable(QString::number(at[1])));
    const qint64 waited = at[1] - at[0];
    QVERIFY2(waited < 1100, qPrintable(QString::number(waited)));
}

// The reply's two bytes come 100 ms apart, as through a slow adapter: both are waited for.
void TestCli::readSplitReply()
{
    // At 9600 baud three characters take about 3.1 ms, so the 100 ms gap is some thirty times the
    // quiet time that ends an answer. A single byte must therefore not be taken for a finished
    // answer just because the line falls quiet after it.
    SimProcess sim({"--addr", "21", "--split", "100"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device()});
    QCOMPARE(run.out, QStringLiteral("address 21, 9600,n,8,1"));
    QCOMPARE(run.status, 0);
}

// The adapter goes away while the CLI waits: it ends then, not at its limit, with a port
// error rather than "no reply".
// Lost at the read frame of that number: scan stops at once, the speeds after it untried.
void TestCli::portLostDuringTheRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Counts the read frames seen on the line, from 1. In the scan row the first frame, at 2400
    // baud, stays unanswered and gives the one progress line; the port goes at the second frame,
    // so no verdict for 4800 or a later speed may follow.
    QTest::addColumn<int>("lostAtFrame");
    QTest::addColumn<QString>("before");
    QTest::newRow("read") << QStringList{"read"} << 1 << QString();
    QTest::newRow("scan, at its second speed") << QStringList{"scan"} << 2 << "scan: 2400,n,8,1 no reply\n";
}

// Plays a device that answers nothing and closes its end of the pseudo-terminal in the middle of a
// wait, which the CLI sees as an adapter pulled out.
void TestCli::portLostDuringTheRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lostAtFrame);
    QFETCH(QString, before);
    PtyDevice device;
    QVERIFY(device.isValid());
    QElapsedTimer clock;
    qint64 lostAt = -1;
    QByteArray seen;
    QTimer responder;
    connect(&responder, &QTimer::timeout, this, [&] {
        seen += device.readAvailable();
        // The bytes seen are not cut down here, so the count grows with the frames sent. The check
        // on lostAt makes the closing happen once; without it later ticks would find the same
        // count again and move the time forward.
        if (lostAt < 0 && seen.count(QByteArray::fromHex("3E 46 46 54 49 29 3C")) == lostAtFrame) {
            device.closeMaster();
            lostAt = clock.elapsed();
        }
    });
    responder.start(1);
    // Starting the clock after the responder is in order: the responder's callback needs the event
    // loop, which first runs in waitForFinished(), so the clock is running by the time lostAt is
    // read from it.
    clock.start();
    const auto run = CliRun::start(arguments + QStringList{"--port", device.slavePath()}, English);
    QVERIFY(run->waitForFinished());
    const qint64 endedAt = clock.elapsed();
    QVERIFY(lostAt >= 0);
    QCOMPARE(run->status(), 3);
    const QString lost = QStringLiteral("serial port %1 was lost and has been closed; check the connection\n");
    // The raw bytes of standard error are compared, final line break included, so an extra line
    // such as "no reply" after the loss would be noticed.
    QCOMPARE(QString::fromUtf8(run->err()), before + lost.arg(device.slavePath()));
    // Half a second is less than read's limit of one second, and less than the 1200 ms that scan's
    // four remaining speeds would take at 300 ms each. Passing it shows that the loss itself ended
    // the run.
    QVERIFY2(endedAt - lostAt < 500, qPrintable(QString::number(endedAt - lostAt)));
}

// With both options the JSON has standard output to itself and the trace goes to standard error; a
// trace line mixed into the output would make the parse give an empty object. In the reply 32 31
// the first byte holds the address in its two hex digits, 32, and the second is the code for 2400,
// as 33 is for 9600 and 34 for 19200.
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

// The second byte, 33, is the one a device at 9600 sends, so it is the first byte, 1A, that keeps
// this from being a reply. The answer is shown in hex and the status is 1, as for a device that
// says nothing.
void TestCli::readSomethingElse()
{
    SimProcess sim({"--garble"});
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device()});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("not a 7316 reply: 1A 33"));
}

// Two devices answering one after the other add up to a reply with another after it;
// noise is shown by its first 64 bytes and its length.
void TestCli::answersThatAreNoReading_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("err");
    // 17 33 and 05 34 are each a full reply on their own, address 17 at 9600 and address 05 at
    // 19200. Together they are four bytes without a pause between them, which one device does not
    // send, so neither half may be reported as the reading.
    QTest::newRow("read, two replies") << QStringList{"read"} << QByteArray::fromHex("17 33 05 34")
                                       << "more than one device on the line? 17 33 05 34 is not one reply";
    // Here the set frame gets an ordinary 05 33 from the test, and only the read-back that follows
    // is answered twice. The message has to say that it was the check after the set that went
    // wrong.
    QTest::newRow("set, two replies to the read-back")
        << QStringList{"set", "--addr", "05", "--baud", "9600"} << QByteArray::fromHex("05 33 17 33")
        << "at 9600,n,8,1 after the set frame: more than one device on the line? 05 33 17 33 is not one reply";
    // The speeds in the order scan tries them. A doubled answer does not end the scan: each of the
    // six gets its own verdict, and the closing line names the first one, 2400.
    QString scanned;
    for (const char *line : {"2400", "4800", "9600", "19200", "38400", "115200"})
        scanned += QStringLiteral("scan: %1,n,8,1 more than one device on the line? 17 33 05 34 is not one reply\n")
                       .arg(QLatin1String(line));
    QTest::newRow("scan, two replies at every speed")
        << QStringList{"scan"} << QByteArray::fromHex("17 33 05 34")
        << scanned + "at 2400,n,8,1: more than one device on the line? 17 33 05 34 is not one reply";
    // The echo of the request is taken out before the rest is judged, so the message quotes the
    // four bytes after it and not the seven before.
    QTest::newRow("read, echo, two replies")
        << QStringList{"read"} << QByteArray::fromHex("3E 46 46 54 49 29 3C 17 33 05 34")
        << "more than one device on the line? 17 33 05 34 is not one reply";
    // A 00 is skipped as an idle line only ahead of a reply. Between the two bytes of one it
    // belongs to the answer and spoils it: 17 00 33 is not read as 17 33.
    QTest::newRow("read, echo, 00 inside the reply")
        << QStringList{"read"} << QByteArray::fromHex("3E 46 46 54 49 29 3C 17 00 33") << "not a 7316 reply: 17 00 33";
    // Skipping idle bytes needs a whole reply right after them. Behind this 00 comes 1A, so
    // nothing is skipped and all four bytes are quoted.
    QTest::newRow("read, 00 before other bytes before the reply")
        << QStringList{"read"} << QByteArray::fromHex("00 1A 17 33") << "not a 7316 reply: 00 1A 17 33";
    // Sixty-four is the edge of the shortening. Exactly 64 bytes are written out in full, 63 times
    // "55 " and a last "55" without a blank; the row after this one has 100 bytes, of which the
    // first 64 are shown and then the total.
    QTest::newRow("read, 64 bytes of noise") << QStringList{"read"} << QByteArray(64, '\x55')
                                             << "not a 7316 reply: " + QStringLiteral("55 ").repeated(63) + "55";
    QTest::newRow("read, 100 bytes of noise")
        << QStringList{"read"} << QByteArray(100, '\x55')
        << "not a 7316 reply: " + QStringLiteral("55 ").repeated(63) + "55 ... (100 bytes in all)";
    // A Telnet server opens with IAC and an option request (FA to FE); FF FF is a
    // doubled data byte and FF F9 no request: both are noise, not a server.
    QTest::newRow("read, FF FF 33") << QStringList{"read"} << QByteArray::fromHex("FF FF 33")
                                    << "not a 7316 reply: FF FF 33";
    QTest::newRow("read, FF F9 05 33") << QStringList{"read"} << QByteArray::fromHex("FF F9 05 33")
                                       << "not a 7316 reply: FF F9 05 33";
}

// Plays both frames a row may cause. A row that runs read or scan sends no set frame and leaves
// the first entry unused, while the set row needs it answered to get as far as the read-back.
// Standard error is compared whole, scan's progress lines included.
void TestCli::answersThatAreNoReading()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, answer);
    QFETCH(QString, err);
    PtyDevice device;
    QVERIFY(device.isValid());
    const Run run = cliPlayed(arguments + QStringList{"--port", device.slavePath()}, device,
        {{QByteArray::fromHex("3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C"), QByteArray::fromHex("05 33")},
            {QByteArray::fromHex("3E 46 46 54 49 29 3C"), answer}});
    QCOMPARE(run.err, err);
    QCOMPARE(run.status, 1);
}

// A line that hears the host (the simulator's --echo and its kin): the echo is taken
// out, the wait goes on for the reply after it, and what came is still shown whole.
void TestCli::echoingLine_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The result's JSON: "error", "reply", "echo", "idle" (empty: not there).
    QTest::addColumn<QStringList>("json");
    const QString readEcho = QStringLiteral("3E 46 46 54 49 29 3C");
    const QString idleHint = QStringLiteral("%1 came before the reply and was skipped: the bus reads as an idle line "
                                            "there; check its bias and termination");
    QTest::newRow("read, echo and reply in one write")
        << QStringList{"--addr", "17", "--echo"} << QStringList{"read"} << 0 << "address 17, 9600,n,8,1"
        << "" << QStringList{"", readEcho + " 17 33", readEcho, ""};
    // Seven bytes with 30 ms between them take 180 ms, and the reply comes 100 ms later. The gaps
    // are far longer than the 3.1 ms of quiet that end an answer at 9600 baud, so an echo in
    // progress must keep the wait open.
    QTest::newRow("read, echo a byte every 30 ms, reply 100 ms after it")
        << QStringList{"--addr", "17", "--echo-split", "30", "--delay", "100"} << QStringList{"read"} << 0
        << "address 17, 9600,n,8,1"
        << "" << QStringList{"", readEcho + " 17 33", readEcho, ""};
    // Seven bytes 200 ms apart take longer than read's second: the limit counts from
    // the echo's last byte.
    QTest::newRow("read, echo a byte every 200 ms")
        << QStringList{"--addr", "17", "--echo-split", "200"} << QStringList{"read"} << 0 << "address 17, 9600,n,8,1"
        << "" << QStringList{"", readEcho + " 17 33", readEcho, ""};
    // A success with a warning: the address goes to standard output with status 0, and the hint
    // about the idle line goes to standard error. The JSON keeps the bytes whole under "reply" and
    // names what was taken out under "echo" and "idle".
    QTest::newRow("read, echo, stray 00")
        << QStringList{"--addr", "17", "--echo", "--stray", "00"} << QStringList{"read"} << 0
        << "address 17, 9600,n,8,1" << idleHint.arg("00") << QStringList{"", readEcho + " 00 17 33", readEcho, "00"};
    QTest::newRow("read, stray FF, no echo")
        << QStringList{"--addr", "17", "--stray", "FF"} << QStringList{"read"} << 0 << "address 17, 9600,n,8,1"
        << idleHint.arg("FF") << QStringList{"", "FF 17 33", "", "FF"};
    // One byte of the echo differs, 47 for 46, and a good reply, 17 33, follows it. The reading is
    // still refused: a request that came back changed means the line cannot be relied on, so the
    // status is 1 and standard output stays empty.
    QTest::newRow("read, echo altered")
        << QStringList{"--addr", "17", "--altered-echo"} << QStringList{"read"} << 1 << ""
        << "the request came back altered (3E 47 46 54 49 29 3C): another device is talking on the line at the same "
           "time?"
        << QStringList{"echo-altered", "3E 47 46 54 49 29 3C 17 33", "3E 47 46 54 49 29 3C", ""};
    QTest::newRow("read, the echo alone")
        << QStringList{"--echo", "--silent"} << QStringList{"read"} << 1 << ""
        << "no reply (only the request's echo came back: the line works, but no device answered)"
        << QStringList{"no-reply", readEcho, readEcho, ""};
    QTest::newRow("read, echo, something else")
        << QStringList{"--echo", "--garble"} << QStringList{"read"} << 1 << ""
        << "not a 7316 reply: 1A 33" << QStringList{"not-a-reply", readEcho + " 1A 33", readEcho, ""};
    // Set sends two frames, but "reply" and "echo" describe the read-back: the echo given here is
    // the read frame, not the set frame. The reply 12 34 then carries the new address and the code
    // for 19200.
    QTest::newRow("set, echo a byte every 10 ms, stray FF")
        << QStringList{"--echo-split", "10", "--stray", "FF"} << QStringList{"set", "--addr", "12", "--baud", "19200"}
        << 0 << "address 12, 19200,n,8,1 (confirmed)" << idleHint.arg("FF")
        << QStringList{"", readEcho + " FF 12 34", readEcho, "FF"};
    QTest::newRow("set, the echo alone")
        << QStringList{"--echo", "--silent"} << QStringList{"set", "--addr", "12", "--baud", "19200"} << 1 << ""
        << "no reply at 19200,n,8,1 after the set frame (only the request's echo came back: the line works, but no "
           "device answered)"
        << QStringList{"no-reply", readEcho, readEcho, ""};
    // The device is at 19200, fourth in scan's order, so three verdicts without a reply come
    // first. The idle-line hint is printed just ahead of the verdict of the speed it was seen at.
    QString scanned;
    for (const char *line : {"2400", "4800", "9600"})
        scanned += QStringLiteral("scan: %1,n,8,1 no reply\n").arg(QLatin1String(line));
    QTest::newRow("scan, echo and stray 00")
        << QStringList{"--addr", "07", "--baud", "19200", "--echo", "--stray", "00"} << QStringList{"scan"} << 0
        << "found at 19200,n,8,1: address 07, 19200,n,8,1"
        << scanned + idleHint.arg("00") + "\nscan: 19200,n,8,1 address 07, 19200,n,8,1" << QStringList{};
    // A single value in the last column means that "error" alone is looked at in the JSON, since
    // the test goes through as many keys as the row gives. An empty list leaves the JSON run out
    // altogether.
    QTest::newRow("scan, the echo alone")
        << QStringList{"--echo", "--silent"} << QStringList{"scan"} << 1 << ""
        << "no reply at any of the six speeds (only the request's echo came back: the line works, but no device "
           "answered)"
        << QStringList{"no-reply"};
    QTest::newRow("scan, echo altered")
        << QStringList{"--altered-echo"} << QStringList{"scan"} << 1 << ""
        << "at 2400,n,8,1: the request came back altered (3E 47 46 54 49 29 3C): another device is talking on the "
           "line at the same time?"
        << QStringList{"echo-altered"};
}

// Runs a row twice against the same simulator, first for the texts and then for the JSON. The
// second run meets the device as the first one left it: after the set row it already has address
// 12 at 19200, and its read-back gives the same bytes again.
void TestCli::echoingLine()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, json);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    arguments << "--port" << sim.device();
    const Run run = cli(arguments);
    QCOMPARE(run.status, status);
    // A failing scan has printed a verdict per speed before its result, so only the last line is
    // compared with the row's text. For read, set and a scan that finds the device, standard error
    // is compared whole.
    QCOMPARE(run.out, out);
    // Scan's progress lines before its last.
    QCOMPARE(arguments.first() == u"scan" && status != 0 ? run.err.section(u'\n', -1) : run.err, err);
    if (json.isEmpty())
        return;
    const Run asJson = cli(arguments + QStringList{"--json"});
    QCOMPARE(asJson.status, status);
    const QJsonObject result = QJsonDocument::fromJson(asJson.out.toUtf8()).object();
    const QStringList keys{"error", "reply", "echo", "idle"};
    // The key is joined to both sides so that a failed comparison names the field. A key that is
    // not in the object reads as an empty text, which is how a row says that the field should not
    // be there.
    for (qsizetype i = 0; i < json.size(); ++i)
        QCOMPARE(keys[i] + u'=' + result.value(keys[i]).toString(), keys[i] + u'=' + json[i]);
}

// --verbose: every byte as it came, then what was taken out of it.
void TestCli::echoingLineVerbose_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("lines");
    const QString idleHint = QStringLiteral("00 came before the reply and was skipped: the bus reads as an idle line "
                                            "there; check its bias and termination");
    QTest::newRow("echo, stray 00") << QStringList{"--addr", "17", "--echo", "--stray", "00"}
                                    << QStringList{"sent 3E 46 46 54 49 29 3C",
                                           "received 3E 46 46 54 49 29 3C 00 17 33",
                                           "taken out, the line's echo of the request: 3E 46 46 54 49 29 3C",
                                           "skipped, idle-line bytes before the reply: 00", idleHint,
                                           "address 17, 9600,n,8,1"};
    QTest::newRow("echo altered") << QStringList{"--addr", "17", "--altered-echo"}
                                  << QStringList{"sent 3E 46 46 54 49 29 3C", "received 3E 47 46 54 49 29 3C 17 33",
                                         "the request came back altered: 3E 47 46 54 49 29 3C",
                                         "the request came back altered (3E 47 46 54 49 29 3C): another device is "
                                         "talking on the line at the same time?"};
}

// Joins standard error in front of standard output, so one list covers both; this is the order of
// the joining, not of the printing. Trimming takes away the line break that is left at the end
// when the run printed no result, as in the altered row.
void TestCli::echoingLineVerbose()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, lines);
    SimProcess sim(simulator);
    QVERIFY(sim.isReady());
    const Run run = cli({"read", "--port", sim.device(), "--verbose"});
    QCOMPARE((run.err + u'\n' + run.out).trimmed().split(u'\n'), lines);
}

// A Telnet server may open with a subnegotiation (IAC SB, FF FA), the lowest of the
// commands that tell it.
// Each speed tried keeps every byte as it came, and what was echo and idle line.
void TestCli::scanJsonOnAnEchoingLine()
{
    // The fourth speed tried, 19200, is the device's, so four entries are expected and scan stops
    // there. Comparing whole objects also rejects a key too many: at 2400 the line echoes the
    // request but the device stays silent, and the entry must carry no "idle".
    SimProcess sim({"--addr", "07", "--baud", "19200", "--echo", "--stray", "00"});
    QVERIFY(sim.isReady());
    const Run run = cli({"scan", "--port", sim.device(), "--json"});
    QCOMPARE(run.status, 0);
    const QJsonArray tried = QJsonDocument::fromJson(run.out.toUtf8()).object().value("tried").toArray();
    QCOMPARE(tried.size(), 4);
    const QString echo = QStringLiteral("3E 46 46 54 49 29 3C");
    QCOMPARE(tried.first().toObject(), QJsonObject({{"line", "2400,n,8,1"}, {"reply", echo}, {"echo", echo}}));
    QCOMPARE(tried.last().toObject(),
        QJsonObject({{"line", "19200,n,8,1"}, {"reply", echo + " 00 07 34"}, {"echo", echo}, {"idle", "00"}}));
}

// The bytes are played on a local pseudo-terminal, so it is their pattern, FF followed by FA, that
// is recognised and not the kind of port. The status is 3, a port error, because the way to the
// device is wrong and nothing is said about the device itself.
void TestCli::telnetSubnegotiationFirst()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    const Run run = cliPlayed({"read", "--port", device.slavePath()}, device,
        {{QByteArray::fromHex("3E 46 46 54 49 29 3C"), QByteArray::fromHex("FF FA 2C 01 00 00 25 80 FF F0")}});
    QCOMPARE(run.err,
        QStringLiteral("the server speaks Telnet (FF FA 2C 01 00 00 25 80 FF F0), not raw TCP: use rfc2217://"));
    QCOMPARE(run.status, 3);
}

void TestCli::readThroughCom8()
{
    SimProcess sim({"--addr", "08"});
    QVERIFY(sim.isReady());
    // The variable is taken back before the first check. A failed QCOMPARE returns from the
    // function at once, and a variable still set then would turn COM8 into this test's device for
    // the tests that follow.
    qputenv("PARAM7316_COM8", sim.device().toLocal8Bit());
    const Run run = cli({"read", "--port", "COM8", "--json"});
    qunsetenv("PARAM7316_COM8");
    QCOMPARE(run.status, 0);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("message").toString(), QStringLiteral("address 08, 9600,n,8,1"));
    // "port" keeps the name the user gave, and "device" tells what it led to. Scripts can thus
    // match their own argument and still see the path that was opened.
    QCOMPARE(result.value("port").toString(), QStringLiteral("COM8"));
    QCOMPARE(result.value("device").toString(), sim.device());
}

// Noise at open, or the late answer to an earlier request, waits in the line's queue
// when the request goes out; it is not taken for the reply.
void TestCli::staleInputIsDropped()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    device.write(QByteArray::fromHex("29 36"));
    // Both old bytes have to be in the line's queue before the CLI starts. If one arrived after
    // the CLI had emptied its input it would count as part of the answer, and the test would fail
    // for a reason of its own.
    QVERIFY(device.waitUntilQueued(2));
    const Run run = cliPlayed(
        {"read", "--port", device.slavePath(), "--verbose"}, device, {{"\x3E\x46\x46\x54\x49\x29\x3C", "\x07\x33"}});
    QCOMPARE(run.out, QStringLiteral("address 07, 9600,n,8,1"));
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains(QLatin1String("received 07 33")), qPrintable(run.err));
}

// The quiet time is three characters of the line: at 2400 baud 12.5 ms, so a byte 80 ms
// after the reply is no part of it; at 300 baud 100 ms, so a byte 20 ms after it, come
// while the CLI waits, joins it, and the answer is more than the one reply a device gives.
void TestCli::replyEndsAfterThreeQuietCharacters_data()
{
    // The late byte's distance is measured from the answer, and the quiet time is worked out from
    // --line. The message says 9600 in the first row although the line is set to 2400, because the
    // speed reported is the one the reply's second byte, 33, stands for.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("2400: 07 33, 3C 80 ms later") << QStringLiteral("2400,n,8,1") << 80 << QStringLiteral("07 33") << 0
                                                 << QStringLiteral("address 07, 9600,n,8,1");
    QTest::newRow("300: 07 33, 3C 20 ms later")
        << QStringLiteral("300,n,8,1") << 20 << QStringLiteral("07 33 3C") << 1
        << QStringLiteral("more than one device on the line? 07 33 3C is not one reply");
}

// One late byte is played after the reply in both rows, and "reply" shows whether it was taken in.
// At 2400 baud the answer is closed 12.5 ms after 07 33, long before the byte at 80 ms; at 300
// baud the wait still has 80 of its 100 ms left when the byte comes.
void TestCli::replyEndsAfterThreeQuietCharacters()
{
    QFETCH(QString, line);
    QFETCH(int, lateMs);
    QFETCH(QString, reply);
    QFETCH(int, status);
    QFETCH(QString, message);
    PtyDevice device;
    QVERIFY(device.isValid());
    const Run run = cliPlayed({"read", "--port", device.slavePath(), "--line", line, "--json"}, device,
        {{QByteArray::fromHex("3E 46 46 54 49 29 3C"), QByteArray::fromHex("07 33")}}, QByteArray::fromHex("3C"),
        lateMs);
    QCOMPARE(run.status, status);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("reply").toString(), reply);
    QCOMPARE(result.value("message").toString(), message);
}

// Whole character times, start and stop bits included, to the nanosecond: below a
// millisecond at the higher speeds.
void TestCli::quietTimeOfTheLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("ns");
    // Three characters of ten bits, start, eight data and stop, are 30 bits; at 115200 baud that
    // is 260416.67 ns, expected as 260417. A result cut off and not rounded would be one
    // nanosecond short.
    QTest::newRow("115200,n,8,1: 30 bits") << QStringLiteral("115200,n,8,1") << qint64(260'417);
    QTest::newRow("38400,m,8,1: 33 bits") << QStringLiteral("38400,m,8,1") << qint64(859'375);
    // Half bits count: start, seven data, one parity and 1.5 stop bits are 10.5, three times that
    // 31.5, and 31.5 / 9600 s is 3281250 ns. Counting the stop bits as a whole number would give
    // 30 or 33 bits instead.
    QTest::newRow("9600,o,7,1.5: 31.5 bits") << QStringLiteral("9600,o,7,1.5") << qint64(3'281'250);
    QTest::newRow("2400,e,8,2: 36 bits") << QStringLiteral("2400,e,8,2") << qint64(15'000'000);
}

// Calls the program's own functions without starting it, as a time this short could not be
// measured on a running process. The settings text goes through the same parser type first, so a
// row also fails if its text is not accepted.
void TestCli::quietTimeOfTheLine()
{
    QFETCH(QString, line);
    QFETCH(qint64, ns);
    const std::optional<LineSettings> settings = LineSettings::parse(line);
    QVERIFY(settings);
    QCOMPARE(LineExchange::quietTime(settings.value_or(LineSettings{})).count(), ns);
}

// Starts with the device at 9600. After the set a read at 19200 finds address 12 and a read at the
// default speed gets nothing, which shows that the device has moved and that "confirmed" did not
// come from the old speed.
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
    // The JSON object carries what the device reports.
    const Run json
        = cli({"set", "--port", sim.device(), "--line", "19200,n,8,1", "--addr", "13", "--baud", "19200", "--json"});
    QCOMPARE(json.status, 0);
    const QJsonObject reading = QJsonDocument::fromJson(json.out.toUtf8()).object().value("reading").toObject();
    QCOMPARE(reading.value("address").toInt(), 13);
    QCOMPARE(reading.value("settings").toString(), QStringLiteral("19200,n,8,1"));
}

// No reply does not mean that the set had no effect. The simulator keeps silent but has taken the
// frame, as its log shows with address 03 and speed 4800; the address given as 3 has been filled
// up to two digits on the way.
void TestCli::setWithoutReply()
{
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    const Run run = cli({"set", "--port", sim.device(), "--addr", "3", "--baud", "4800", "--json"});
    QCOMPARE(run.status, 1);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("status").toString(), QStringLiteral("no reply"));
    QCOMPARE(result.value("error").toString(), QStringLiteral("no-reply"));
    QCOMPARE(result.value("message").toString(), QStringLiteral("no reply at 4800,n,8,1 after the set frame"));
    QVERIFY(sim.log().contains(QLatin1String("set address 03, speed 4800")));
}

// The device answers the read-back but has kept its old address. It stays unchanged between the
// two runs, so both meet the same state, and "reading" holds what the device reports, address 1,
// not the 5 that was asked for.
void TestCli::setNotTaken()
{
    SimProcess sim({"--refuse-set"});
    QVERIFY(sim.isReady());
    const Run run = cli({"set", "--port", sim.device(), "--addr", "05", "--baud", "9600"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err,
        QStringLiteral("mismatch: asked for address 05, 9600,n,8,1; the device reports address 01, 9600,n,8,1"));
    const Run json = cli({"set", "--port", sim.device(), "--addr", "05", "--baud", "9600", "--json"});
    QCOMPARE(json.status, 1);
    const QJsonObject reading = QJsonDocument::fromJson(json.out.toUtf8()).object().value("reading").toObject();
    QCOMPARE(reading.value("address").toInt(), 1);
    QCOMPARE(reading.value("settings").toString(), QStringLiteral("9600,n,8,1"));
}

// The right address, but the old speed: not what was asked for.
void TestCli::setAnsweredWithAnotherSpeed()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    // The set frame for 19200 differs from the one for 9600 in two bytes: the digit of the speed
    // is 34 and not 33, and the byte before the closing 3C goes up with it from 2B to 2C. The
    // table is matched byte for byte, so both have to be right for the frame to be answered.
    const Run run = cliPlayed({"set", "--port", device.slavePath(), "--addr", "05", "--baud", "19200"}, device,
        {{QByteArray::fromHex("3E 46 46 54 4F 30 35 34 30 33 30 31 2C 3C"), QByteArray::fromHex("05 34")},
            {QByteArray::fromHex("3E 46 46 54 49 29 3C"), QByteArray::fromHex("05 33")}});
    QCOMPARE(run.err,
        QStringLiteral("mismatch: asked for address 05, 19200,n,8,1; the device reports address 05, 9600,n,8,1"));
    QCOMPARE(run.status, 1);
}

// A failed command's "error" is a code for scripts, its "message" the text; a command
// that succeeded has no "error".
void TestCli::jsonErrorCodes_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("read, answered") << QStringList{} << QStringList{"read"} << 0 << QString()
                                    << QStringLiteral("address 01, 9600,n,8,1");
    QTest::newRow("read, not a reply") << QStringList{"--garble"} << QStringList{"read"} << 1
                                       << QStringLiteral("not-a-reply") << QStringLiteral("not a 7316 reply: 1A 33");
    QTest::newRow("read, echo altered")
        << QStringList{"--altered-echo"} << QStringList{"read"} << 1 << QStringLiteral("echo-altered")
        << QStringLiteral("the request came back altered (3E 47 46 54 49 29 3C): another device is talking on the line "
                          "at the same time?");
    QTest::newRow("set, mismatch")
        << QStringList{"--refuse-set"} << QStringList{"set", "--addr", "05", "--baud", "9600"} << 1
        << QStringLiteral("mismatch")
        << QStringLiteral("mismatch: asked for address 05, 9600,n,8,1; the device reports address 01, 9600,n,8,1");
    // The commission row covers a command that handles several devices: one confirmed and one
    // mismatched are enough to make the whole run fail with status 1 and the code of a single
    // mismatch, while the message gives the counts.
    QTest::newRow("commission, a set refused")
        << QStringList{"--devices", "2", "--faulty", "1", "--refuse-set"}
        << QStringList{"commission", "--first", "7", "--last", "7", "--line", "9600,n,8,1", "--baud", "9600",
               "--record", "RECORD", "--yes"}
        << 1 << QStringLiteral("mismatch")
        << QStringLiteral("1 confirmed, 1 mismatched, 0 skipped (the last address is given)");
}

void TestCli::jsonErrorCodes()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, message);
    // The two runs are started together with simulators of their own, described by their
    // arguments, so no device path is known here. The word DEVICE holds its place among the
    // arguments until there is one.
    arguments << "--port"
              << "DEVICE"
              << "--json";
    // The code is the same in Chinese.
    const QList<Run> runs = CliRun::atOnce({{simulator, arguments, English, {}}, {simulator, arguments, Chinese, {}}});
    QCOMPARE(runs.size(), 2);
    for (const Run &run : runs) {
        QCOMPARE(run.status, status);
        // Takes the last line of standard output as the result. Where a command prints one line
        // this is the whole output, and where lines come before the result they are left out of
        // the parse.
        const QJsonObject result = QJsonDocument::fromJson(run.out.section(u'\n', -1).toUtf8()).object();
        // Success is told by the key not being there at all, which an empty text would not show.
        // The comparison of the value that follows then holds for both cases, as a key that is not
        // there reads as empty.
        QCOMPARE(result.contains("error"), !error.isEmpty());
        QCOMPARE(result.value("error").toString(), error);
    }
    // Only the English run's message is compared, as the text follows the language while the
    // status and the code checked in the loop do not.
    QCOMPARE(
        QJsonDocument::fromJson(runs[0].out.section(u'\n', -1).toUtf8()).object().value("message").toString(), message);
}

void TestCli::scanFinds38400()
{
    // It answers late, yet within the time a speed is given.
    SimProcess sim({"--addr", "07", "--baud", "38400", "--delay", "200"});
    // The answer takes 200 ms of the 300 ms a speed is given. The device is at the fifth speed, so
    // standard error has five lines: four verdicts without a reply and the one that found it.
    QVERIFY(sim.isReady());
    const Run run = cli({"scan", "--port", sim.device()});
    QCOMPARE(run.out, QStringLiteral("found at 38400,n,8,1: address 07, 38400,n,8,1"));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err.split(u'\n').size(), 5);
    QVERIFY(run.err.startsWith(QLatin1String("scan: 2400,n,8,1 no reply")));
}

// Each speed is tried for its whole 300 ms and no longer. The upper bound runs from
// the first request to the last verdict as the CLI prints them, so the process start
// does not count; the lower one from the start, so late reading cannot shorten it.
void TestCli::scanFindsNothing()
{
    // Six speeds of 300 ms make 1800 ms, the lower bound. The upper one, 1950 ms, leaves 150 ms
    // for the changes of speed and the printing between them, which is less than one more wait
    // would take.
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    const auto run = timed({"scan", "--port", sim.device(), "--verbose"});
    QCOMPARE(run->status(), 1);
    QCOMPARE(run->out(), QByteArray());
    const QStringList &lines = run->errorLines();
    QStringList verdicts = lines.filter(QRegularExpression(QStringLiteral("^scan: ")));
    QCOMPARE(verdicts,
        QStringList({"scan: 2400,n,8,1 no reply", "scan: 4800,n,8,1 no reply", "scan: 9600,n,8,1 no reply",
            "scan: 19200,n,8,1 no reply", "scan: 38400,n,8,1 no reply", "scan: 115200,n,8,1 no reply"}));
    // Counts the requests as well as the verdicts: six frames for six speeds, so none is asked
    // twice and none is given a verdict without having been asked.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^sent 3E 46 46 54 49 29 3C$"))).size(), 6);
    QCOMPARE(lines.last(), QStringLiteral("no reply at any of the six speeds"));
    const qint64 last = run->lastErrorLineAt(QStringLiteral("scan: "));
    QVERIFY2(last >= 1800, qPrintable(QString::number(last)));
    const qint64 scan = last - run->firstErrorLineAt(QStringLiteral("sent "));
    qInfo("six speeds without an answer took %lld ms", scan);
    QVERIFY2(scan < 1950, qPrintable(QString::number(scan)));
}

// A usage error names what is wrong and points to --help; in JSON the code "usage" and
// the text alone.
void TestCli::usageErrorsSendNothing_data()
{
    // DEVICE and RECORD are replaced by a running simulator's path and a file in a temporary
    // folder. Most rows thus name a port that would open and answer, and it must be the arguments
    // alone that stop the run.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "give one command: ports, read, set, scan or commission";
    QTest::newRow("unknown command") << QStringList{"write", "--port", "DEVICE"} << "unknown command: write";
    QTest::newRow("read without --port") << QStringList{"read"} << "read needs --port";
    QTest::newRow("--addr 33") << QStringList{"set", "--port", "DEVICE", "--addr", "33", "--baud", "9600"}
                               << "--addr takes 01 to 32";
    QTest::newRow("--addr 00") << QStringList{"set", "--port", "DEVICE", "--addr", "00", "--baud", "9600"}
                               << "--addr takes 01 to 32";
    QTest::newRow("--addr x1") << QStringList{"set", "--port", "DEVICE", "--addr", "x1", "--baud", "9600"}
                               << "--addr takes 01 to 32";
    QTest::newRow("set without --addr") << QStringList{"set", "--port", "DEVICE", "--baud", "9600"}
                                        << "set needs --addr";
    QTest::newRow("--baud 1200") << QStringList{"set", "--port", "DEVICE", "--addr", "5", "--baud", "1200"}
                                 << "--baud takes 2400, 4800, 9600, 19200, 38400 or 115200";
    QTest::newRow("set without --baud") << QStringList{"set", "--port", "DEVICE", "--addr", "5"} << "set needs --baud";
    QTest::newRow("commission without --baud") << QStringList{"commission", "--port", "DEVICE", "--first", "1",
        "--record", "RECORD"} << "commission needs --baud";
    QTest::newRow("--port COM9") << QStringList{"read", "--port", "COM9"}
                                 << "--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or "
                                    "tcp://HOST:PORT, not COM9";
    QTest::newRow("--line bogus") << QStringList{"read", "--port", "DEVICE", "--line", "fast"}
                                  << "--line: not line settings: fast";
    QTest::newRow("unknown option") << QStringList{"read", "--port", "DEVICE", "--speed", "9600"}
                                    << "Unknown option 'speed'.";
    QTest::newRow("read --baud") << QStringList{"read", "--port", "DEVICE", "--baud", "57600"}
                                 << "read does not take --baud (taken by: set and commission)";
    QTest::newRow("ports --port") << QStringList{"ports", "--port", "DEVICE"}
                                  << "ports does not take --port (taken by: read, set, scan and commission)";
    QTest::newRow("scan --addr") << QStringList{"scan", "--port", "DEVICE", "--addr", "5"}
                                 << "scan does not take --addr (taken by: set)";
    QTest::newRow("set --yes") << QStringList{"set", "--port", "DEVICE", "--addr", "5", "--baud", "9600", "--yes"}
                               << "set does not take --yes (taken by: commission)";
#ifndef Q_OS_WIN
    QTest::newRow("1.5 stop bits on a local port")
        << QStringList{"read", "--port", "DEVICE", "--line", "9600,n,8,1.5"}
        << "--line: 1.5 stop bits: this system's serial driver offers only 1 or 2 (they can be set over rfc2217://)";
#endif
    QTest::newRow("--map COM9") << QStringList{"ports", "--map", "COM9=/dev/ttyUSB0"}
                                << "--map takes COMn=DEVICE, COMn one of COM1-COM8: COM9=/dev/ttyUSB0";
    QTest::newRow("--map without a device")
        << QStringList{"ports", "--map", "COM1"} << "--map takes COMn=DEVICE, COMn one of COM1-COM8: COM1";
    // A COM name means nothing off Windows.
    QTest::newRow("--map to COM12") << QStringList{"ports", "--map", "COM1=COM12"}
                                    << "--map: not a device: COM12; write a device such as /dev/ttyUSB0, "
                                       "rfc2217://HOST:PORT or tcp://HOST:PORT";
    QTest::newRow("--map to a bad address") << QStringList{"ports", "--map", "COM1=tcp://gateway"}
                                            << "--map: not a device: tcp://gateway; write a device such as "
                                               "/dev/ttyUSB0, rfc2217://HOST:PORT or tcp://HOST:PORT";
    QTest::newRow("--unmap COM0") << QStringList{"ports", "--unmap", "COM0"} << "--unmap takes one of COM1-COM8: COM0";
    QTest::newRow("--map and --unmap") << QStringList{"ports", "--map", "COM1=DEVICE", "--unmap", "COM2"}
                                       << "give one --map or --unmap at a time";
}

// Proves a negative: the wrong arguments must leave no trace on the line, in the record file or in
// the settings file. Each row runs twice, as text and as JSON, and the line is looked at once
// after both.
void TestCli::usageErrorsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY(sim.isReady());
    QTemporaryDir records;
    // Replaces the word inside longer arguments too, so COM1=DEVICE becomes a mapping to the
    // simulator's path.
    arguments.replaceInStrings(QStringLiteral("DEVICE"), sim.device());
    arguments.replaceInStrings(QStringLiteral("RECORD"), records.filePath(QStringLiteral("record.csv")));
    const Run run = cli(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QStringLiteral("param7316-cli: %1\n%2").arg(message, TryHelp));
    const Run json = cli(arguments + QStringList{"--json"});
    QCOMPARE(json.status, 2);
    const QJsonObject result = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(result.value("error").toString(), QStringLiteral("usage"));
    QCOMPARE(result.value("message").toString(), message);
    // The line keeps order: once a marker written after the runs has reached the
    // device, anything they sent would have come before it.
    QVERIFY(writeToLine(sim.device(), "zz"));
    QVERIFY2(sim.waitForLog(QStringLiteral(" in [7A 7A] ignored")), qPrintable(sim.logSoFar()));
    const QString log = sim.logSoFar();
    // The first " in [" of the log has to be the one of the marker, 7A 7A being the two letters z.
    // Had one of the runs sent a frame, its own line would stand earlier and the two positions
    // would differ.
    QVERIFY2(log.indexOf(QLatin1String(" in [")) == log.indexOf(QLatin1String(" in [7A 7A] ignored")), qPrintable(log));
    QVERIFY(!QFile::exists(records.filePath(QStringLiteral("record.csv"))));
    QVERIFY(!QFile::exists(m_settingsFile));
}

// The cause in the run's language, then the system's own text in parentheses (English in
// the C locale; "SYSTEM" stands for it in Chinese, where Qt translates some of it).
// NOWHERE and GONE stand for made-up device paths of this run's own.
void TestCli::portErrors_data()
{
    // The capital words are filled in by the test, since paths and process numbers differ from run
    // to run. SYSTEM is kept to the end and matches whatever the system says at that place, while
    // the rows that spell the system's text out check that too.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("error");

    QTest::newRow("no such device") << "NOWHERE"
                                    << "cannot open serial port NOWHERE: no such device (No such "
                                       "file or directory)\nCheck the device path and that the adapter is connected."
                                    << "无法打开串口 NOWHERE：设备不存在（SYSTEM）\n"
                                       "请检查设备路径以及转换器是否已连接。"
                                    << "no-device";
    QTest::newRow("COM5 mapped to nothing")
        << "COM5"
        << "cannot open serial port COM5 (GONE): no such device (No such file or directory)\n"
           "PARAM7316_COM5 names this device: check that the adapter is connected and the variable is right."
        << "无法打开串口 COM5（GONE）：设备不存在（SYSTEM）\n"
           "该设备由环境变量 PARAM7316_COM5 指定，请检查转换器是否已连接、变量是否正确。"
        << "no-device";
    QTest::newRow("a plain file")
        << "FILE"
        << "cannot open serial port FILE: not a serial device (Inappropriate ioctl for "
           "device)\nparam7316-cli ports lists the serial ports."
        << "无法打开串口 FILE：不是串口设备（SYSTEM）\n用 param7316-cli ports 可列出本机的串口。"
        << "not-serial";
    // The holder is this test, whose lock file Qt names after the device's path.
    QTest::newRow("in use") << "DEVICE"
                            << "cannot open serial port DEVICE: in use by another program (SYSTEM)\n"
                               "process PID (tst_cli) holds its lock file LOCK: close that program and try again."
                            << "无法打开串口 DEVICE：正被其他程序占用（SYSTEM）\n"
                               "进程 PID（tst_cli）持有它的锁文件 LOCK：请关闭该程序后再试。"
                            << "port-in-use";
    // An error the system reports that has no name of its own (EISDIR).
    QTest::newRow("a directory") << "DIR"
                                 << "cannot open serial port DIR: the system refused to open it (SYSTEM)"
                                 << "无法打开串口 DIR：系统拒绝打开（SYSTEM）"
                                 << "open-failed";
}

void TestCli::portErrors()
{
    QFETCH(QString, port);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QFETCH(QString, error);
    QTemporaryFile file;
    QVERIFY(file.open());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.isReady());
    // Lives until the function returns, so in the row that opens it the port stays taken through
    // all four runs. The lock file then carries this test's process number and name, which the
    // expected message quotes.
    QSerialPort holder(sim.device());
    if (port == u"DEVICE")
        QVERIFY(holder.open(QIODevice::ReadWrite));
    for (QString *text : {&port, &english, &chinese})
        text->replace(QStringLiteral("DIR"), dir.path())
            .replace(QStringLiteral("FILE"), file.fileName())
            .replace(
                QStringLiteral("LOCK"), QStringLiteral("/var/lock/LCK..") + QString(sim.device()).replace(u'/', u'_'))
            .replace(QStringLiteral("PID"), QString::number(QCoreApplication::applicationPid()))
            .replace(QStringLiteral("DEVICE"), sim.device())
            .replace(QStringLiteral("NOWHERE"), MadeUpDevice::path(QStringLiteral("no-such-device")))
            .replace(QStringLiteral("GONE"), MadeUpDevice::path(QStringLiteral("gone")));
    // Set for all rows, though only the COM5 row goes through it. It names the same made-up path
    // that GONE was replaced with, so the message can be compared with the path in it.
    qputenv("PARAM7316_COM5", MadeUpDevice::path(QStringLiteral("gone")).toLocal8Bit());

    for (const QString &expected : {english, chinese}) {
        const Run run = cli({"read", "--port", port}, expected == english ? English : Chinese);
        const Run json = cli({"read", "--port", port, "--json"}, expected == english ? English : Chinese);
        QCOMPARE(run.status, 3);
        // The text is escaped first and SYSTEM replaced afterwards, otherwise the inserted pattern
        // would be escaped as well and match only itself. The pattern stops at a line break or a
        // full-width bracket, so in the Chinese text it cannot run past the bracket that closes
        // the cause.
        const QString pattern = QRegularExpression::escape(expected).replace(QStringLiteral("SYSTEM"), "[^\\n）]+");
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(run.err).hasMatch(),
            qPrintable(run.err));
        QCOMPARE(json.status, 3);
        const QJsonObject result = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(result.value("command").toString(), QStringLiteral("read"));
        QCOMPARE(result.value("status").toString(), QStringLiteral("port error"));
        QCOMPARE(result.value("error").toString(), error);
        // The JSON carries the same text as standard error, hints and line breaks included. It is
        // compared with the first run and not with the pattern, so the system's part has to be the
        // same too.
        QCOMPARE(result.value("message").toString(), run.err);
        QCOMPARE(result.value("port").toString(), port);
    }
    qunsetenv("PARAM7316_COM5");
}

// Whether each COM name's device is there, as the window's port list tells it; a network
// port is not looked up. No line ends in blanks.
void TestCli::ports()
{
    PtyDevice device;
    QVERIFY(device.isValid());
    // Covers the states of the first four names: a device that is there, one that is not, a
    // network address and something that is no address. For the later numbers value() gives an
    // empty text, and a variable set to nothing counts as no mapping; COM5 is then set again by
    // itself.
    const QStringList mapped{device.slavePath(), "/dev/param7316-gone", "tcp://gateway:4001", "tcp://bad"};
    for (int port = 1; port <= 8; ++port)
        qputenv(qPrintable(QStringLiteral("PARAM7316_COM%1").arg(port)), mapped.value(port - 1).toLocal8Bit());
    qputenv("PARAM7316_COM5", "/dev/param7316-gone-too");
    const Run run = cli({"ports"});
    const Run json = cli({"ports", "--json"});
    for (int port = 1; port <= 8; ++port)
        qunsetenv(qPrintable(QStringLiteral("PARAM7316_COM%1").arg(port)));
    QCOMPARE(run.status, 0);
    const QStringList lines = run.out.split(u'\n');
    const qsizetype mapping = lines.indexOf(QStringLiteral("COM1-COM8:"));
    // The position has to be above 0, not just found: the list of serial ports comes before this
    // heading.
    QVERIFY2(mapping > 0, qPrintable(run.out));
    QCOMPARE(lines.mid(mapping + 1, 5),
        QStringList({QStringLiteral("  COM1 -> %1 (PARAM7316_COM1): present").arg(device.slavePath()),
            "  COM2 -> /dev/param7316-gone (PARAM7316_COM2): not present",
            "  COM3 -> tcp://gateway:4001 (PARAM7316_COM3): network port, not looked up",
            "  COM4 -> tcp://bad (PARAM7316_COM4): not a network port address",
            "  COM5 -> /dev/param7316-gone-too (PARAM7316_COM5): not present"}));
    // Unmapped (set to nothing): the usual device, whichever this machine has.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^  COM8 -> /dev/ttyS7: (not )?present$")).match(lines.last()).hasMatch(),
        qPrintable(run.out));
    for (const QString &line : lines)
        QVERIFY2(!line.endsWith(u' '), qPrintable(u'"' + line + u'"'));
    const QJsonArray entries = QJsonDocument::fromJson(json.out.toUtf8()).object().value("mapping").toArray();
    QCOMPARE(entries.size(), 8);
    QCOMPARE(entries[0].toObject().value("present"), QJsonValue(true));
    QCOMPARE(entries[1].toObject().value("present"), QJsonValue(false));
    // Null is a third answer beside true and false. The network port was not looked up, so the CLI
    // claims neither that it is there nor that it is not.
    QCOMPARE(entries[2].toObject().value("present"), QJsonValue(QJsonValue::Null));
}

// A laptop with one USB adapter and the 8250 driver's placeholders: COM1 is the adapter,
// read without mapping anything; the placeholders are not present.
void TestCli::comNumbersWithoutMapping()
{
    SimProcess sim({"--addr", "06"});
    QVERIFY(sim.isReady());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    // Four ttyS entries whose UART type is 0, which is how the 8250 driver shows a number with no
    // chip behind it. With none of them real, the first COM number is free for the adapter.
    for (int index = 0; index < 4; ++index)
        QVERIFY(root.addUart(index, 0));
    const QString adapter = root.device(FakeSysRoot::ownAdapterName());
    QVERIFY(root.addAdapter(
        FakeSysRoot::ownAdapterName(), sim.device(), QStringLiteral("usb-FTDI_FT232R_USB_UART_A10KZP5X-if00-port0")));
    const Run read = cli({"read", "--port", "COM1"});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, QStringLiteral("address 06, 9600,n,8,1"));
    const Run ports = cli({"ports"});
    QCOMPARE(ports.status, 0);
    const QStringList lines = ports.out.split(u'\n');
    const qsizetype mapping = lines.indexOf(QStringLiteral("COM1-COM8:"));
    QVERIFY2(mapping > 0, qPrintable(ports.out));
    // The adapter takes the place of ttyS0 and does not push the others along: COM2 is still
    // ttyS1, COM3 ttyS2 and COM4 ttyS3. Had it been put in front of them, COM2 would be ttyS0.
    QCOMPARE(lines.mid(mapping + 1, 4),
        QStringList({QStringLiteral("  COM1 -> %1: present").arg(adapter),
            QStringLiteral("  COM2 -> %1: not present").arg(root.device(QStringLiteral("ttyS1"))),
            QStringLiteral("  COM3 -> %1: not present").arg(root.device(QStringLiteral("ttyS2"))),
            QStringLiteral("  COM4 -> %1: not present").arg(root.device(QStringLiteral("ttyS3")))}));
    const QJsonArray entries
        = QJsonDocument::fromJson(cli({"ports", "--json"}).out.toUtf8()).object().value("mapping").toArray();
    QCOMPARE(entries[0].toObject().value("device").toString(), adapter);
    // The source says where a mapping came from: "system" when nobody has mapped the name and
    // "file" for the settings file. Together with "mapped" being false it shows that COM1 was
    // found without being configured.
    QCOMPARE(entries[0].toObject().value("source").toString(), QStringLiteral("system"));
    QCOMPARE(entries[0].toObject().value("mapped"), QJsonValue(false));
    QCOMPARE(entries[0].toObject().value("present"), QJsonValue(true));
    QCOMPARE(entries[2].toObject().value("present"), QJsonValue(false));
}

// Opening a placeholder says that no port is there and where the adapters are, in both
// languages. PLACEHOLDER and ADAPTER stand for the made-up machine's ttyS2 and adapter.
void TestCli::placeholderPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("COM3, an adapter connected")
        << "COM3" << true
        << "cannot open serial port COM3 (PLACEHOLDER): no serial port is there (no UART behind PLACEHOLDER)\n"
           "USB adapters connected: COM1 (ADAPTER). param7316-cli ports lists the serial ports."
        << "无法打开串口 COM3（PLACEHOLDER）：这里没有串口（no UART behind PLACEHOLDER）\n"
           "已连接的 USB 转换器：COM1（ADAPTER）。用 param7316-cli ports 可列出本机的串口。";
    QTest::newRow("named directly, no adapter")
        << "PLACEHOLDER" << false
        << "cannot open serial port PLACEHOLDER: no serial port is there (no UART behind PLACEHOLDER)\n"
           "No USB adapter is connected either; one connected takes the first COM number without a UART. "
           "param7316-cli ports lists the serial ports."
        << "无法打开串口 PLACEHOLDER：这里没有串口（no UART behind PLACEHOLDER）\n"
           "也没有连接 USB 转换器；连接后，它将占用第一个没有串口芯片的 COM 号。用 param7316-cli ports "
           "可列出本机的串口。";
}

// Builds a machine with a placeholder at ttyS0, a real UART of type 4 at ttyS1 and another
// placeholder at ttyS2. An adapter takes the first number without a UART, COM1, so COM3 still
// leads to ttyS2, the port under test.
void TestCli::placeholderPort()
{
    QFETCH(QString, port);
    QFETCH(bool, adapter);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    PtyDevice device;
    PtyDevice adapterEnd;
    QVERIFY(device.isValid() && adapterEnd.isValid());
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.addUart(0, 0));
    QVERIFY(root.addUart(1, 4));
    // A node that would open: only the port's type tells that nothing is behind it.
    QVERIFY(root.addUart(2, 0, device.slavePath()));
    if (adapter)
        QVERIFY(
            root.addAdapter(QStringLiteral("ttyUSB0"), adapterEnd.slavePath(), QStringLiteral("usb-FTDI-if00-port0")));
    for (QString *text : {&port, &english, &chinese})
        text->replace(QStringLiteral("PLACEHOLDER"), root.device(QStringLiteral("ttyS2")))
            .replace(QStringLiteral("ADAPTER"), root.device(QStringLiteral("ttyUSB0")));
    for (const QString &expected : {english, chinese}) {
        const QStringList locale = expected == english ? English : Chinese;
        const Run run = cli({"read", "--port", port}, locale);
        QCOMPARE(run.status, 3);
        QCOMPARE(run.err, expected);
        const Run json = cli({"read", "--port", port, "--json"}, locale);
        QCOMPARE(json.status, 3);
        const QJsonObject result = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(result.value("error").toString(), QStringLiteral("no-uart"));
        QCOMPARE(result.value("message").toString(), expected);
    }
    // The pseudo-terminal behind ttyS2 has received no byte. A CLI that went by whether the node
    // opens would have opened it and sent its request here.
    QCOMPARE(device.readAvailable(), QByteArray());
}

// --map writes the settings file and says where; the next open of the COM name reaches
// the device; the variable wins over the file; --unmap takes the mapping out again.
void TestCli::mapAndUnmap()
{
    SimProcess sim({"--addr", "06"});
    QVERIFY(sim.isReady());
    // The name is given in small letters and comes out as COM6, in the message and in the file.
    // This is a first mapping, so the CLI also makes the folder and the file.
    const Run map = cli({"ports", "--map", "com6=" + sim.device()});
    QCOMPARE(map.status, 0);
    QCOMPARE(map.out,
        QStringLiteral("COM6 -> %1 written to %2; the window and param7316-cli use it from the next time COM6 is "
                       "opened.")
            .arg(sim.device(), m_settingsFile));
    QFile file(m_settingsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is compared whole, so it holds one section with one entry and nothing else the CLI
    // might have added.
    QCOMPARE(file.readAll(), QStringLiteral("[ports]\nCOM6=%1\n").arg(sim.device()).toUtf8());
    file.close();

    const Run read = cli({"read", "--port", "COM6"});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, QStringLiteral("address 06, 9600,n,8,1"));
    const Run ports = cli({"ports"});
    QVERIFY2(ports.out.contains(QStringLiteral("\nsettings file: %1\nCOM1-COM8:\n").arg(m_settingsFile)),
        qPrintable(ports.out));
    QVERIFY2(ports.out.contains(QStringLiteral("\n  COM6 -> %1 (settings file): present\n").arg(sim.device())),
        qPrintable(ports.out));
    const QJsonObject listed = QJsonDocument::fromJson(cli({"ports", "--json"}).out.toUtf8()).object();
    QCOMPARE(listed.value("mapping").toArray()[5].toObject().value("source").toString(), QStringLiteral("file"));
    QCOMPARE(listed.value("settings").toObject().value("problem"), QJsonValue(QJsonValue::Null));

    const QString gone = MadeUpDevice::path(QStringLiteral("gone"));
    // Names a device that does not exist, while the file still maps COM6 to the simulator, which
    // would answer. Status 3 for the read therefore shows that the variable was followed. Both
    // runs need it set, and it goes before the first check.
    qputenv("PARAM7316_COM6", gone.toLocal8Bit());
    const Run overridden = cli({"read", "--port", "COM6"});
    const Run unmap = cli({"ports", "--unmap", "COM6"});
    qunsetenv("PARAM7316_COM6");
    QCOMPARE(overridden.status, 3);
    QCOMPARE(unmap.status, 0);
    // Two different things stand in one message: the mapping taken out of the file was the
    // simulator's, and what COM6 stands for now is the variable's device. Without the second line
    // a user could wonder why the name still does not lead to the system's port.
    QCOMPARE(unmap.out,
        QStringLiteral("COM6's mapping to %1 removed from %2; COM6 now stands for %3.\n"
                       "PARAM7316_COM6 is set and wins over the file: COM6 stands for %3 while it is set.")
            .arg(sim.device(), m_settingsFile, gone));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(!file.readAll().contains("COM6"), qPrintable(m_settingsFile));
    file.close();
    // Taking out a mapping that is not there is no error: the status is 0 and the message says
    // what the name stands for. With the variable gone as well that is the sixth of the system's
    // ports, ttyS5.
    const Run again = cli({"ports", "--unmap", "COM6", "--json"});
    QCOMPARE(again.status, 0);
    const QJsonObject result = QJsonDocument::fromJson(again.out.toUtf8()).object();
    QCOMPARE(result.value("message").toString(),
        QStringLiteral("COM6 had no mapping in %1; it stands for /dev/ttyS5.").arg(m_settingsFile));
    QCOMPARE(result.value("source").toString(), QStringLiteral("system"));
    // COM6 is the system's /dev/ttyS5 again, which every copy of the suite on this machine
    // opens here: while one does, Qt's lock file for it in /var/lock tells the others it is
    // in use. So this read has a lock folder of its own, in a mount namespace (a user
    // namespace's too, so that no root is needed), where there are namespaces.
    const QStringList readCom6{"read", "--port", "COM6"};
    const QProcessEnvironment english = ProgramRun::withLocale(English);
    // Tries out once whether this machine lets an ordinary user have such namespaces, with a
    // command that does nothing else. Where it does not, the read runs plainly and shares
    // /var/lock with the rest of the machine.
    const bool namespaces = ProgramRun::finished(QStringLiteral("unshare"), {"-r", "-m", "true"}, english).status == 0;
    // The argument after the script becomes the shell's $0, so that "$@" is the CLI and its
    // arguments and nothing more. With exec the CLI takes the shell's place, and its status is the
    // one the run ends with.
    const QStringList ownLocks{"-r", "-m", "sh", "-c", "mount -t tmpfs none /var/lock && exec \"$@\"", "sh"};
    const QStringList inOwnLocks = ownLocks + QStringList{CliRun::program()} + readCom6;
    const Run unmapped
        = namespaces ? ProgramRun::finished(QStringLiteral("unshare"), inOwnLocks, english) : cli(readCom6);
    QCOMPARE(unmapped.status, 3);
    const QString hint
        = QStringLiteral("\nNo USB adapter is connected either; one connected takes the first COM number "
                         "without a UART. param7316-cli ports lists the serial ports.\n"
                         "param7316-cli ports --map COM6=DEVICE maps COM6 to a device (in "
                         "%1); the environment variable PARAM7316_COM6 can name it too.");
    QVERIFY2(unmapped.err.endsWith(hint.arg(m_settingsFile)), qPrintable(unmapped.err));
    // Leaves the settings folder as the other tests expect it. The check also says something:
    // --unmap took the entry out but left the file itself there.
    QVERIFY(QFile::remove(m_settingsFile));
}

// A settings file that is not INI is used for nothing and written over by nothing.
void TestCli::settingsFileNotINI()
{
    // The bracket of the section's name is not closed, while the entry after it is well formed.
    // The CLI must not pick that entry out: COM2 is still listed as ttyS1, not as the device named
    // here.
    const QByteArray text = "[ports\nCOM2=/dev/ttyUSB4\n";
    QVERIFY(QDir().mkpath(m_config.path() + QStringLiteral("/param7316")));
    QFile file(m_settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();
    const QString problem
        = QStringLiteral("the settings file %1 is not in the INI format; it is left as it is: correct or remove it")
              .arg(m_settingsFile);
    const Run ports = cli({"ports"});
    QCOMPARE(ports.status, 0);
    QVERIFY2(
        ports.out.contains(QStringLiteral("\n  its mappings are not used: %1\n").arg(problem)), qPrintable(ports.out));
    QVERIFY2(ports.out.contains(QLatin1String("\n  COM2 -> /dev/ttyS1: ")), qPrintable(ports.out));
    // A mapping to another name, so writing it would not clash with anything in the file. It is
    // refused all the same, since writing a new file in place of one that could not be read would
    // lose what the user had in it.
    const Run map = cli({"ports", "--map", "COM3=/dev/ttyUSB0", "--json"});
    QCOMPARE(map.status, 2);
    const QJsonObject result = QJsonDocument::fromJson(map.out.toUtf8()).object();
    QCOMPARE(result.value("error").toString(), QStringLiteral("settings-unusable"));
    QCOMPARE(result.value("message").toString(), problem);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
    file.close();
    QVERIFY(file.remove());
}

// How the settings folder is made unwritable: its permissions, a file system of the
// test's own (a tmpfs in a mount namespace, in a user namespace too, so that no root is
// needed) mounted read-only or filled up, or a file-size limit on the CLI's process; with
// the file there, and on the first --map, before there is any file. Root writes into a
// folder without write permission, but not below a plain file.
void TestCli::settingsFileNotWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QStringList>("arguments");
    const QStringList map{"--map", "COM3=/dev/ttyUSB0"};
    // Four ways to fail times three commands are twelve rows. The one added after the loop stands
    // alone, as a plain file in the folder's place cannot also have the settings file below it.
    for (const char *fault : {"read-only folder", "read-only file system", "full disk", "file-size limit"}) {
        QTest::addRow("--map, %s", fault) << fault << true << map;
        QTest::addRow("--unmap, %s", fault) << fault << true << QStringList{"--unmap", "COM2"};
        QTest::addRow("first --map, %s", fault) << fault << false << map;
    }
    QTest::addRow("first --map, a file where the settings folder would go") << "folder a file" << false << map;
}

// Says so, exits 2, and leaves the file byte for byte as it was, or no file at all.
void TestCli::settingsFileNotWritten()
{
    QFETCH(QString, fault);
    QFETCH(bool, fileThere);
    QFETCH(QStringList, arguments);
    const QByteArray text = "[ports]\nCOM2=/dev/ttyUSB4\n";
    const QString folder = m_config.path() + QStringLiteral("/param7316");
    QString settingsFile = m_settingsFile;
    QFile file(m_settingsFile);
    // Runs when the function is left, and so also when a check fails or the row is skipped
    // halfway; a file left behind would be read by the tests that follow.
    const auto removeFile = qScopeGuard([&] { file.remove(); });
    if (fileThere) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
        file.close();
    } else {
        QVERIFY(!file.exists() || file.remove());
        // A first run finds the user's settings folder without one of the tool's.
        QVERIFY(!QFileInfo::exists(folder) || QDir().rmdir(folder));
    }
    // The program's path comes first because unshare and the shell need the whole command. Where
    // the CLI is started directly, mid(1) leaves the path out again.
    const QStringList command = QStringList{CliRun::program(), "ports", "--json"} + arguments;
    Run run;
    if (fault == u"read-only folder") {
        if (::geteuid() == 0)
            QSKIP("root writes into a folder without write permission: run as a normal user");
        // With the file there its own folder is closed to writing. Without it there is no such
        // folder yet, so the one above is closed and the CLI fails when it tries to create it.
        const QString readOnly = fileThere ? folder : m_config.path();
        const QFile::Permissions was = QFile::permissions(readOnly);
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
        // Gives the permission back at the end of this branch, whatever happens in it. The removal
        // of the file, and of the whole temporary folder later on, needs write permission in it.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(readOnly, was); });
        run = CliRun::run(command.mid(1), English);
    } else if (fault == u"folder a file") {
        // The file is named as the user's settings folder, for this run only. A path below a plain
        // file cannot be created, not even by root, so this row needs no skip as the one above
        // does.
        const QString plainFile = m_config.filePath(QStringLiteral("config"));
        QFile config(plainFile);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        const auto removeConfig = qScopeGuard([&] { config.remove(); });
        settingsFile = plainFile + QStringLiteral("/param7316/param7316.ini");
        QProcessEnvironment environment = ProgramRun::withLocale(English);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), plainFile);
        run = ProgramRun::finished(CliRun::program(), command.mid(1), environment);
        QCOMPARE(config.size(), 0);
    } else if (fault == u"file-size limit") {
        // The function passed here changes the process it runs in, so it has to be the child and
        // not the test. A write past the limit normally ends a process by SIGXFSZ; with the signal
        // ignored, which a started program inherits, the write fails with an error the CLI can
        // report.
        ProgramRun limited(CliRun::program(), command.mid(1), ProgramRun::withLocale(English), [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // No regular file may grow beyond zero bytes. The limit does not apply to pipes, so
            // the CLI's JSON still reaches the test.
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &none);
        });
        limited.closeInput();
        QVERIFY(limited.waitForFinished());
        run = limited.result();
    } else {
        // The CLI sees a tmpfs of its own at the folder, the file (if any) copied in from
        // beside it; what the CLI left there is copied back out, with the folder's list,
        // before the namespace and its tmpfs go.
        QVERIFY(QDir().mkpath(folder));
        const QString saved = m_config.filePath(QStringLiteral("saved.ini"));
        QFile::remove(saved);
        // The copy fails if the target is already there, so one from an earlier row has been
        // removed just before. Without a file to copy, the script finds nothing here and starts
        // the CLI on an empty folder.
        QVERIFY(!fileThere || file.copy(saved));
        const auto removeSaved = qScopeGuard([&] {
            QFile::remove(saved);
            QFile::remove(saved + ".files");
        });
        // Root needs no user namespace, which a chroot (a Debian root of another
        // release) refuses even to root.
        const QStringList unshare = ::geteuid() == 0 ? QStringList{"-m"} : QStringList{"-r", "-m"};
        // Tries the same mount first in a namespace that ends with the command. A machine that
        // does not allow it leads to a skip and not to a failure that would look like the CLI's.
        const Run probe = ProgramRun::finished(QStringLiteral("unshare"),
            unshare + QStringList{"mount", "-t", "tmpfs", "tmpfs", folder}, ProgramRun::withLocale(English));
        if (probe.status != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace with a tmpfs of its own here: %1").arg(probe.err)));
        // Status 125 is kept for the script's own steps, as the CLI ends with 0 to 3. The disk is
        // filled by writing zeros until the 64 KB are used up. The saved copy is deleted before
        // the file is copied back, so if the CLI lost the file no copy is there to hide it. The
        // listing includes hidden names, where a temporary file would show.
        const QString script = QStringLiteral(
            "folder=$1 saved=$2 how=$3; shift 3\n"
            "mount -t tmpfs -o size=64k tmpfs \"$folder\" || exit 125\n"
            "if [ -e \"$saved\" ]; then cp \"$saved\" \"$folder/param7316.ini\" || exit 125; fi\n"
            "if [ \"$how\" = full ]; then cat /dev/zero >\"$folder/filler\" 2>/dev/null; else mount -o remount,bind,ro "
            "\"$folder\" || exit 125; fi\n"
            "\"$@\"; status=$?\n"
            "rm -f \"$saved\"; if [ -e \"$folder/param7316.ini\" ]; then cp \"$folder/param7316.ini\" \"$saved\" || "
            "exit 125; fi\n"
            "ls -A \"$folder\" >\"$saved.files\" || exit 125\n"
            "exit $status");
        run = ProgramRun::finished(QStringLiteral("unshare"),
            unshare
                + QStringList{"sh", "-c", script, "sh", folder, saved,
                    fault == u"full disk" ? QStringLiteral("full") : QStringLiteral("read-only")}
                + command,
            ProgramRun::withLocale(English));
        QVERIFY2(run.status != 125, qPrintable(run.err));
        QFile files(saved + ".files");
        QVERIFY(files.open(QIODevice::ReadOnly));
        // ls sorts by name, so filler comes before param7316.ini. A leftover of an unfinished
        // write would appear as a further line, as the listing was made after the CLI had ended.
        QCOMPARE(files.readAll(),
            QByteArray(fault == u"full disk" ? "filler\n" : "") + QByteArray(fileThere ? "param7316.ini\n" : ""));
        // Puts what the CLI left in its own file system where the other branches have it, so that
        // the checks below are the same for all of them. Without this they would look at the file
        // the test wrote, which the CLI never saw.
        QFile::remove(m_settingsFile);
        QCOMPARE(QFile::exists(saved), fileThere);
        QVERIFY(!fileThere || QFile::copy(saved, m_settingsFile));
    }
    QCOMPARE(run.status, 2);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("error").toString(), QStringLiteral("settings-unusable"));
    // The path in the message is the one this run was given, which in the row with a plain file is
    // not m_settingsFile.
    QCOMPARE(result.value("message").toString(),
        QStringLiteral("the settings file %1 cannot be written (no permission for it or its folder, or a read-only or "
                       "full disk); it is left as it was")
            .arg(settingsFile));
    // Hidden files are listed as well, so a temporary file that the CLI wrote beside the settings
    // and did not clean up makes the row fail. After a first --map that failed there must be no
    // file at all.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (fileThere) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
        file.close();
        QVERIFY2(files == QStringList{"param7316.ini"}, qPrintable(files.join(u' ')));
    } else {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
    }
}

// Two kinds of server times two schemes, then the schemes in capitals. The simulator listening by
// itself and ser2net in front of it have to look the same to the CLI.
void TestCli::overTheNetwork_data()
{
    QTest::addColumn<bool>("ser2net");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<bool>("capitals");
    QTest::newRow("rfc2217:// through ser2net") << true << true << false;
    QTest::newRow("tcp:// through ser2net") << true << false << false;
    QTest::newRow("rfc2217:// to sim7316 --listen") << false << true << false;
    QTest::newRow("tcp:// to sim7316 --listen") << false << false << false;
    // A URL's scheme is read without regard to case.
    QTest::newRow("RFC2217:// through ser2net") << true << true << true;
    QTest::newRow("TCP:// through ser2net") << true << false << true;
}

// Over rfc2217:// the speed follows --line and the set's new rate; over tcp:// it is the
// server's, so set keeps the speed and scan asks once.
void TestCli::overTheNetwork()
{
    QFETCH(bool, ser2net);
    QFETCH(bool, rfc2217);
    QFETCH(bool, capitals);
    // Port 0 lets the system pick a free one, so copies of the suite do not collide. When the
    // simulator listens, device() gives host and port for the URL; behind ser2net it is the path
    // that the server opens.
    SimProcess sim(ser2net ? QStringList{"--addr", "17"} : QStringList{"--addr", "17", "--listen", "0"});
    QVERIFY(sim.isReady());
    std::unique_ptr<Ser2net> server;
    QString url = QStringLiteral("%1://%2").arg(rfc2217 ? "rfc2217" : "tcp", sim.device());
    if (ser2net) {
        server = std::make_unique<Ser2net>(sim.device(), rfc2217 ? Ser2net::Accepter::Rfc2217 : Ser2net::Accepter::Tcp);
        QVERIFY2(server->isReady(), qPrintable(server->error()));
        url = server->url();
    }
    if (capitals)
        url.replace(0, url.indexOf(u':'), url.section(u':', 0, 0).toUpper());
    const Run read = cli({"read", "--port", url});
    QCOMPARE(read.out, QStringLiteral("address 17, 9600,n,8,1"));
    QCOMPARE(read.status, 0);
    const QString rate = rfc2217 ? QStringLiteral("19200") : QStringLiteral("9600");
    const Run set = cli({"set", "--port", url, "--addr", "5", "--baud", rate});
    QCOMPARE(set.out, QStringLiteral("address 05, %1,n,8,1 (confirmed)").arg(rate));
    const Run scan = cli({"scan", "--port", url, "--json"});
    QCOMPARE(scan.status, 0);
    const QJsonObject found = QJsonDocument::fromJson(scan.out.toUtf8()).object();
    QCOMPARE(found.value("settings").toString(), QStringLiteral("%1,n,8,1").arg(rate));
    QCOMPARE(found.value("tried").toArray().size(), rfc2217 ? 4 : 1);
    QCOMPARE(found.value("message").toString(),
        rfc2217 ? QStringLiteral("found at 19200,n,8,1: address 05, 19200,n,8,1")
                : QStringLiteral("found at the server's line settings: address 05, 9600,n,8,1"));
    QCOMPARE(found.value("device").toString(), url);
    // The server stays at 9600 while the device follows the set to 19200, so the read-back cannot
    // be answered. It comes last because the device cannot be reached through this server
    // afterwards.
    if (!rfc2217 && ser2net) {
        const Run faster = cli({"set", "--port", url, "--addr", "5", "--baud", "19200"});
        QCOMPARE(faster.status, 1);
        QCOMPARE(faster.err,
            QStringLiteral("no reply at 19200,n,8,1 after the set frame (tcp://: the line settings are fixed at "
                           "the server; change them there, or use rfc2217://)"));
    }
}

void TestCli::networkPortErrors()
{
    // Holds a port on which connections are refused, so the error comes at once and does not
    // depend on the network. It has to live as long as the runs that use it.
    const RefusingPort refusing;
    QVERIFY(refusing.isReady());
    const QString url = "rfc2217://" + refusing.hostAndPort();
    const QString number = url.section(u':', -1);
    const Run refused = cli({"read", "--port", url});
    QCOMPARE(refused.status, 3);
    // Only the first line is compared, as hints follow it. For the Chinese run the comparison
    // stops at the opening bracket, because the system's own text comes after it.
    QCOMPARE(refused.err.section(u'\n', 0, 0),
        QStringLiteral(
            "cannot open serial port %1: host 127.0.0.1 refused the connection on port %2 (Connection refused)")
            .arg(url, number));
    const Run chinese = cli({"read", "--port", url}, Chinese);
    QCOMPARE(chinese.status, 3);
    QVERIFY2(chinese.err.startsWith(
                 QStringLiteral("无法打开串口 %1：主机 127.0.0.1 拒绝了端口 %2 上的连接（").arg(url, number)),
        qPrintable(chinese.err));
    // An address without a port is wrong as it stands, so it is a usage error with status 2 and
    // nothing is connected. The refused connection above was a proper address and gives 3.
    const Run malformed = cli({"read", "--port", "rfc2217://gateway"});
    QCOMPARE(malformed.status, 2);
    QCOMPARE(malformed.err,
        QStringLiteral("param7316-cli: --port: not rfc2217://HOST:PORT or tcp://HOST:PORT: rfc2217://gateway\n")
            + TryHelp);
    qputenv("PARAM7316_COM3", "tcp://gateway:4001");
    const Run ports = cli({"ports"});
    qunsetenv("PARAM7316_COM3");
    QVERIFY2(ports.out.contains(QLatin1String("COM3 -> tcp://gateway:4001 (PARAM7316_COM3)")), qPrintable(ports.out));
}

// The version alone on standard output, as help2man reads it, and status 0.
void TestCli::version()
{
    const Run run = cli({"--version"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("param7316-cli " PARAM7316_VERSION));
    QCOMPARE(run.err, QString());
}

// A port refused when chosen, or when its COM name's variable is no address: the JSON
// still names it.
void TestCli::portChoiceFaults_data()
{
    // The column is what PARAM7316_COM6 is set to. The same kind of mistake gets two statuses: a
    // bad name given to --port is the caller's usage error, 2, while a bad address behind a good
    // name is a port error, 3.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("com6");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("no port name") << "nowhere" << QByteArray() << 2 << "usage";
    QTest::newRow("COM6 naming no address") << "COM6" << QByteArray("rfc2217://gateway") << 3 << "bad-address";
}

void TestCli::portChoiceFaults()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, com6);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Set in both rows; in the first it is empty, which counts as no mapping, and the port given
    // there does not look at it anyway.
    qputenv("PARAM7316_COM6", com6);
    const Run run = cli({"read", "--port", port, "--json"});
    qunsetenv("PARAM7316_COM6");
    QCOMPARE(run.status, status);
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result.value("error").toString(), error);
    QCOMPARE(result.value("port").toString(), port);
}

// Each port the system lists, on a line of its own under the first heading.
void TestCli::portsListsTheSystemsPorts()
{
    // Asks Qt for the ports in the test process too, so the test fits whatever the machine has.
    // The comparison includes the order, and a port plugged in between the two lookups would make
    // it fail.
    QStringList listed;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        listed << info.systemLocation();
    const Run run = cli({"ports"});
    QCOMPARE(run.status, 0);
    QStringList shown = run.out.split(u'\n');
    QCOMPARE(shown.takeFirst(), QStringLiteral("serial ports:"));
    // Up to the next heading.
    shown = shown.mid(0, std::find_if(shown.cbegin(), shown.cend(), [](const QString &line) {
        return !line.startsWith(QLatin1String("  "));
    }) - shown.cbegin());
    // On a machine without ports the CLI says so in a line of its own. It has to be handled before
    // the lines are cut up, as it holds no path.
    if (listed.isEmpty()) {
        QCOMPARE(shown, QStringList{"  (none found)"});
        return;
    }
    // Fields are divided by two blanks. A line begins with two, so field 0 is empty and field 1 is
    // the path; a description after it is cut off.
    for (QString &line : shown)
        line = line.section(QStringLiteral("  "), 1, 1);
    QCOMPARE(shown, listed);
}

void TestCli::slowLink_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    // Ends in --record without its value, because the file lies in a temporary folder that does
    // not exist while the table is made. The test adds the path straight after it.
    const QStringList commission{"commission", "--first", "5", "--last", "5", "--baud", "9600", "--yes", "--record"};
    for (const QString scheme : {"rfc2217", "tcp"}) {
        const bool rfc2217 = scheme == u"rfc2217";
        QTest::addRow("read over %s", qPrintable(scheme))
            << scheme << QStringList{"--addr", "17"} << QStringList{"read"} << "address 17, 9600,n,8,1";
        const QString rate = rfc2217 ? QStringLiteral("19200") : QStringLiteral("9600");
        QTest::addRow("set over %s", qPrintable(scheme))
            << scheme << QStringList{"--addr", "17"} << QStringList{"set", "--addr", "5", "--baud", rate}
            << QStringLiteral("address 05, %1,n,8,1 (confirmed)").arg(rate);
        QTest::addRow("scan over %s", qPrintable(scheme))
            << scheme << QStringList{"--addr", "17", "--baud", rfc2217 ? "38400" : "9600"} << QStringList{"scan"}
            << (rfc2217 ? "found at 38400,n,8,1: address 17, 38400,n,8,1"
                        : "found at the server's line settings: address 17, 9600,n,8,1");
        QTest::addRow("commission over %s", qPrintable(scheme))
            << scheme << QStringList{"--addr", "17"} << commission
            << "05 confirmed: address 17, 9600,n,8,1 -> address 05, 9600,n,8,1\n"
               "1 confirmed, 0 mismatched, 0 skipped (the last address is given)";
    }
}

// 200 ms each way, 400 ms a round trip: every wait for a reply has the link's delay on
// top of the device's limit.
void TestCli::slowLink()
{
    QFETCH(QString, scheme);
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    constexpr int OneWayMs = 200;
    SimProcess sim(simulator + QStringList{"--listen", "127.0.0.1:0"});
    QVERIFY(sim.isReady());
    // The simulator's address is cut at its colon into host and port. The CLI is given the proxy's
    // address instead, so what it sends and receives passes through the delay.
    DelayProxy link(
        QHostAddress(sim.device().section(u':', 0, 0)), quint16(sim.device().section(u':', 1).toUInt()), OneWayMs);
    QVERIFY(link.isReady());
    QTemporaryDir dir;
    if (arguments.last() == u"--record")
        arguments << dir.filePath(QStringLiteral("record.csv"));
    const Run run = cli(arguments + QStringList{"--port", scheme + "://" + link.hostAndPort()});
    // Checked before the output so that a failure prints the CLI's own message; an empty output
    // alone would not say what went wrong.
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, out);
}

void TestCli::handshakeDelayed_data()
{
    // The time is for one direction, and the row's name gives the round trip: 200 ms each way is
    // 400 ms. It is handed to the helper program as its first argument.
    QTest::addColumn<int>("oneWayMs");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::newRow("read at 400 ms") << 200 << QStringList{"read"} << "address 17, 9600,n,8,1";
    QTest::newRow("scan at 400 ms") << 200 << QStringList{"scan"}
                                    << "found at the server's line settings: address 17, 9600,n,8,1";
    // Longer than read's own second: the reply comes in time only with the link's delay
    // on top, and the handshake is all that measures it over tcp://.
    QTest::newRow("read at 1200 ms") << 600 << QStringList{"read"} << "address 17, 9600,n,8,1";
}

// Over tcp:// the time the handshake took is the link's delay, with the handshake itself
// held back as a slow link holds it, not answered at once by a relay on the way: the
// simulator and the CLI on a loopback of their own whose every packet waits
// (tests/support/DelayedLoopback).
void TestCli::handshakeDelayed()
{
    QFETCH(int, oneWayMs);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
#ifdef DELAYED_LOOPBACK_PATH
    // The simulator's first line names where it listens; the rest of its log is drained.
    const QString script = QStringLiteral("dir=$1 sim=$2; shift 2\n"
                                          "mkfifo \"$dir/log\" || exit 125\n"
                                          "\"$sim\" --addr 17 --listen 127.0.0.1:0 >\"$dir/log\" & sim=$!\n"
                                          "exec 3<\"$dir/log\"; read -r first <&3; cat <&3 >/dev/null &\n"
                                          "\"$@\" --port \"tcp://${first#listening: }\"; status=$?\n"
                                          "kill $sim; wait $sim; exit $status");
    QTemporaryDir dir;
    const Run run = ProgramRun::finished(QStringLiteral(DELAYED_LOOPBACK_PATH),
        QStringList{QString::number(oneWayMs), "sh", "-c", script, "sh", dir.path(), SIM7316_PATH, CliRun::program()}
            + arguments,
        ProgramRun::withLocale(English));
    if (run.status == 125)
        QSKIP(qPrintable(QStringLiteral("no delayed loopback here: %1").arg(run.err)));
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, out);
    // The handshake's round trip and the frame's: the delay was on the way.
    QVERIFY2(run.ms >= 4 * qint64(oneWayMs), qPrintable(QString::number(run.ms)));
#else
    Q_UNUSED(oneWayMs);
    Q_UNUSED(arguments);
    Q_UNUSED(out);
    QSKIP("netfilter's queue, which holds the packets back, is Linux's");
#endif
}

// A name with two addresses, the first dropping the handshake (a listener with its
// backlog full): the second is tried after the first had its share of the connect
// limit, and a second that drops it too has the rest of it. The name is real
// resolution, from an /etc/hosts of the CLI's own in a mount namespace (a user namespace
// too, so that no root is needed); the machine's stays as it is.
void TestCli::nameWithTwoAddresses_data()
{
    QTest::addColumn<bool>("secondAnswers");
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");
    // With two addresses the first gets half of the 3 s connect limit, so an answer from the
    // second cannot come before 1500 ms. When both drop the handshake the whole limit passes, less
    // 100 ms of tolerance. The second added to the upper bounds is for starting the processes.
    QTest::newRow("the second a device") << true << 1500 << 3000 + 1000;
    QTest::newRow("the second dropping it too") << false << 3000 - 100 << 3000 + 1000;
}

void TestCli::nameWithTwoAddresses()
{
    QFETCH(bool, secondAnswers);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    FullListener dropping;
    QVERIFY(dropping.isReady());
    // The URL has one port for both addresses, so the second listener has to take the port number
    // the first one was given.
    const QString second = QStringLiteral("127.0.0.3:%1").arg(dropping.port());
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<FullListener> droppingToo;
    if (secondAnswers) {
        sim = std::make_unique<SimProcess>(QStringList{"--addr", "17", "--listen", second});
        QVERIFY(sim->isReady());
    } else {
        droppingToo = std::make_unique<FullListener>(QHostAddress(QStringLiteral("127.0.0.3")), dropping.port());
        QVERIFY(droppingToo->isReady());
    }
    QTemporaryFile hosts;
    QVERIFY(hosts.open());
    hosts.write("127.0.0.1 twoaddresses\n127.0.0.3 twoaddresses\n");
    // Closing writes the text out to the file, which must be complete before another process
    // mounts it. The file itself stays until the object goes, at the end of the function.
    hosts.close();
    // The file's name comes right after the script and so becomes $0, which leaves "$@" for the
    // command alone. The mount is made in the namespace of that one run and ends with it, so it is
    // repeated for the next.
    const auto inNamespace = [&hosts](const QStringList &command) {
        return ProgramRun::finished(QStringLiteral("unshare"),
            QStringList{"-r", "-m", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts.fileName()}
                + command,
            ProgramRun::withLocale(English));
    };
    const Run order = inNamespace({"getent", "ahostsv4", "twoaddresses"});
    if (order.status != 0)
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: %1").arg(order.err)));
    QVERIFY2(order.out.startsWith(QLatin1String("127.0.0.1 ")), qPrintable(order.out));
    QElapsedTimer clock;
    // Started after the lookup, so that the time measured is the CLI's run with its unshare and
    // not the preparation.
    clock.start();
    const QString url = QStringLiteral("tcp://twoaddresses:%1").arg(dropping.port());
    const Run run = inNamespace({CliRun::program(), "read", "--port", url});
    const qint64 took = clock.elapsed();
    // An address that did not answer is not mentioned when the next one does: standard error has
    // to be empty. If neither answers, one message covers both and names the host, not the
    // addresses.
    if (secondAnswers) {
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, QStringLiteral("address 17, 9600,n,8,1"));
        QCOMPARE(run.status, 0);
    } else {
        const QString told
            = QStringLiteral("cannot open serial port %1: connecting to host twoaddresses, port %2 timed "
                             "out (no answer within 3 s) (")
                  .arg(url)
                  .arg(dropping.port());
        QVERIFY2(run.err.startsWith(told), qPrintable(run.err));
        QCOMPARE(run.status, 3);
    }
    QVERIFY2(took >= fromMs && took < toMs, qPrintable(QString::number(took)));
}

// What a server did, told as that: PORT stands for the port the CLI was given, TELNET
// for the hex of a Telnet server's first requests (IAC, then WILL, WONT, DO or DONT: each
// version of ser2net asks its own).
void TestCli::serversTold_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("tcp:// to a Telnet server") << "telnet as tcp" << QStringList{"read"} << 3
                                               << "the server speaks Telnet (TELNET), not raw TCP: use rfc2217://";
    QTest::newRow("rfc2217:// to a Telnet server without COM-PORT, nothing answering")
        << "telnet" << QStringList{"scan"} << 1
        << "no reply at the server's line settings (rfc2217://: the server does not take line settings from here, "
           "its own apply; check the device, its wiring and the server's settings)";
    // The server is asked for 19200 and answers that it stays at 9600. That explains the silence
    // better than the device does, so it is put first in the message and the usual wording about
    // the new speed is dropped.
    QTest::newRow("read, a server that keeps its speed") << "keeps 9600" << QStringList{"read", "--line", "19200,n,8,1"}
                                                         << 1 << "the server kept 9600, not 19200,n,8,1: no reply";
    QTest::newRow("set, a server that keeps its speed")
        << "keeps 9600" << QStringList{"set", "--addr", "5", "--baud", "19200"} << 1
        << "the server kept 9600, not 19200,n,8,1: no reply after the set frame";
    // ser2net takes every speed asked and answers with it: a silent device is no more than that.
    QTest::newRow("read, a server that took the speed")
        << "rfc2217" << QStringList{"read", "--line", "19200,n,8,1"} << 1 << "no reply";
    QTest::newRow("set, a server that took the new speed")
        << "rfc2217" << QStringList{"set", "--addr", "5", "--baud", "19200"} << 1
        << "no reply at 19200,n,8,1 after the set frame";
    QTest::newRow("scan, a server that took each speed")
        << "rfc2217" << QStringList{"scan"} << 1 << "no reply at any of the six speeds";
    QTest::newRow("a server that closes at once")
        << "closing" << QStringList{"read"} << 3
        << "cannot open serial port PORT: the serial server on host 127.0.0.1, port NUMBER closed the connection at "
           "once (The remote host closed the connection)\nCheck that no other client holds that port of the server "
           "(many take one client at a time) and the server's configuration.";
}

// The device behind ser2net is silent in all rows, so what the message adds to "no reply" comes
// from how the server behaved. The three servers are held in pointers, as a row starts one of them
// and leaves the others out.
void TestCli::serversTold()
{
    QFETCH(QString, server);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    SimProcess sim({"--silent"});
    QVERIFY(sim.isReady());
    std::unique_ptr<Ser2net> ser2net;
    std::unique_ptr<DelayProxy> closing;
    // Where the closing server's connections go: nowhere, refused.
    const RefusingPort refusing;
    std::unique_ptr<KeptSpeedServer> keeping;
    QString url;
    if (server == u"keeps 9600") {
        keeping = std::make_unique<KeptSpeedServer>(9600);
        QVERIFY(keeping->isReady());
        url = keeping->url();
    } else if (server == u"closing") {
        QVERIFY(refusing.isReady());
        // The proxy takes the CLI's connection and then fails to reach the port behind it, so the
        // CLI sees a server that accepts and closes. No delay is asked for, as the closing has to
        // come at once.
        closing = std::make_unique<DelayProxy>(QHostAddress::LocalHost, refusing.port(), 0);
        QVERIFY(closing->isReady());
        url = "rfc2217://" + closing->hostAndPort();
    } else {
        ser2net = std::make_unique<Ser2net>(
            sim.device(), server == u"rfc2217" ? Ser2net::Accepter::Rfc2217 : Ser2net::Accepter::Telnet);
        QVERIFY2(ser2net->isReady(), qPrintable(ser2net->error()));
        url = ser2net->url();
        if (server == u"telnet as tcp")
            url.replace(QLatin1String("rfc2217://"), QLatin1String("tcp://"));
    }
    const Run run = cli(arguments + QStringList{"--port", url});
    // Matches a bracket with one or more groups of FF, a byte from FB to FE and an option byte.
    // Their number and options differ between servers, so the whole bracket is put down as TELNET
    // before comparing.
    static const QRegularExpression requests(QStringLiteral("\\(FF F[B-E] [0-9A-F]{2}( FF F[B-E] [0-9A-F]{2})*\\)"));
    // Two lines are kept because the longest message here has two. After a scan the first of them
    // is the last speed's verdict, which is removed again, and for a message of one line there is
    // nothing to remove.
    QCOMPARE(run.err.section(u'\n', -2)
                 .remove(QRegularExpression(QStringLiteral("^scan: [^\n]*\n")))
                 .replace(requests, QStringLiteral("(TELNET)")),
        QString(err).replace(QLatin1String("PORT"), url).replace(QLatin1String("NUMBER"), url.section(u':', -1)));
    QCOMPARE(run.status, status);
    // Nor at any step on the way, scan's progress included.
    if (!err.contains(QLatin1String("kept")))
        QVERIFY2(!run.err.contains(QLatin1String("kept")), qPrintable(run.err));
}

// Gives the tests a QCoreApplication without a window system, so they run with no display. Its
// event loop is still what the timers and the child processes here depend on.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

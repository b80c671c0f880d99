/*
 * Checks a simulated device on a clock that the test itself moves, so waits of seconds take no
 * real time and expected times are exact. A data row gives command-line options and what the host
 * sends. modelFor() turns the options into a model, and Transcript feeds it bytes, steps it from
 * one due time to the next and turns its log and output into lines of text. Whole lists of lines
 * are compared, so order and timing count as much as the bytes. The model is started before it
 * receives bytes, and a script's times must not go backwards.
 */
#include "DeviceModel.h"

#include <QTest>

// The simulated 7316 without a line or a process: what it answers, when, at which speed
// and what it logs, for each fault and through the --devices rotation, on a made-up
// clock; and the line it is on, echoing and adding a stray byte.
class TestDeviceModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, to fill a table, then runs the slot without that
    // ending once per row. The two names have to stay paired, or QFETCH finds no data.
    void faults_data();
    void faults();
    void rotation_data();
    void rotation();
    void line_data();
    void line();
    void partialRequestForgotten_data();
    void partialRequestForgotten();
    void nextDueIsTheFirstWrite();
};

namespace {
using Clock = DeviceModel::Clock;

// The requests, and the same bytes as the log shows them.
const QByteArray Read = ">FFTI)<";
// Upper case, as log entries show bytes. The write lines of a transcript come from toHex() and are
// lower case, so the same bytes read 3E 46 in one and 3e 46 in the other.
const QString ReadHex = QStringLiteral("3E 46 46 54 49 29 3C");
// After >FFTO come the address, 05, and the speed code, 4. The device takes this as address 05 at
// 19200 and answers with two bytes: 05 and the character 4, which is 34 in hex.
const QByteArray Set0534 = ">FFTO0540301,<";
const QString Set0534Hex = QStringLiteral("3E 46 46 54 4F 30 35 34 30 33 30 31 2C 3C");
// In these set requests the character before < rises with the sum of the address and code digits:
// + for 05 and 3 (8), a comma for 05 and 4 or 06 and 3 (9), a full stop for 09 and 2 (11).
const QByteArray Set0533 = ">FFTO0530301+<";
const QByteArray Set0633 = ">FFTO0630301,<";
const QByteArray Set0922 = ">FFTO0920301.<";
const QString Set0922Hex = QStringLiteral("3E 46 46 54 4F 30 39 32 30 33 30 31 2E 3C");
// The requests and pieces of them a script names.
const QHash<QString, QByteArray> Requests{{"read", Read}, {"read-head", Read.left(3)}, {"read-tail", Read.mid(3)},
    {"read-marker", Read.left(1)}, {"read-rest", Read.mid(1)}, {"noise", "zz"}, {"set0533", Set0533},
    {"set0534", Set0534}, {"set0633", Set0633}};

// The row's arguments go through SimOptions::parse behind a program name, so a row is written just
// as the simulator's command line would be.
DeviceModel modelFor(const QStringList &arguments)
{
    QString error;
    bool answered = false;
    const auto options = SimOptions::parse(QStringList{"sim7316"} + arguments, &error, &answered);
    if (!options)
        qFatal("sim7316 %s: %s", qPrintable(arguments.join(u' ')), qPrintable(error));
    // Options that do not parse never get this far: qFatal ends the program and prints them with
    // the reason.
    return DeviceModel(*options);
}

// The model's output as one line per event: "MS write [HEX]", "MS speed CODE" or "MS"
// and a log entry, MS the made-up clock's milliseconds.
class Transcript
{
public:
    // Keeps a reference and owns nothing, so the model has to outlive the transcript. Starting the
    // model is left to the caller.
    explicit Transcript(DeviceModel &model)
        : m_model(model)
    {
    }

    // Runs the clock to `ms`, taking each write and device change when it is due.
    void runTo(int ms)
    {
        const Clock::time_point until = Start + std::chrono::milliseconds(ms);
        // Asks again after each step, because one event can bring another: a device that leaves at
        // 320 ms is followed by the next at 1320. Jumping straight to the end would stamp the log
        // entries with the wrong time.
        while (const auto due = m_model.nextDue()) {
            // Something due exactly at the end is still taken, so when bytes arrive at that same
            // moment the model's own events come first.
            if (*due > until)
                break;
            // The later of the two keeps the clock from running back if something was due before
            // the current time.
            take(std::max(*due, m_now));
        }
        // Moves the clock on even if nothing was due, so that receive() hands over its bytes at
        // the step's own time.
        take(until);
    }

    void receive(int ms, const QByteArray &bytes, std::optional<int> hostBaud)
    {
        // What is due up to this moment comes first: a device that left at 320 ms must be gone
        // before a read sent at 400 is judged.
        runTo(ms);
        m_model.receive(bytes, hostBaud, m_now);
        // Collects what the bytes caused at once, such as an answer without delay. Later pieces
        // wait for the next runTo().
        take(m_now);
    }

    // What the model logged comes first, then what it put on the line.
    void take(Clock::time_point now)
    {
        m_now = now;
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - Start).count();
        // Fetched before the log is read, so an entry for a device that arrives or leaves at this
        // moment gets this moment's time. The lines still list the log first: "read out [01 33]"
        // stands above "write [01 33]".
        const QList<DeviceModel::Write> writes = m_model.takeDue(now);
        for (const QString &entry : m_model.takeLog())
            m_lines << QStringLiteral("%1 %2").arg(ms).arg(entry);
        for (const DeviceModel::Write &write : writes) {
            const qint64 at = std::chrono::duration_cast<std::chrono::milliseconds>(write.due - Start).count();
            // A write may carry no bytes and still change the speed: a silent device that takes a
            // set gives "0 speed 2" and no write line.
            if (!write.bytes.isEmpty())
                m_lines << QStringLiteral("%1 write [%2]").arg(at).arg(QString::fromLatin1(write.bytes.toHex(' ')));
            // The change comes after the bytes of the same write, because the answer still goes
            // out at the old speed. The code is a character, 2 for 4800, 3 for 9600 or 4 for
            // 19200, and zero means no change.
            if (write.codeAfter)
                m_lines << QStringLiteral("%1 speed %2").arg(at).arg(QLatin1Char(write.codeAfter));
        }
    }

    const QStringList &lines() const { return m_lines; }

    static constexpr Clock::time_point Start{};

private:
    // Not owned; see the constructor.
    DeviceModel &m_model;
    Clock::time_point m_now = Start;
    QStringList m_lines;
};
}

// The transcript of a script of "MS BAUD REQUEST" steps: the host sends the request
// named in Requests at MS on the clock, at BAUD (0: a line that shows no speed).
static QStringList played(const QStringList &arguments, const QStringList &script)
{
    DeviceModel model = modelFor(arguments);
    Transcript run(model);
    model.start(Transcript::Start);
    // With --devices this picks up the first device's arrival and "0 speed 3"; without it,
    // starting adds no line.
    run.take(Transcript::Start);
    for (const QString &step : script) {
        const QStringList parts = step.split(u' ');
        // An unknown name would look up as an empty request and leave a puzzling transcript, so
        // the program stops here and names the step.
        if (parts.size() != 3 || !Requests.contains(parts[2]))
            qFatal("bad step: %s", qPrintable(step));
        const int baud = parts[1].toInt();
        run.receive(parts[0].toInt(), Requests.value(parts[2]), baud ? std::optional<int>(baud) : std::nullopt);
    }
    // The latest step in the tables is at 5000 ms, which leaves 5 s for delayed answers and device
    // changes to play out.
    run.runTo(10'000);
    // Output still waiting would be missing from the lines without a sign. It replaces the
    // transcript instead, so the comparison fails and says why.
    if (model.nextDue())
        return {QStringLiteral("still due after 10 s")};
    return run.lines();
}

// Each row's bytes arrive in one piece at 0 ms, so the times in the expected lines are the delays
// themselves. Bytes that hold several frames give one log entry for each.
void TestDeviceModel::faults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    // The host's speed as the line shows it; 0 for a line that does not.
    QTest::addColumn<int>("hostBaud");
    QTest::addColumn<QStringList>("transcript");

    const QString read = QStringLiteral("0 in [%1] read out [01 33]").arg(ReadHex);
    QTest::newRow("read: 01 33") << QStringList{} << Read << 9600 << QStringList{read, "0 write [01 33]"};
    // The host is still at 9600 when it waits for the answer, so the speed line has to follow 05
    // 34.
    QTest::newRow("set: answered at the old speed, then 19200")
        << QStringList{} << Set0534 << 9600
        << QStringList{QStringLiteral("0 in [%1] set address 05, speed 19200 out [05 34]").arg(Set0534Hex),
               "0 write [05 34]", "0 speed 4"};
    QTest::newRow("host at 9600, device at 115200: not heard")
        << QStringList{"--baud", "115200"} << Read << 9600
        << QStringList{QStringLiteral("0 in [%1] not heard: host at 9600, device at 115200 out []").arg(ReadHex)};
    // The same mismatch as in the row above, but with no host speed there is nothing to compare,
    // and the read is answered. 36 is the character 6, the code for 115200.
    QTest::newRow("a line that shows no speed: heard at any")
        << QStringList{"--baud", "115200"} << Read << 0
        << QStringList{QStringLiteral("0 in [%1] read out [01 36]").arg(ReadHex), "0 write [01 36]"};
    QTest::newRow("noise, then a read") << QStringList{}
                                        << QByteArray("zz")
            + Read << 9600 << QStringList{"0 in [7A 7A] ignored (no valid frame) out []", read, "0 write [01 33]"};
    QTest::newRow("--delay 300") << QStringList{"--delay", "300"} << Read << 9600
                                 << QStringList{read, "300 write [01 33]"};
    QTest::newRow("--split 150") << QStringList{"--split", "150"} << Read << 9600
                                 << QStringList{read, "0 write [01]", "150 write [33]"};
    // A gap of 0 ms still gives two writes, unlike the first row, where 01 33 is one.
    QTest::newRow("--split 0: byte by byte, at once")
        << QStringList{"--split", "0"} << Read << 9600 << QStringList{read, "0 write [01]", "0 write [33]"};
    // The first byte waits 100 ms and the second 50 more, so the speed changes at 150. Changing it
    // with the first byte would send 34 at the wrong speed.
    QTest::newRow("--delay 100 --split 50, set: the speed after the last byte")
        << QStringList{"--delay", "100", "--split", "50"} << Set0534 << 9600
        << QStringList{QStringLiteral("0 in [%1] set address 05, speed 19200 out [05 34]").arg(Set0534Hex),
               "100 write [05]", "150 write [34]", "150 speed 4"};
    // The set's values hold at once, so the read is answered 05 34, but the line's speed changes
    // only when the set's answer has gone out. Both answers are due at 300 ms and keep the order
    // of their requests.
    QTest::newRow("--delay 300, set and read: the read heard at the old speed while the answer waits")
        << QStringList{"--delay", "300"} << Set0534 + Read << 9600
        << QStringList{QStringLiteral("0 in [%1] set address 05, speed 19200 out [05 34]").arg(Set0534Hex),
               QStringLiteral("0 in [%1] read out [05 34]").arg(ReadHex), "300 write [05 34]", "300 speed 4",
               "300 write [05 34]"};
    QTest::newRow("--silent, read: nothing") << QStringList{
        "--silent"} << Read << 9600 << QStringList{QStringLiteral("0 in [%1] read, silent out []").arg(ReadHex)};
    // Silence holds back the answer, not the set: the device still moves to 4800.
    QTest::newRow("--silent, set: nothing, and the new speed")
        << QStringList{"--silent"} << Set0922 << 9600
        << QStringList{
               QStringLiteral("0 in [%1] set address 09, speed 4800, silent out []").arg(Set0922Hex), "0 speed 2"};
    // The first byte turns from 01 into 1A, and the speed code 33 stays as it was.
    QTest::newRow("--garble: 1A 33") << QStringList{"--garble"} << Read << 9600
                                     << QStringList{QStringLiteral("0 in [%1] read out [1A 33]").arg(ReadHex),
                                            "0 write [1a 33]"};
    // Silence starts with the set itself, not after its answer. The log shows all three frames
    // before the first write, since they arrived together.
    QTest::newRow("--silent-after-set: read answered, set taken unanswered, nothing after")
        << QStringList{"--silent-after-set"} << Read + Set0922 + Read << 9600
        << QStringList{read, QStringLiteral("0 in [%1] set address 09, speed 4800, silent out []").arg(Set0922Hex),
               QStringLiteral("0 in [%1] read, silent out []").arg(ReadHex), "0 write [01 33]", "0 speed 2"};
    // The answer gives the address and speed kept, 09 and 33, not the 05 and 34 asked for, and no
    // speed line follows.
    QTest::newRow("--refuse-set --addr 09: the values held, no new speed")
        << QStringList{"--refuse-set", "--addr", "09"} << Set0534 << 9600
        << QStringList{QStringLiteral("0 in [%1] set refused, keeping address 09 out [09 33]").arg(Set0534Hex),
               "0 write [09 33]"};
}

void TestDeviceModel::faults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(int, hostBaud);
    QFETCH(QStringList, transcript);
    DeviceModel model = modelFor(arguments);
    Transcript run(model);
    model.start(Transcript::Start);
    run.receive(0, request, hostBaud ? std::optional<int>(hostBaud) : std::nullopt);
    // Far beyond the longest wait in the rows, 300 ms, so a late extra write would show up in the
    // lines.
    run.runTo(5000);
    QCOMPARE(run.lines(), transcript);
    // A matching transcript does not show whether something is due after 5 s; this does.
    QVERIFY(!model.nextDue());
}

// Two waits make up the times. A device leaves 300 ms after the answer to the first read that
// follows its set, and the next one arrives --swap-ms later, or 1000 ms if that is not given. A
// device that was read but never set stays.
void TestDeviceModel::rotation_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "MS BAUD REQUEST": the host sends a request at MS on the clock, at BAUD.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("transcript");

    // Set, read back twice: the device leaves 300 ms after the first read-back's answer.
    const QStringList setAndReadBack{"0 9600 read", "10 9600 set0533", "20 9600 read", "30 9600 read"};
    // Empty brackets on both sides mark an event on the line that no bytes from the host caused.
    const QString first = QStringLiteral("0 in [] device 1 of 2 on the line, address 01, speed 9600 out []");
    // Shared by rows whose second device arrives after the read at 400 ms. The first leaves at 320
    // (20 + 300), so such a row needs a swap time above 80 ms. A set to the speed already in use
    // still gives a speed line, as at 10 ms.
    const QStringList firstDone{first, "0 speed 3", "0 in [" + ReadHex + "] read out [01 33]", "0 write [01 33]",
        "10 in [3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C] set address 05, speed 9600 out [05 33]", "10 write [05 33]",
        "10 speed 3", "20 in [" + ReadHex + "] read out [05 33]", "20 write [05 33]",
        "30 in [" + ReadHex + "] read out [05 33]", "30 write [05 33]", "320 in [] device 1 of 2 left the line out []",
        "400 in [" + ReadHex + "] not heard: no device on the line out []"};

    // The second device arrives at 1320, is set, read back at 1420 and leaves at 1720. With no
    // third device, the read at 5000 goes unheard.
    QTest::newRow("--devices 2: the second a second later, the last stays gone") << QStringList{"--devices", "2"}
                                                                                 << setAndReadBack
            + QStringList{"400 9600 read", "1400 9600 read", "1410 9600 set0633", "1420 9600 read", "5000 9600 read"}
                                                                                 << firstDone
            + QStringList{"1320 in [] device 2 of 2 on the line, address 01, speed 9600 out []", "1320 speed 3",
                "1400 in [" + ReadHex + "] read out [01 33]", "1400 write [01 33]",
                "1410 in [3E 46 46 54 4F 30 36 33 30 33 30 31 2C 3C] set address 06, speed 9600 out [06 33]",
                "1410 write [06 33]", "1410 speed 3", "1420 in [" + ReadHex + "] read out [06 33]",
                "1420 write [06 33]", "1720 in [] device 2 of 2 left the line out []",
                "5000 in [" + ReadHex + "] not heard: no device on the line out []"};
    // 320 + 150 = 470, so the read at 400 finds no device and the one at 500 does.
    QTest::newRow("--devices 2 --swap-ms 150: the second 150 ms after the first left")
        << QStringList{"--devices", "2", "--swap-ms", "150"}
        << setAndReadBack + QStringList{"400 9600 read", "500 9600 read"}
        << firstDone
            + QStringList{"470 in [] device 2 of 2 on the line, address 01, speed 9600 out []", "470 speed 3",
                "500 in [" + ReadHex + "] read out [01 33]", "500 write [01 33]"};
    // The second device starts from 01 and 9600, whatever the first was set to. The host's read at
    // 19200 is lost and the one at 9600 is answered; as this device was never set, that read does
    // not make it leave.
    QTest::newRow("--devices 2, set to 19200: the next one back at 9600")
        << QStringList{"--devices", "2", "--swap-ms", "100"}
        << QStringList{"0 9600 set0534", "10 19200 read", "500 19200 read", "510 9600 read"}
        << QStringList{first, "0 speed 3",
               QStringLiteral("0 in [%1] set address 05, speed 19200 out [05 34]").arg(Set0534Hex), "0 write [05 34]",
               "0 speed 4", "10 in [" + ReadHex + "] read out [05 34]", "10 write [05 34]",
               "310 in [] device 1 of 2 left the line out []",
               "410 in [] device 2 of 2 on the line, address 01, speed 9600 out []", "410 speed 3",
               "500 in [" + ReadHex + "] not heard: host at 19200, device at 9600 out []",
               "510 in [" + ReadHex + "] read out [01 33]", "510 write [01 33]"};
    // The swap time would end at 410, but no arrival is logged there.
    QTest::newRow("--devices 1: leaves after its read-back, and none follows")
        << QStringList{"--devices", "1", "--swap-ms", "100"}
        << QStringList{"0 9600 set0533", "10 9600 read", "500 9600 read"}
        << QStringList{"0 in [] device 1 of 1 on the line, address 01, speed 9600 out []", "0 speed 3",
               "0 in [3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C] set address 05, speed 9600 out [05 33]",
               "0 write [05 33]", "0 speed 3", "10 in [" + ReadHex + "] read out [05 33]", "10 write [05 33]",
               "310 in [] device 1 of 1 left the line out []",
               "500 in [" + ReadHex + "] not heard: no device on the line out []"};
    // The read at 200 is answered at 300, so the device leaves at 600. It still hears the read at
    // 590, but that answer would be due at 690 and is never written, because the device has gone
    // by then.
    QTest::newRow("--devices 2 --delay 100: leaves 300 ms after the delayed answer")
        << QStringList{"--devices", "2", "--delay", "100", "--swap-ms", "100"}
        << QStringList{"0 9600 set0533", "200 9600 read", "590 9600 read", "610 9600 read"}
        << QStringList{first, "0 speed 3",
               "0 in [3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C] set address 05, speed 9600 out [05 33]",
               "100 write [05 33]", "100 speed 3", "200 in [" + ReadHex + "] read out [05 33]", "300 write [05 33]",
               "590 in [" + ReadHex + "] read out [05 33]", "600 in [] device 1 of 2 left the line out []",
               "610 in [" + ReadHex + "] not heard: no device on the line out []",
               "700 in [] device 2 of 2 on the line, address 01, speed 9600 out []", "700 speed 3"};
    // Device 1 answers 05 33 untouched although --garble is given; device 2 turns its 01 into 1A.
    QTest::newRow("--devices 2 --faulty 2 --garble: only the second garbles")
        << QStringList{"--devices", "2", "--faulty", "2", "--garble", "--swap-ms", "100"}
        << QStringList{"0 9600 set0533", "10 9600 read", "500 9600 read"}
        << QStringList{first, "0 speed 3",
               "0 in [3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C] set address 05, speed 9600 out [05 33]",
               "0 write [05 33]", "0 speed 3", "10 in [" + ReadHex + "] read out [05 33]", "10 write [05 33]",
               "310 in [] device 1 of 2 left the line out []",
               "410 in [] device 2 of 2 on the line, address 01, speed 9600 out []", "410 speed 3",
               "500 in [" + ReadHex + "] read out [1A 33]", "500 write [1a 33]"};
}

void TestDeviceModel::rotation()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, script);
    QFETCH(QStringList, transcript);
    // played() also fails the row if the model still has something due at 10 s.
    QCOMPARE(played(arguments, script), transcript);
}

// The echo comes from the line, not from the device, so it is logged and written ahead of what the
// device does. Output due at the same moment is joined into one write unless a split option keeps
// it apart.
void TestDeviceModel::line_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "MS BAUD REQUEST", as for the rotation.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("transcript");

    // arg() fills both places marked %1, since an unaltered echo gives back the bytes that came
    // in.
    const QString echoed = QStringLiteral("0 in [%1] echoed out [%1]").arg(ReadHex);
    const QString read = QStringLiteral("0 in [%1] read out [01 33]").arg(ReadHex);
    const QString set0534 = QStringLiteral("0 in [%1] set address 05, speed 19200 out [05 34]").arg(Set0534Hex);
    const QString stray00 = QStringLiteral("0 in [] stray byte at the turnaround out [00]");
    const QStringList readAt0{"0 9600 read"};

    QTest::newRow("--echo, read: 3E 46 46 54 49 29 3C 01 33 in one write")
        << QStringList{"--echo"} << readAt0 << QStringList{echoed, read, "0 write [3e 46 46 54 49 29 3c 01 33]"};
    // The same output as above, but due at two different times, so it stays two writes.
    QTest::newRow("--echo --delay 300: the echo at once, 01 33 300 ms after") << QStringList{"--echo", "--delay",
        "300"} << readAt0 << QStringList{echoed, read, "0 write [3e 46 46 54 49 29 3c]", "300 write [01 33]"};
    // The device misses a read at the wrong speed, yet the line echoes it all the same.
    QTest::newRow("--echo, host at 19200, device at 9600: echoed, not heard")
        << QStringList{"--echo"} << QStringList{"0 19200 read"}
        << QStringList{echoed, QStringLiteral("0 in [%1] not heard: host at 19200, device at 9600 out []").arg(ReadHex),
               "0 write [3e 46 46 54 49 29 3c]"};
    QTest::newRow("--echo, noise: 7A 7A echoed")
        << QStringList{"--echo"} << QStringList{"0 9600 noise"}
        << QStringList{
               "0 in [7A 7A] echoed out [7A 7A]", "0 in [7A 7A] ignored (no valid frame) out []", "0 write [7a 7a]"};
    // The echo answers each piece as it comes, while the device waits for the whole frame: the
    // entry at 20 ms shows all seven bytes, though only four arrived then.
    QTest::newRow("--echo, a read in two writes: each piece echoed as heard, 01 33 with the last")
        << QStringList{"--echo"} << QStringList{"0 9600 read-head", "20 9600 read-tail"}
        << QStringList{"0 in [3E 46 46] echoed out [3E 46 46]", "0 write [3e 46 46]",
               "20 in [54 49 29 3C] echoed out [54 49 29 3C]",
               QStringLiteral("20 in [%1] read out [01 33]").arg(ReadHex), "20 write [54 49 29 3c 01 33]"};
    QTest::newRow("--echo, set 05 4: the echo and 05 34 in one write, then 19200")
        << QStringList{"--echo"} << QStringList{"0 9600 set0534"}
        << QStringList{QStringLiteral("0 in [%1] echoed out [%1]").arg(Set0534Hex), set0534,
               "0 write [3e 46 46 54 4f 30 35 34 30 33 30 31 2c 3c 05 34]", "0 speed 4"};
    // The split applies to the answer alone. Its first byte is due with the echo at 0 ms, but is
    // not joined to it.
    QTest::newRow("--echo --split 50: the echo whole, then 01 and 33 apart")
        << QStringList{"--echo", "--split", "50"} << readAt0
        << QStringList{echoed, read, "0 write [3e 46 46 54 49 29 3c]", "0 write [01]", "50 write [33]"};
    // Seven bytes have six gaps of 20 ms, so the last goes out at 120, and the answer follows then
    // as a write of its own.
    QTest::newRow("--echo-split 20: 3E 46 46 54 49 29 3C a byte every 20 ms, 01 33 after the last")
        << QStringList{"--echo-split", "20"} << readAt0
        << QStringList{QStringLiteral("0 in [%1] echoed, a byte every 20 ms out [%1]").arg(ReadHex), read,
               "0 write [3e]", "20 write [46]", "40 write [46]", "60 write [54]", "80 write [49]", "100 write [29]",
               "120 write [3c]", "120 write [01 33]"};
    QTest::newRow("--echo-split 0: 3E 46 46 54 49 29 3C a byte per write, at once, then 01 33")
        << QStringList{"--echo-split", "0"} << readAt0
        << QStringList{QStringLiteral("0 in [%1] echoed, a byte every 0 ms out [%1]").arg(ReadHex), read,
               "0 write [3e]", "0 write [46]", "0 write [46]", "0 write [54]", "0 write [49]", "0 write [29]",
               "0 write [3c]", "0 write [01 33]"};
    // The delay counts from the last echoed byte, not from the request: 120 + 100 = 220.
    QTest::newRow("--echo-split 20 --delay 100: 01 33 100 ms after the last piece")
        << QStringList{"--echo-split", "20", "--delay", "100"} << readAt0
        << QStringList{QStringLiteral("0 in [%1] echoed, a byte every 20 ms out [%1]").arg(ReadHex), read,
               "0 write [3e]", "20 write [46]", "40 write [46]", "60 write [54]", "80 write [49]", "100 write [29]",
               "120 write [3c]", "220 write [01 33]"};
    // The second piece arrives at 10 ms while the first is still being echoed until 100. Its bytes
    // queue behind at 150 to 300, so the echo keeps its order and spacing, and the answer follows
    // at 300.
    QTest::newRow("--echo-split 50, a read in two writes 10 ms apart: the second's echo after the first's")
        << QStringList{"--echo-split", "50"} << QStringList{"0 9600 read-head", "10 9600 read-tail"}
        << QStringList{"0 in [3E 46 46] echoed, a byte every 50 ms out [3E 46 46]", "0 write [3e]",
               "10 in [54 49 29 3C] echoed, a byte every 50 ms out [54 49 29 3C]",
               QStringLiteral("10 in [%1] read out [01 33]").arg(ReadHex), "50 write [46]", "100 write [46]",
               "150 write [54]", "200 write [49]", "250 write [29]", "300 write [3c]", "300 write [01 33]"};
    QTest::newRow("--stray 00: 00 01 33")
        << QStringList{"--stray", "00"} << readAt0 << QStringList{stray00, read, "0 write [00 01 33]"};
    // The stray byte is logged when the request is heard, but goes out with the answer it
    // precedes.
    QTest::newRow("--stray FF --delay 300: FF 01 33 at 300") << QStringList{"--stray", "FF", "--delay",
        "300"} << readAt0 << QStringList{"0 in [] stray byte at the turnaround out [FF]", read, "300 write [ff 01 33]"};
    QTest::newRow("--echo --stray 00: the echo, 00, 01 33 in one write") << QStringList{"--echo", "--stray",
        "00"} << readAt0 << QStringList{echoed, stray00, read, "0 write [3e 46 46 54 49 29 3c 00 01 33]"};
    // The stray byte counts as the first piece of the split, so 01 and 33 move back to 50 and 100
    // ms.
    QTest::newRow("--stray 00 --split 50: 00, 01, 33 50 ms apart") << QStringList{"--stray", "00", "--split",
        "50"} << readAt0 << QStringList{stray00, read, "0 write [00]", "50 write [01]", "100 write [33]"};
    // The stray byte comes only ahead of an answer, so it is not even logged here.
    QTest::newRow("--stray 00 --silent: no reply, no stray byte") << QStringList{"--stray", "00",
        "--silent"} << readAt0 << QStringList{QStringLiteral("0 in [%1] read, silent out []").arg(ReadHex)};
    // The byte after > comes back one higher, 47 for 46. The device hears the request as it was
    // sent and answers normally.
    QTest::newRow("--altered-echo, read: 3E 47 46 54 49 29 3C, then 01 33")
        << QStringList{"--altered-echo"} << readAt0
        << QStringList{QStringLiteral("0 in [%1] echoed altered out [3E 47 46 54 49 29 3C]").arg(ReadHex), read,
               "0 write [3e 47 46 54 49 29 3c 01 33]"};
    QTest::newRow("--altered-echo, set 05 4: 3E 47 46 54 4F ..., then 05 34")
        << QStringList{"--altered-echo"} << QStringList{"0 9600 set0534"}
        << QStringList{QStringLiteral("0 in [%1] echoed altered out [3E 47 46 54 4F 30 35 34 30 33 30 31 2C 3C]")
                           .arg(Set0534Hex),
               set0534, "0 write [3e 47 46 54 4f 30 35 34 30 33 30 31 2c 3c 05 34]", "0 speed 4"};
    // The line remembers that the last byte was > from one write to the next, so the first 46 of
    // the second piece is altered. That piece arrives at 5 ms and its echo starts at 10, one gap
    // after the >.
    QTest::newRow("--altered-echo --echo-split 10, '>' alone, then the rest: 46 comes back as 47")
        << QStringList{"--altered-echo", "--echo-split", "10"} << QStringList{"0 9600 read-marker", "5 9600 read-rest"}
        << QStringList{"0 in [3E] echoed altered, a byte every 10 ms out [3E]", "0 write [3e]",
               "5 in [46 46 54 49 29 3C] echoed altered, a byte every 10 ms out [47 46 54 49 29 3C]",
               QStringLiteral("5 in [%1] read out [01 33]").arg(ReadHex), "10 write [47]", "20 write [46]",
               "30 write [54]", "40 write [49]", "50 write [29]", "60 write [3c]", "60 write [01 33]"};
    // The read at 500 ms gets its echo and nothing more, which shows that an echo does not prove a
    // device is there.
    QTest::newRow("--devices 1 --echo: a read is echoed with no device on the line")
        << QStringList{"--devices", "1", "--echo", "--swap-ms", "100"}
        << QStringList{"0 9600 set0533", "10 9600 read", "500 9600 read"}
        << QStringList{"0 in [] device 1 of 1 on the line, address 01, speed 9600 out []", "0 speed 3",
               QStringLiteral("0 in [%1] echoed out [%1]").arg("3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C"),
               "0 in [3E 46 46 54 4F 30 35 33 30 33 30 31 2B 3C] set address 05, speed 9600 out [05 33]",
               "0 write [3e 46 46 54 4f 30 35 33 30 33 30 31 2b 3c 05 33]", "0 speed 3",
               QStringLiteral("10 in [%1] echoed out [%1]").arg(ReadHex),
               QStringLiteral("10 in [%1] read out [05 33]").arg(ReadHex), "10 write [3e 46 46 54 49 29 3c 05 33]",
               "310 in [] device 1 of 1 left the line out []",
               QStringLiteral("500 in [%1] echoed out [%1]").arg(ReadHex),
               QStringLiteral("500 in [%1] not heard: no device on the line out []").arg(ReadHex),
               "500 write [3e 46 46 54 49 29 3c]"};
}

void TestDeviceModel::line()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, script);
    QFETCH(QStringList, transcript);
    QCOMPARE(played(arguments, script), transcript);
}

// A new client of a listening simulator starts afresh: half a request left by the last
// one does not join the new one's bytes.
void TestDeviceModel::partialRequestForgotten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("transcript");
    // The rest of a read without its start holds no valid frame, so it is logged as noise.
    const QString ignored = QStringLiteral("10 in [54 49 29 3C] ignored (no valid frame) out []");
    const QString read = QStringLiteral("10 in [%1] read out [01 33]").arg(ReadHex);
    // Nothing is logged for 3E 46 46 itself: an unfinished frame waits in silence. If it were
    // kept, the next four bytes would complete it and there would be two answers.
    QTest::newRow("3E 46 46, then 54 49 29 3C and a read: the read alone answered")
        << QStringList{} << QStringList{ignored, read, "10 write [01 33]"};
    // The last client's '>' does not alter the new one's first byte.
    QTest::newRow("--altered-echo, 3E, then 46 ...: 46 comes back as it was")
        << QStringList{"--altered-echo"}
        << QStringList{"0 in [3E] echoed altered out [3E]", "0 write [3e]",
               QStringLiteral(
                   "10 in [46 46 54 49 29 3C %1] echoed altered out [46 46 54 49 29 3C 3E 47 46 54 49 29 3C]")
                   .arg(ReadHex),
               "10 in [46 46 54 49 29 3C] ignored (no valid frame) out []", read,
               "10 write [46 46 54 49 29 3c 3e 47 46 54 49 29 3c 01 33]"};
}

void TestDeviceModel::partialRequestForgotten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, transcript);
    DeviceModel model = modelFor(arguments);
    Transcript run(model);
    model.start(Transcript::Start);
    // Without options the cut falls after >FF. With --altered-echo it falls right after >, so that
    // the next byte would be altered if the line still remembered it.
    const qsizetype cut = arguments.isEmpty() ? 3 : 1;
    run.receive(0, Read.left(cut), 9600);
    // Has to come between the two pieces. The echo already sent for the first piece stays in the
    // transcript.
    model.forgetPartialRequest();
    // The rest of the cut read and then a whole one, at the same moment, so a single answer shows
    // that the old bytes were dropped.
    run.receive(10, Read.mid(cut) + Read, 9600);
    run.runTo(1000);
    QCOMPARE(run.lines(), transcript);
}

// The line part sleeps until then: a write due is never missed.
void TestDeviceModel::nextDueIsTheFirstWrite()
{
    DeviceModel model = modelFor({"--delay", "300"});
    model.start(Transcript::Start);
    // Takes whatever starting the model made due, so that the next check sees an idle model.
    model.takeDue(Transcript::Start);
    // No value means there is nothing to wait for, as opposed to a time that has already come.
    QVERIFY(!model.nextDue());
    model.receive(Read, 9600, Transcript::Start);
    // Receiving the read is enough to set the time: 0 + 300 ms, with no takeDue() in between.
    QCOMPARE(model.nextDue(), std::optional(Transcript::Start + std::chrono::milliseconds(300)));
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDeviceModel)
#include "tst_devicemodel.moc"

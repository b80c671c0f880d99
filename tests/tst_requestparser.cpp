/*
 * Feeds byte streams to RequestParser and checks the requests that come out, the bytes reported as
 * skipped and the count still pending. Rows in feed_data() drive feed(), one fresh parser per row,
 * and describe() turns the requests into text for comparing. The other two tests cut a stream at
 * arbitrary places and flood the parser with unfinished frames, since its state carries over from
 * one feed() call to the next.
 */
#include "RequestParser.h"

#include <QTest>

// The simulated device's view of the line: which requests a byte stream holds.
class TestRequestParser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with feed() by name, so rename both together.
    void feed_data();
    void feed();
    void splitAnywhere();
    void pendingStaysBounded();
};

void TestRequestParser::feed_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("requests");
    // Bytes given up for good; those that may still begin a frame appear in neither result column.
    QTest::addColumn<QByteArray>("skipped");

    // The check byte is the low byte of a sum: 0x46+0x46+0x54+0x49 = 0x129 gives 0x29, ')'. In set
    // frames the two address digits count as 0 to 9, not as characters.
    QTest::newRow(">FFTI)<") << QByteArray(">FFTI)<") << QStringList{"read"} << QByteArray();
    QTest::newRow(">FFTO0130301'<") << QByteArray(">FFTO0130301'<") << QStringList{"set 1 3"} << QByteArray();
    QTest::newRow(">FFTO3260301.<") << QByteArray(">FFTO3260301.<") << QStringList{"set 32 6"} << QByteArray();
    // The explicit lengths are needed because the data starts with a zero byte, where a plain C
    // string would end.
    QTest::newRow("noise >FFTI)< noise") << QByteArray("\x00\xffxx>FFTI)<zz", 13) << QStringList{"read"}
                                         << QByteArray("\x00\xffxxzz", 6);
    QTest::newRow(">FFTI*< (bad check)") << QByteArray(">FFTI*<") << QStringList{} << QByteArray(">FFTI*<");
    // The final '>' is not skipped: it may start the next frame, so it stays pending.
    QTest::newRow(">FFTI)> (wrong end byte)") << QByteArray(">FFTI)>") << QStringList{} << QByteArray(">FFTI)");
    QTest::newRow(">FFTI)x (wrong end byte)") << QByteArray(">FFTI)x") << QStringList{} << QByteArray(">FFTI)x");
    QTest::newRow(">FFTI)x>FFTI)< (wrong end, then a frame)")
        << QByteArray(">FFTI)x>FFTI)<") << QStringList{"read"} << QByteArray(">FFTI)x");
    QTest::newRow(">FFTI) (no end)") << QByteArray(">FFTI)>FFTI)<") << QStringList{"read"} << QByteArray(">FFTI)");
    QTest::newRow(">FFTO0130301'x (wrong end byte)")
        << QByteArray(">FFTO0130301'x") << QStringList{} << QByteArray(">FFTO0130301'x");
    QTest::newRow(">FFTO0130301(< (bad check)")
        << QByteArray(">FFTO0130301(<") << QStringList{} << QByteArray(">FFTO0130301(<");
    // From here to the trailer row the check byte fits the sum (here 0x22C, so ','), leaving the
    // named field as the only ground for refusal.
    QTest::newRow(">FFTO3330301,< (address 33)")
        << QByteArray(">FFTO3330301,<") << QStringList{} << QByteArray(">FFTO3330301,<");
    QTest::newRow(">FFTO0030301&< (address 00)")
        << QByteArray(">FFTO0030301&<") << QStringList{} << QByteArray(">FFTO0030301&<");
    QTest::newRow(">FFTO0170301+< (code 7)")
        << QByteArray(">FFTO0170301+<") << QStringList{} << QByteArray(">FFTO0170301+<");
    QTest::newRow(">FFTO0100301$< (code 0)")
        << QByteArray(">FFTO0100301$<") << QStringList{} << QByteArray(">FFTO0100301$<");
    QTest::newRow(">FFTO0A303017< (address not digits)")
        << QByteArray(">FFTO0A303017<") << QStringList{} << QByteArray(">FFTO0A303017<");
    QTest::newRow(">FFTO0130302(< (trailer 0302)")
        << QByteArray(">FFTO0130302(<") << QStringList{} << QByteArray(">FFTO0130302(<");
    // 13 bytes: still short of a set frame, so nothing is decided yet.
    QTest::newRow(">FFTO530301[< (short address)") << QByteArray(">FFTO530301[<") << QStringList{} << QByteArray();
    QTest::newRow(">>FFTI)<") << QByteArray(">>FFTI)<") << QStringList{"read"} << QByteArray(">");
    QTest::newRow("two frames back to back")
        << QByteArray(">FFTO1730301.<>FFTI)<") << QStringList{"set 17 3", "read"} << QByteArray();
}

// Address 01 prints as "1", and a kind other than Read prints as a set.
static QStringList describe(const QList<RequestParser::Request> &requests)
{
    QStringList texts;
    for (const auto &request : requests) {
        if (request.kind == RequestParser::Request::Kind::Read)
            texts << QStringLiteral("read");
        else
            texts << QStringLiteral("set %1 %2").arg(request.address).arg(QChar(request.baudCode));
    }
    return texts;
}

void TestRequestParser::feed()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, requests);
    QFETCH(QByteArray, skipped);
    RequestParser parser;
    QCOMPARE(describe(parser.feed(stream)), requests);
    QCOMPARE(parser.takeSkipped(), skipped);
}

void TestRequestParser::splitAnywhere()
{
    const QByteArray stream(">FFTO2960301"
                            "4<junk>FFTI)<");
    // Both ends are included, so an empty feed before or after the whole stream must change
    // nothing.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        RequestParser parser;
        QList<RequestParser::Request> requests = parser.feed(stream.left(cut));
        requests += parser.feed(stream.mid(cut));
        QCOMPARE(describe(requests), QStringList({"set 29 6", "read"}));
    }
    RequestParser bytewise;
    QList<RequestParser::Request> requests;
    for (char c : stream)
        requests += bytewise.feed(QByteArray(1, c));
    QCOMPARE(describe(requests), QStringList({"set 29 6", "read"}));
    // Skipped bytes pile up over the feeds until taken.
    QCOMPARE(bytewise.takeSkipped(), QByteArray("junk"));
}

void TestRequestParser::pendingStaysBounded()
{
    RequestParser parser;
    for (int i = 0; i < 1000; ++i)
        parser.feed(QByteArray(">FFT"));
    // 14 is the length of a set frame, the longest one here; 4000 bytes were fed.
    QVERIFY(parser.pending() <= 14);
    // What waits is the unfinished frame's bytes, no more.
    RequestParser fresh;
    fresh.feed(QByteArray(">FF"));
    QCOMPARE(fresh.pending(), 3);
    fresh.feed(QByteArray("TI)<"));
    QCOMPARE(fresh.pending(), 0);
}

QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_requestparser.moc"

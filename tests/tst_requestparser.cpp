#include "RequestParser.h"

#include <QTest>

// The simulated device's view of the line: which requests a byte stream holds.
class TestRequestParser : public QObject
{
    Q_OBJECT

private slots:
    void feed_data();
    void feed();
    void splitAnywhere();
    void pendingStaysBounded();
};

void TestRequestParser::feed_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow(">FFTI)<") << QByteArray(">FFTI)<") << QStringList{"read"};
    QTest::newRow(">FFTO0130301'<") << QByteArray(">FFTO0130301'<") << QStringList{"set 1 3"};
    QTest::newRow(">FFTO3260301.<") << QByteArray(">FFTO3260301.<") << QStringList{"set 32 6"};
    QTest::newRow("noise >FFTI)< noise") << QByteArray("\x00\xffxx>FFTI)<zz", 14) << QStringList{"read"};
    QTest::newRow(">FFTI*< (bad check)") << QByteArray(">FFTI*<") << QStringList{};
    QTest::newRow(">FFTI) (no end)") << QByteArray(">FFTI)>FFTI)<") << QStringList{"read"};
    QTest::newRow(">FFTO0130301(< (bad check)") << QByteArray(">FFTO0130301(<") << QStringList{};
    QTest::newRow(">FFTO3330301,< (address 33)") << QByteArray(">FFTO3330301,<") << QStringList{};
    QTest::newRow(">FFTO0030301&< (address 00)") << QByteArray(">FFTO0030301&<") << QStringList{};
    QTest::newRow(">FFTO0170301+< (code 7)") << QByteArray(">FFTO0170301+<") << QStringList{};
    QTest::newRow(">FFTO530301[< (short address)") << QByteArray(">FFTO530301[<") << QStringList{};
    QTest::newRow(">>FFTI)<") << QByteArray(">>FFTI)<") << QStringList{"read"};
    QTest::newRow("two frames back to back") << QByteArray(">FFTO1730301.<>FFTI)<") << QStringList{"set 17 3", "read"};
}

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
    RequestParser parser;
    QCOMPARE(describe(parser.feed(stream)), requests);
}

void TestRequestParser::splitAnywhere()
{
    const QByteArray stream(">FFTO2960301"
                            "4<junk>FFTI)<");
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
    QCOMPARE(bytewise.takeSkipped(), QByteArray("junk"));
}

void TestRequestParser::pendingStaysBounded()
{
    RequestParser parser;
    for (int i = 0; i < 1000; ++i)
        parser.feed(QByteArray(">FFT"));
    QVERIFY(parser.pending() <= 14);
}

QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_requestparser.moc"

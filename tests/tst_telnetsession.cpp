// The simulator's serial-server side of RFC 2217, in-process: the client's bytes in, the
// data for the device, the answers and the notes out.
#include "TelnetSession.h"

#include <QTest>

// Feeds a TelnetSession raw client bytes and checks the four things that come out: the answer for
// the client, the data for the device, the notes and the resulting baud. The data function gives
// one row per exchange, and the test function runs once for each row with a session of its own, so
// no setting carries over between rows. An answer's command byte is the request's plus 100 (hex
// 64), so request 02 comes back as 66.
class TestTelnetSession : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
};

// QByteArray::fromHex skips characters that are not hex digits, which lets the rows separate bytes
// with spaces; a mistyped character is dropped without an error.
static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

void TestTelnetSession::requests_data()
{
    // Each row must stream its values in this column order and with these exact types, since
    // QFETCH looks them up by name and type.
    QTest::addColumn<bool>("negotiated");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answered");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<quint32>("baud");

    QTest::newRow("SET-DATASIZE 07 -> SET-DATASIZE+100 07")
        << true << hex("FF FA 2C 02 07 FF F0") << hex("FF FA 2C 66 07 FF F0") << QByteArray() << QStringList() << 9600u;
    QTest::newRow("SET-DATASIZE 00 (asks) -> SET-DATASIZE+100 08")
        << true << hex("FF FA 2C 02 00 FF F0") << hex("FF FA 2C 66 08 FF F0") << QByteArray() << QStringList() << 9600u;
    QTest::newRow("SET-DATASIZE 07 07 (two bytes, not a value) -> SET-DATASIZE+100 08")
        << true << hex("FF FA 2C 02 07 07 FF F0") << hex("FF FA 2C 66 08 FF F0") << QByteArray() << QStringList()
        << 9600u;
    // Both requests arrive in one feed: the second, a question, is answered with the 03 the first
    // has just set, and the two answers come back joined in order.
    QTest::newRow("SET-PARITY 03 (EVEN), SET-PARITY 00 -> SET-PARITY+100 03 twice")
        << true << hex("FF FA 2C 03 03 FF F0 FF FA 2C 03 00 FF F0") << hex("FF FA 2C 67 03 FF F0 FF FA 2C 67 03 FF F0")
        << QByteArray() << QStringList() << 9600u;
    QTest::newRow("SET-STOPSIZE 00 (asks) -> SET-STOPSIZE+100 01")
        << true << hex("FF FA 2C 04 00 FF F0") << hex("FF FA 2C 68 01 FF F0") << QByteArray() << QStringList() << 9600u;
    // The speed is four bytes, high byte first: 4B 00 is 75 * 256 = 19200.
    QTest::newRow("SET-BAUDRATE 00 00 4B 00 (19200) -> SET-BAUDRATE+100 00 00 4B 00")
        << true << hex("FF FA 2C 01 00 00 4B 00 FF F0") << hex("FF FA 2C 65 00 00 4B 00 FF F0") << QByteArray()
        << QStringList{"SET-BAUDRATE 19200"} << 19200u;
    QTest::newRow("SET-BAUDRATE 00 00 00 00 (asks) -> SET-BAUDRATE+100 00 00 25 80 (9600)")
        << true << hex("FF FA 2C 01 00 00 00 00 FF F0") << hex("FF FA 2C 65 00 00 25 80 FF F0") << QByteArray()
        << QStringList() << 9600u;
    QTest::newRow("SIGNATURE (asks) -> SIGNATURE+100 'sim7316'")
        << true << hex("FF FA 2C 00 FF F0") << hex("FF FA 2C 64 73 69 6D 37 33 31 36 FF F0") << QByteArray()
        << QStringList() << 9600u;
    QTest::newRow("PURGE-DATA 01 -> PURGE-DATA+100 01, noted")
        << true << hex("FF FA 2C 0C 01 FF F0") << hex("FF FA 2C 70 01 FF F0") << QByteArray()
        << QStringList{"PURGE-DATA 1"} << 9600u;
    QTest::newRow("PURGE-DATA without a value -> PURGE-DATA+100, noted as 0")
        << true << hex("FF FA 2C 0C FF F0") << hex("FF FA 2C 70 FF F0") << QByteArray() << QStringList{"PURGE-DATA 0"}
        << 9600u;
    QTest::newRow("SIGNATURE+100 (a server's answer) -> nothing")
        << true << hex("FF FA 2C 64 61 FF F0") << QByteArray() << QByteArray() << QStringList() << 9600u;
    // The bytes carry 19200, yet the speed must stay 9600.
    QTest::newRow("SET-BAUDRATE+100 (a server's answer) -> nothing")
        << true << hex("FF FA 2C 65 00 00 4B 00 FF F0") << QByteArray() << QByteArray() << QStringList() << 9600u;
    // Plain bytes on both sides of a request come out joined, with nothing of the request among
    // them.
    QTest::newRow("3E 46 SIGNATURE 46 -> data 3E 46 46")
        << true << hex("3E 46 FF FA 2C 00 FF F0 46") << hex("FF FA 2C 64 73 69 6D 37 33 31 36 FF F0") << hex("3E 46 46")
        << QStringList() << 9600u;
    QTest::newRow("SET-BAUDRATE 19200 without WILL COM-PORT-OPTION -> nothing, 9600 kept")
        << false << hex("FF FA 2C 01 00 00 4B 00 FF F0") << QByteArray() << QByteArray() << QStringList() << 9600u;
}

void TestTelnetSession::requests()
{
    QFETCH(bool, negotiated);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answered);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, notes);
    QFETCH(quint32, baud);
    TelnetSession session;
    // WILL COM-PORT-OPTION must be met with DO (FD). It goes in a feed of its own, so this answer
    // is not mixed into the row's.
    if (negotiated)
        QCOMPARE(session.feed(hex("FF FB 2C")).answer.toHex(' '), QByteArray("ff fd 2c"));
    const TelnetSession::Fed fed = session.feed(received);
    QCOMPARE(fed.answer.toHex(' '), answered.toHex(' '));
    QCOMPARE(fed.data.toHex(' '), data.toHex(' '));
    QCOMPARE(fed.notes, notes);
    QCOMPARE(session.baud(), baud);
}

QTEST_GUILESS_MAIN(TestTelnetSession)
#include "tst_telnetsession.moc"

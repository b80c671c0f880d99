#include "TelnetCodec.h"

#include <QTest>

// The Telnet and COM-PORT-OPTION bytes, written out from the RFCs' layouts by hand.
class TestTelnetCodec : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeCutAnywhere();
    void hostileStreamsStayBounded();
    void requests_data();
    void requests();
    void answers_data();
    void answers();
    void flippingAnOptionGetsFewAnswers();
    void baudrateOf();
};

static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// "WILL 0 @2", "SB 44 [65 00 00 4B 00] @0": command, option, payload, data offset.
static QString describe(const QList<TelnetCodec::Event> &events)
{
    QStringList out;
    for (const TelnetCodec::Event &event : events) {
        static const char *const Names[] = {"WILL", "WONT", "DO", "DONT"};
        QString text = event.command == TelnetCodec::SB ? QStringLiteral("SB")
                                                        : QLatin1String(Names[event.command - TelnetCodec::WILL]);
        text += QStringLiteral(" %1").arg(event.option);
        if (event.command == TelnetCodec::SB)
            text += QStringLiteral(" [%1]").arg(QString::fromLatin1(event.payload.toHex(' ').toUpper()));
        out << text + QStringLiteral(" @%1").arg(event.at);
    }
    return out.join(QStringLiteral(", "));
}

void TestTelnetCodec::decode_data()
{
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("events");

    QTest::newRow("3E 46 46 (plain data)") << QList<QByteArray>{hex("3E 46 46")} << hex("3E 46 46") << "";
    QTest::newRow("01 IAC IAC 33 -> 01 FF 33") << QList<QByteArray>{hex("01 FF FF 33")} << hex("01 FF 33") << "";
    QTest::newRow("IAC | IAC (doubled FF split)")
        << QList<QByteArray>{hex("01 FF"), hex("FF 33")} << hex("01 FF 33") << "";
    QTest::newRow("IAC WILL BINARY") << QList<QByteArray>{hex("FF FB 00")} << QByteArray() << "WILL 0 @0";
    QTest::newRow("33 IAC DO COM-PORT-OPTION 34")
        << QList<QByteArray>{hex("33 FF FD 2C 34")} << hex("33 34") << "DO 44 @1";
    QTest::newRow("IAC | DONT | ECHO") << QList<QByteArray>{hex("FF"), hex("FE"), hex("01")} << QByteArray()
                                       << "DONT 1 @0";
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE+100 00 00 4B 00 IAC SE")
        << QList<QByteArray>{hex("FF FA 2C 65 00 00 4B 00 FF F0")} << QByteArray() << "SB 44 [65 00 00 4B 00] @0";
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE+100 00 00 FF FF FF FF IAC SE (doubled in value)")
        << QList<QByteArray>{hex("FF FA 2C 65 00 00 FF FF FF FF FF F0")} << QByteArray() << "SB 44 [65 00 00 FF FF] @0";
    QTest::newRow("IAC SB COM-PORT-OPTION NOTIFY-MODEMSTATE+100 00 IAC SE between data")
        << QList<QByteArray>{hex("05 FF FA 2C 6B 00 FF F0 34")} << hex("05 34") << "SB 44 [6B 00] @1";
    QTest::newRow("IAC SB COM-PORT-OPTION SIGNATURE+100 'ser2net' IAC SE, cut inside")
        << QList<QByteArray>{hex("FF FA 2C 64 73 65 72"), hex("32 6E 65 74 FF"), hex("F0")} << QByteArray()
        << "SB 44 [64 73 65 72 32 6E 65 74] @0";
    QTest::newRow("IAC NOP, IAC GA, IAC AYT (ignored)")
        << QList<QByteArray>{hex("31 FF F1 32 FF F9 33 FF F6")} << hex("31 32 33") << "";
    QTest::newRow("IAC SE outside a subnegotiation (ignored)") << QList<QByteArray>{hex("FF F0 31")} << hex("31") << "";
    QTest::newRow("IAC SB 2C 65 IAC WILL ECHO (unterminated, then a command)")
        << QList<QByteArray>{hex("FF FA 2C 65 FF FB 01 31")} << hex("31") << "WILL 1 @0";
    QTest::newRow("IAC SB 2C 65 IAC IAC 31 (unterminated, data kept out)")
        << QList<QByteArray>{hex("FF FA 2C 65 FF FF 31")} << QByteArray() << "";
    QTest::newRow("IAC SB 2C + 70 bytes + IAC SE (too long, dropped), then 31 IAC WONT SGA") << QList<QByteArray>{
        hex("FF FA 2C") + QByteArray(70, 'x') + hex("FF F0 31 FF FC 03")} << hex("31") << "WONT 3 @1";
    QTest::newRow("IAC SB 2C + 65 bytes + IAC SE (one too many, dropped), then 31")
        << QList<QByteArray>{hex("FF FA 2C") + QByteArray(65, 'x') + hex("FF F0 31")} << hex("31") << "";
    QTest::newRow("IAC SB 2C + 70 bytes + IAC IAC 79 IAC SE (too long: the doubled IAC keeps it dropped), then 31")
        << QList<QByteArray>{hex("FF FA 2C") + QByteArray(70, 'x') + hex("FF FF 79 FF F0 31")} << hex("31") << "";
    QTest::newRow("IAC SB 2C + 64 bytes + IAC IAC + IAC SE (the doubled IAC one too many: dropped), then 31")
        << QList<QByteArray>{hex("FF FA 2C") + QByteArray(64, 'x') + hex("FF FF FF F0 31")} << hex("31") << "";
    QTest::newRow("IAC SB 2C + 64 bytes + IAC SE (longest kept)")
        << QList<QByteArray>{hex("FF FA 2C") + QByteArray(64, 'x') + hex("FF F0")} << QByteArray()
        << "SB 44 [" + QString::fromLatin1(QByteArray(64, 'x').toHex(' ').toUpper()) + "] @0";
}

void TestTelnetCodec::decode()
{
    QFETCH(QList<QByteArray>, segments);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);
    TelnetCodec::Decoder state;
    QByteArray gotData;
    QList<TelnetCodec::Event> gotEvents;
    for (const QByteArray &segment : segments) {
        TelnetCodec::Decoded decoded = TelnetCodec::decode(state, segment);
        for (TelnetCodec::Event &event : decoded.events) {
            event.at += gotData.size();
            gotEvents << event;
        }
        gotData += decoded.data;
    }
    QCOMPARE(gotData.toHex(' '), data.toHex(' '));
    QCOMPARE(describe(gotEvents), events);
}

// What ser2net sent once, cut into two segments at every place: always the same result.
void TestTelnetCodec::decodeCutAnywhere()
{
    const QByteArray stream = hex("FF FB 03 FF FD 2C 01 FF FF 33 FF FA 2C 65 00 00 FF FF FF FF FF F0 34");
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        TelnetCodec::Decoder state;
        const TelnetCodec::Decoded first = TelnetCodec::decode(state, stream.left(cut));
        const TelnetCodec::Decoded second = TelnetCodec::decode(state, stream.mid(cut));
        QCOMPARE((first.data + second.data).toHex(' '), QByteArray("01 ff 33 34"));
        QCOMPARE(first.events.size() + second.events.size(), 3);
        QCOMPARE(state.phase, TelnetCodec::Decoder::Phase::Data);
    }
}

// A server that opens a subnegotiation and never closes it holds no more than the cap.
void TestTelnetCodec::hostileStreamsStayBounded()
{
    TelnetCodec::Decoder state;
    TelnetCodec::decode(state, hex("FF FA 2C 64"));
    for (int i = 0; i < 1000; ++i) {
        const TelnetCodec::Decoded decoded = TelnetCodec::decode(state, QByteArray(4096, 'x'));
        QVERIFY(decoded.data.isEmpty());
        QVERIFY(decoded.events.isEmpty());
        QVERIFY(state.sub.size() <= TelnetCodec::MaxSubnegotiation);
    }
    const TelnetCodec::Decoded after = TelnetCodec::decode(state, hex("FF F0 31 FF FB 00"));
    QCOMPARE(after.data, hex("31"));
    QCOMPARE(describe(after.events), QStringLiteral("WILL 0 @1"));
}

void TestTelnetCodec::requests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("3E FF 41 -> 3E IAC IAC 41") << TelnetCodec::escape(hex("3E FF 41")) << hex("3E FF FF 41");
    QTest::newRow("FF FF -> IAC IAC IAC IAC") << TelnetCodec::escape(hex("FF FF")) << hex("FF FF FF FF");
    QTest::newRow("IAC WILL COM-PORT-OPTION")
        << TelnetCodec::negotiation(TelnetCodec::WILL, TelnetCodec::ComPortOption) << hex("FF FB 2C");
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE 00 00 25 80 IAC SE (9600)")
        << TelnetCodec::setBaudrate(9600) << hex("FF FA 2C 01 00 00 25 80 FF F0");
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE 00 01 C2 00 IAC SE (115200)")
        << TelnetCodec::setBaudrate(115200) << hex("FF FA 2C 01 00 01 C2 00 FF F0");
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE 00 00 FF FF FF FF IAC SE (65535, doubled)")
        << TelnetCodec::setBaudrate(65535) << hex("FF FA 2C 01 00 00 FF FF FF FF FF F0");
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE 12 34 56 78 IAC SE (every byte its own)")
        << TelnetCodec::setBaudrate(0x12345678) << hex("FF FA 2C 01 12 34 56 78 FF F0");
    QTest::newRow("IAC SB COM-PORT-OPTION SET-BAUDRATE+100 00 00 4B 00 IAC SE (server's answer)")
        << TelnetCodec::setBaudrate(19200, TelnetCodec::ServerOffset) << hex("FF FA 2C 65 00 00 4B 00 FF F0");
    QTest::newRow("SET-BAUDRATE 9600, SET-DATASIZE 8, SET-PARITY NONE, SET-STOPSIZE 1")
        << TelnetCodec::lineSettings(9600, 8, TelnetCodec::ParityNone, TelnetCodec::StopOne)
        << hex("FF FA 2C 01 00 00 25 80 FF F0  FF FA 2C 02 08 FF F0  FF FA 2C 03 01 FF F0  FF FA 2C 04 01 FF F0");
    QTest::newRow("SET-BAUDRATE 2400, SET-DATASIZE 7, SET-PARITY EVEN, SET-STOPSIZE 2")
        << TelnetCodec::lineSettings(2400, 7, TelnetCodec::ParityEven, TelnetCodec::StopTwo)
        << hex("FF FA 2C 01 00 00 09 60 FF F0  FF FA 2C 02 07 FF F0  FF FA 2C 03 03 FF F0  FF FA 2C 04 02 FF F0");
    QTest::newRow("SET-BAUDRATE 4800, SET-DATASIZE 5, SET-PARITY ODD, SET-STOPSIZE 1.5")
        << TelnetCodec::lineSettings(4800, 5, TelnetCodec::ParityOdd, TelnetCodec::StopOneAndHalf)
        << hex("FF FA 2C 01 00 00 12 C0 FF F0  FF FA 2C 02 05 FF F0  FF FA 2C 03 02 FF F0  FF FA 2C 04 03 FF F0");
    QTest::newRow("SET-BAUDRATE 38400, SET-DATASIZE 6, SET-PARITY MARK, SET-STOPSIZE 1")
        << TelnetCodec::lineSettings(38400, 6, TelnetCodec::ParityMark, TelnetCodec::StopOne)
        << hex("FF FA 2C 01 00 00 96 00 FF F0  FF FA 2C 02 06 FF F0  FF FA 2C 03 04 FF F0  FF FA 2C 04 01 FF F0");
    QTest::newRow("SET-BAUDRATE 115200, SET-DATASIZE 8, SET-PARITY SPACE, SET-STOPSIZE 2")
        << TelnetCodec::lineSettings(115200, 8, TelnetCodec::ParitySpace, TelnetCodec::StopTwo)
        << hex("FF FA 2C 01 00 01 C2 00 FF F0  FF FA 2C 02 08 FF F0  FF FA 2C 03 05 FF F0  FF FA 2C 04 02 FF F0");
    QTest::newRow("IAC SB COM-PORT-OPTION PURGE-DATA 01 IAC SE") << TelnetCodec::comPort(TelnetCodec::PurgeData,
        QByteArray(1, char(TelnetCodec::PurgeReceiveBuffer))) << hex("FF FA 2C 0C 01 FF F0");
}

void TestTelnetCodec::requests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

void TestTelnetCodec::answers_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answered");

    // A client that opened with IAC WILL COM-PORT-OPTION, IAC WILL BINARY, IAC DO BINARY.
    QTest::newRow("client: ser2net's greeting WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, "
                  "DO COM-PORT-OPTION")
        << true << hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C")
        << hex("FF FD 03 FF FB 03 FF FE 01");
    QTest::newRow("client: IAC DO ECHO -> IAC WONT ECHO") << true << hex("FF FD 01") << hex("FF FC 01");
    QTest::newRow("client: IAC WILL COM-PORT-OPTION -> IAC DONT COM-PORT-OPTION")
        << true << hex("FF FB 2C") << hex("FF FE 2C");
    QTest::newRow("client: IAC DONT COM-PORT-OPTION (refused, nothing to say)")
        << true << hex("FF FE 2C") << QByteArray();
    QTest::newRow("client: IAC DO COM-PORT-OPTION, IAC DONT COM-PORT-OPTION -> IAC WONT COM-PORT-OPTION")
        << true << hex("FF FD 2C FF FE 2C") << hex("FF FC 2C");
    QTest::newRow("client: IAC DO COM-PORT-OPTION, IAC DONT twice -> one IAC WONT (the option is off)")
        << true << hex("FF FD 2C FF FE 2C FF FE 2C") << hex("FF FC 2C");
    QTest::newRow("client: IAC DO BINARY (an answer), IAC DONT BINARY, IAC DO BINARY (a new request) "
                  "-> IAC WONT BINARY, IAC WILL BINARY")
        << true << hex("FF FD 00 FF FE 00 FF FD 00") << hex("FF FC 00 FF FB 00");
    QTest::newRow("client: IAC WILL BINARY twice (the second is no request)")
        << true << hex("FF FB 00 FF FB 00") << QByteArray();
    QTest::newRow("client: IAC WILL 05 (STATUS, unknown to us) -> IAC DONT 05")
        << true << hex("FF FB 05") << hex("FF FE 05");
    QTest::newRow("server: IAC WILL COM-PORT-OPTION -> IAC DO COM-PORT-OPTION")
        << false << hex("FF FB 2C") << hex("FF FD 2C");
    QTest::newRow("server: IAC WILL BINARY, IAC DO BINARY -> IAC DO BINARY, IAC WILL BINARY")
        << false << hex("FF FB 00 FF FD 00") << hex("FF FD 00 FF FB 00");
    QTest::newRow("server: IAC DO COM-PORT-OPTION -> IAC WONT COM-PORT-OPTION")
        << false << hex("FF FD 2C") << hex("FF FC 2C");
}

void TestTelnetCodec::answers()
{
    QFETCH(bool, client);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answered);
    TelnetCodec::Negotiation state = client ? TelnetCodec::clientNegotiation() : TelnetCodec::serverNegotiation();
    if (client) {
        const QByteArray opening
            = TelnetCodec::start(state, {TelnetCodec::ComPortOption, TelnetCodec::Binary}, {TelnetCodec::Binary});
        QCOMPARE(opening.toHex(' '), QByteArray("ff fb 2c ff fb 00 ff fd 00"));
    }
    TelnetCodec::Decoder decoder;
    QByteArray out;
    for (const TelnetCodec::Event &event : TelnetCodec::decode(decoder, received).events)
        out += TelnetCodec::answer(state, event);
    QCOMPARE(out.toHex(' '), answered.toHex(' '));
}

// A peer that turns BINARY on and off forever, and never reads, gets a few answers.
void TestTelnetCodec::flippingAnOptionGetsFewAnswers()
{
    TelnetCodec::Negotiation state = TelnetCodec::clientNegotiation();
    TelnetCodec::Decoder decoder;
    QByteArray flips;
    for (int i = 0; i < 1000; ++i)
        flips += hex("FF FB 00 FF FC 00 FF FB 01");
    QByteArray out;
    for (const TelnetCodec::Event &event : TelnetCodec::decode(decoder, flips).events)
        out += TelnetCodec::answer(state, event);
    QCOMPARE(out.left(9).toHex(' '), QByteArray("ff fd 00 ff fe 00 ff fe 01"));
    QCOMPARE(out.size(), 2 * TelnetCodec::MaxAnswersPerOption * 3);
}

void TestTelnetCodec::baudrateOf()
{
    QCOMPARE(TelnetCodec::baudrateOf(hex("00 00 4B 00")), 19200u);
    QCOMPARE(TelnetCodec::baudrateOf(hex("00 01 C2 00")), 115200u);
    QCOMPARE(TelnetCodec::baudrateOf(hex("00 00 00 00")), 0u);
    QCOMPARE(TelnetCodec::baudrateOf(hex("4B 00")), 0u);
}

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnetcodec.moc"

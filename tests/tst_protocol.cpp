#include "AddressList.h"
#include "BaudTable.h"
#include "Frame.h"
#include "Heard.h"
#include "Reply.h"

#include <QTest>

// Expected bytes are those of the device's frame tables, written out by hand.
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void setFrame_data();
    void setFrame();
    void checkChar_data();
    void checkChar();
    void readFrame();
    void setFramesFromTheListsAreLifted();
    void nonAsciiAddressText_data();
    void nonAsciiAddressText();
    void codeFor_data();
    void codeFor();
    void settingsFor_data();
    void settingsFor();
    void byRate_data();
    void byRate();
    void tables();
    void addressText_data();
    void addressText();
    void settingsText_data();
    void settingsText();
    void decode_data();
    void decode();
    void replyBytes_data();
    void replyBytes();
    void baudField_data();
    void baudField();
    void heard_data();
    void heard();
};

static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

void TestProtocol::setFrame_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow(">FFTO0110301%<") << "01"
                                    << "1" << hex("3E 46 46 54 4F 30 31 31 30 33 30 31 25 3C");
    QTest::newRow(">FFTO0120301&<") << "01"
                                    << "2" << hex("3E 46 46 54 4F 30 31 32 30 33 30 31 26 3C");
    QTest::newRow(">FFTO0130301'<") << "01"
                                    << "3" << hex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C");
    QTest::newRow(">FFTO0140301(<") << "01"
                                    << "4" << hex("3E 46 46 54 4F 30 31 34 30 33 30 31 28 3C");
    QTest::newRow(">FFTO0150301)<") << "01"
                                    << "5" << hex("3E 46 46 54 4F 30 31 35 30 33 30 31 29 3C");
    QTest::newRow(">FFTO0160301*<") << "01"
                                    << "6" << hex("3E 46 46 54 4F 30 31 36 30 33 30 31 2A 3C");
    QTest::newRow(">FFTO1730301.<") << "17"
                                    << "3" << hex("3E 46 46 54 4F 31 37 33 30 33 30 31 2E 3C");
    QTest::newRow(">FFTO29603014<") << "29"
                                    << "6" << hex("3E 46 46 54 4F 32 39 36 30 33 30 31 34 3C");
    QTest::newRow(">FFTO3260301.<") << "32"
                                    << "6" << hex("3E 46 46 54 4F 33 32 36 30 33 30 31 2E 3C");
    QTest::newRow(">FFTO530301[< (short address)") << "5"
                                                   << "3" << hex("3E 46 46 54 4F 35 33 30 33 30 31 5B 3C");
}

void TestProtocol::setFrame()
{
    QFETCH(QString, address);
    QFETCH(QString, code);
    QFETCH(QByteArray, frame);
    QCOMPARE(Frame::setFrame(address, code).toHex(' '), frame.toHex(' '));
}

void TestProtocol::checkChar_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("check");

    QTest::newRow("empty -> 20") << QString() << 0x20;
    QTest::newRow("20 -> 40 (sum 32 lifted)") << QStringLiteral("\x20") << 0x40;
    QTest::newRow("21 -> 21 (sum 33 kept)") << QStringLiteral("\x21") << 0x21;
    QTest::newRow("40 40 -> 20 (sum 0)") << QStringLiteral("\x40\x40") << 0x20;
    QTest::newRow("3F 40 -> 7F (sum 127)") << QStringLiteral("\x3F\x40") << 0x7F;
    QTest::newRow("FFTI -> 29") << QStringLiteral("FFTI") << 0x29;
}

void TestProtocol::checkChar()
{
    QFETCH(QString, payload);
    QFETCH(int, check);
    QCOMPARE(Frame::CheckChar(payload).unicode(), check);
}

void TestProtocol::readFrame()
{
    QCOMPARE(Frame::readFrame().toHex(' '), hex("3E 46 46 54 49 29 3C").toHex(' '));
}

// Every list-built set frame has a sum of 5..20, so its check is 0x25..0x34.
void TestProtocol::setFramesFromTheListsAreLifted()
{
    const QStringList addresses = AddressList::entries();
    for (const QString &address : addresses) {
        for (char code = '1'; code <= '6'; ++code) {
            const QByteArray frame = Frame::setFrame(address, QString(QChar(code)));
            QCOMPARE(frame.size(), 14);
            QVERIFY2(frame.at(12) >= 0x25 && frame.at(12) <= 0x34, frame.toHex(' '));
        }
    }
}

// A non-ASCII character is sent as one byte (its code up to U+00FF, '?' above) and
// adds the low seven bits of its UTF-16 code to the sum.
void TestProtocol::nonAsciiAddressText_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("frame");

    // "FFTO" + "3" + "0301" totals 550, 38 mod 128.
    // U+00E9 adds 0x69: sum 15, lifted to 0x2F; sent as byte E9.
    QTest::newRow(">FFTO E9 30301/<") << QStringLiteral("\u00e9") << hex("3E 46 46 54 4F E9 33 30 33 30 31 2F 3C");
    // U+4E2D adds 0x2D: sum 0x53; sent as '?'.
    QTest::newRow(">FFTO ? 30301S<") << QStringLiteral("\u4e2d") << hex("3E 46 46 54 4F 3F 33 30 33 30 31 53 3C");
    // U+1F600 is D83D DE00: adds 0x3D + 0x00, sent as two '?'; sum 0x63.
    QTest::newRow(">FFTO ?? 30301c<") << QStringLiteral("\U0001F600")
                                      << hex("3E 46 46 54 4F 3F 3F 33 30 33 30 31 63 3C");
    // U+0080 adds 0: sum 38 = 0x26; sent as byte 80.
    QTest::newRow(">FFTO 80 30301&<") << QStringLiteral("\u0080") << hex("3E 46 46 54 4F 80 33 30 33 30 31 26 3C");
    // The last character a byte carries and the first it does not. U+00FF adds 0x7F:
    // sum 37 = 0x25; sent as byte FF. U+0100 adds 0: sum 0x26; sent as '?'.
    QTest::newRow(">FFTO FF 30301%<") << QStringLiteral("\u00ff") << hex("3E 46 46 54 4F FF 33 30 33 30 31 25 3C");
    QTest::newRow(">FFTO ? 30301&<") << QStringLiteral("\u0100") << hex("3E 46 46 54 4F 3F 33 30 33 30 31 26 3C");
}

void TestProtocol::nonAsciiAddressText()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, frame);
    QCOMPARE(Frame::setFrame(address, QStringLiteral("3")).toHex(' '), frame.toHex(' '));
}

void TestProtocol::codeFor_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("code");

    QTest::newRow("2400,n,8,1") << "2400,n,8,1"
                                << "1";
    QTest::newRow("9600,n,8,1") << "9600,n,8,1"
                                << "3";
    QTest::newRow("115200,n,8,1") << "115200,n,8,1"
                                  << "6";
    QTest::newRow("upper-case N") << "9600,N,8,1" << QString();
    QTest::newRow("leading space") << " 9600,n,8,1" << QString();
    QTest::newRow("trailing space") << "9600,n,8,1 " << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestProtocol::codeFor()
{
    QFETCH(QString, settings);
    QFETCH(QString, code);
    QCOMPARE(BaudTable::codeFor(settings).value_or(QString()), code);
}

void TestProtocol::settingsFor_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("settings");

    QTest::newRow("1") << "1"
                       << "2400,n,8,1";
    QTest::newRow("3") << "3"
                       << "9600,n,8,1";
    QTest::newRow("5") << "5"
                       << "38400,n,8,1";
    QTest::newRow("7") << "7" << QString();
    QTest::newRow("0") << "0" << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("3 with space") << "3 " << QString();
}

void TestProtocol::settingsFor()
{
    QFETCH(QString, code);
    QFETCH(QString, settings);
    QCOMPARE(BaudTable::settingsFor(code).value_or(QString()), settings);
}

void TestProtocol::byRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("code");

    QTest::newRow("2400") << "2400"
                          << "1";
    QTest::newRow("4800") << "4800"
                          << "2";
    QTest::newRow("9600") << "9600"
                          << "3";
    QTest::newRow("19200") << "19200"
                           << "4";
    QTest::newRow("38400") << "38400"
                           << "5";
    QTest::newRow("115200") << "115200"
                            << "6";
    QTest::newRow("1200") << "1200" << QString();
    QTest::newRow("leading space") << " 9600" << QString();
    QTest::newRow("leading zero") << "09600" << QString();
}

void TestProtocol::byRate()
{
    QFETCH(QString, rate);
    QFETCH(QString, code);
    QCOMPARE(BaudTable::codeForRate(rate).value_or(QString()), code);
    if (!code.isEmpty())
        QCOMPARE(BaudTable::rateFor(code), std::optional<int>(rate.toInt()));
}

void TestProtocol::tables()
{
    QCOMPARE(BaudTable::settingsList(),
        QStringList({"2400,n,8,1", "4800,n,8,1", "9600,n,8,1", "19200,n,8,1", "38400,n,8,1", "115200,n,8,1"}));
    const QStringList addresses = AddressList::entries();
    QCOMPARE(addresses.size(), 32);
    QCOMPARE(addresses.first(), QStringLiteral("01"));
    QCOMPARE(addresses.at(8), QStringLiteral("09"));
    QCOMPARE(addresses.at(9), QStringLiteral("10"));
    QCOMPARE(addresses.last(), QStringLiteral("32"));
    QCOMPARE(AddressList::text(5), QStringLiteral("05"));
    QCOMPARE(BaudTable::rateFor(u"7"), std::nullopt);
}

void TestProtocol::addressText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");

    QTest::newRow("07 -> 7") << 0x07 << "7";
    QTest::newRow("05 -> 5") << 0x05 << "5";
    QTest::newRow("10 -> 10") << 0x10 << "10";
    QTest::newRow("17 -> 17") << 0x17 << "17";
    QTest::newRow("20 -> 20") << 0x20 << "20";
    QTest::newRow("32 -> 32") << 0x32 << "32";
    QTest::newRow("00 -> 0") << 0x00 << "0";
    QTest::newRow("99 -> 99 (byte above 7F)") << 0x99 << "99";
    QTest::newRow("0A is no BCD") << 0x0A << "0x0A";
    QTest::newRow("0F is no BCD") << 0x0F << "0x0F";
    QTest::newRow("1A is no BCD") << 0x1A << "0x1A";
    QTest::newRow("A0 is no BCD") << 0xA0 << "0xA0";
    QTest::newRow("FF is no BCD") << 0xFF << "0xFF";
    QTest::newRow("typed U+0123 is no byte") << 0x0123 << "0x123";
    QTest::newRow("typed U+4E2D") << 0x4E2D << "0x4E2D";
}

void TestProtocol::addressText()
{
    QFETCH(int, code);
    QFETCH(QString, shown);
    QCOMPARE(Reply::addressText(QChar(char16_t(code))), shown);
}

void TestProtocol::settingsText_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("result");

    QTest::newRow("1") << "1"
                       << "2400,n,8,1";
    QTest::newRow("6") << "6"
                       << "115200,n,8,1";
    QTest::newRow("7 unchanged") << "7"
                                 << "7";
    QTest::newRow("empty stays empty") << QString() << QString();
}

void TestProtocol::settingsText()
{
    QFETCH(QString, shown);
    QFETCH(QString, result);
    QCOMPARE(Reply::settingsText(shown), result);
}

// A reading needs a BCD address 01-32 in the first byte and a code digit "1".."6" in
// the second; anything after them is not read.
void TestProtocol::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("settings");

    QTest::newRow("01 33") << hex("01 33") << true << 1 << "3"
                           << "9600,n,8,1";
    QTest::newRow("32 31") << hex("32 31") << true << 32 << "1"
                           << "2400,n,8,1";
    QTest::newRow("07 32") << hex("07 32") << true << 7 << "2"
                           << "4800,n,8,1";
    QTest::newRow("19 34") << hex("19 34") << true << 19 << "4"
                           << "19200,n,8,1";
    QTest::newRow("20 35") << hex("20 35") << true << 20 << "5"
                           << "38400,n,8,1";
    QTest::newRow("10 36 3C (third byte not read)") << hex("10 36 3C") << true << 10 << "6"
                                                    << "115200,n,8,1";
    QTest::newRow("15 (one byte)") << hex("15") << false << 0 << ""
                                   << "";
    QTest::newRow("empty") << QByteArray() << false << 0 << ""
                           << "";
    QTest::newRow("1A 33 (low half above 9)") << hex("1A 33") << false << 0 << ""
                                              << "";
    QTest::newRow("A1 33 (high half above 9)") << hex("A1 33") << false << 0 << ""
                                               << "";
    QTest::newRow("FF 33 (both halves above 9)") << hex("FF 33") << false << 0 << ""
                                                 << "";
    QTest::newRow("0F 33") << hex("0F 33") << false << 0 << ""
                           << "";
    QTest::newRow("F0 33") << hex("F0 33") << false << 0 << ""
                           << "";
    QTest::newRow("00 33 (address 00)") << hex("00 33") << false << 0 << ""
                                        << "";
    QTest::newRow("33 33 (address 33)") << hex("33 33") << false << 0 << ""
                                        << "";
    QTest::newRow("99 33 (address 99)") << hex("99 33") << false << 0 << ""
                                        << "";
    QTest::newRow("05 30 (code 0)") << hex("05 30") << false << 0 << ""
                                    << "";
    QTest::newRow("05 37 (code 7)") << hex("05 37") << false << 0 << ""
                                    << "";
    QTest::newRow("05 03 (code as a number)") << hex("05 03") << false << 0 << ""
                                              << "";
}

void TestProtocol::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(int, address);
    QFETCH(QString, code);
    QFETCH(QString, settings);
    const auto reading = Reply::decode(bytes);
    QCOMPARE(reading.has_value(), valid);
    if (!reading)
        return;
    QCOMPARE(reading->address, address);
    QCOMPARE(reading->code, code);
    QCOMPARE(reading->settings, settings);
}

// What a 7316 sends for its address and code: one packed-BCD byte, one ASCII digit.
void TestProtocol::replyBytes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<char>("code");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("01 33") << 1 << '3' << hex("01 33");
    QTest::newRow("09 32") << 9 << '2' << hex("09 32");
    QTest::newRow("10 36") << 10 << '6' << hex("10 36");
    QTest::newRow("17 35") << 17 << '5' << hex("17 35");
    QTest::newRow("29 34") << 29 << '4' << hex("29 34");
    QTest::newRow("32 31") << 32 << '1' << hex("32 31");
}

void TestProtocol::replyBytes()
{
    QFETCH(int, address);
    QFETCH(char, code);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Reply::bytes(address, code).toHex(' '), bytes.toHex(' '));
}

void TestProtocol::baudField_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("field");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("15") << QStringLiteral("\x15") << QString();
    QTest::newRow("07 33") << QStringLiteral("\x07"
                                             "3")
                           << QStringLiteral("3");
    QTest::newRow("10 36 3C") << QStringLiteral("\x10"
                                                "6<")
                              << QStringLiteral("6");
    QTest::newRow("05 37") << QStringLiteral("\x05"
                                             "7")
                           << QStringLiteral("7");
}

void TestProtocol::baudField()
{
    QFETCH(QString, received);
    QFETCH(QString, field);
    QCOMPARE(Reply::baudField(received), field);
}

// The read frame is 3E 46 46 54 49 29 3C, the set frame for address 01 at code 3
// 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C; the reply to a read two bytes (01 33).
void TestProtocol::heard_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<QByteArray>>("earlier");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QByteArray>("echoed");
    QTest::addColumn<QByteArray>("idle");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray read = hex("3E 46 46 54 49 29 3C");
    const QByteArray set = hex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C");
    using Sent = QList<QByteArray>;
    QTest::newRow("nothing") << QByteArray() << read << Sent{} << "none" << QByteArray() << QByteArray()
                             << QByteArray();
    QTest::newRow("01 33") << hex("01 33") << read << Sent{} << "none" << QByteArray() << QByteArray() << hex("01 33");
    QTest::newRow("3E 46 46 54 49 29 3C 01 33") << hex("3E 46 46 54 49 29 3C 01 33") << read << Sent{} << "whole"
                                                << hex("3E 46 46 54 49 29 3C") << QByteArray() << hex("01 33");
    QTest::newRow("3E 46 46 54 49 29 3C") << hex("3E 46 46 54 49 29 3C") << read << Sent{} << "whole"
                                          << hex("3E 46 46 54 49 29 3C") << QByteArray() << QByteArray();
    QTest::newRow("3E") << hex("3E") << read << Sent{} << "partial" << hex("3E") << QByteArray() << QByteArray();
    QTest::newRow("3E 46 46 54 49 29") << hex("3E 46 46 54 49 29") << read << Sent{} << "partial"
                                       << hex("3E 46 46 54 49 29") << QByteArray() << QByteArray();
    QTest::newRow("set: 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33")
        << hex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33") << set << Sent{} << "whole" << set << QByteArray()
        << hex("01 33");
    QTest::newRow("3E 46 46 54 49 2A 3C 01 33 (a byte changed)")
        << hex("3E 46 46 54 49 2A 3C 01 33") << read << Sent{} << "altered" << hex("3E 46 46 54 49 2A 3C")
        << QByteArray() << hex("01 33");
    QTest::newRow("3E 46 47 (changed before its end)")
        << hex("3E 46 47") << read << Sent{} << "altered" << hex("3E 46 47") << QByteArray() << QByteArray();
    QTest::newRow("3E 46 46 54 49 29 (shorter) 01 33") << hex("3E 46 46 54 49 29 01 33") << read << Sent{} << "altered"
                                                       << hex("3E 46 46 54 49 29 01") << QByteArray() << hex("33");
    QTest::newRow("set: 3E 46 46 54 49 29 3C (a read frame)")
        << hex("3E 46 46 54 49 29 3C") << set << Sent{} << "altered" << hex("3E 46 46 54 49 29 3C") << QByteArray()
        << QByteArray();
    QTest::newRow("00 01 33") << hex("00 01 33") << read << Sent{} << "none" << QByteArray() << hex("00")
                              << hex("01 33");
    QTest::newRow("FF 01 33") << hex("FF 01 33") << read << Sent{} << "none" << QByteArray() << hex("FF")
                              << hex("01 33");
    QTest::newRow("3E 46 46 54 49 29 3C 00 01 33") << hex("3E 46 46 54 49 29 3C 00 01 33") << read << Sent{} << "whole"
                                                   << hex("3E 46 46 54 49 29 3C") << hex("00") << hex("01 33");
    QTest::newRow("3E 46 46 54 49 29 3C FF 00 FF 01 33")
        << hex("3E 46 46 54 49 29 3C FF 00 FF 01 33") << read << Sent{} << "whole" << hex("3E 46 46 54 49 29 3C")
        << hex("FF 00 FF") << hex("01 33");
    QTest::newRow("no request sent: 3E 46 46 54 49 29 3C 01 33")
        << hex("3E 46 46 54 49 29 3C 01 33") << QByteArray() << Sent{} << "none" << QByteArray() << QByteArray()
        << hex("3E 46 46 54 49 29 3C 01 33");
    QTest::newRow("00") << hex("00") << read << Sent{} << "none" << QByteArray() << hex("00") << QByteArray();
    // Nothing else is skipped.
    QTest::newRow("01 00 33") << hex("01 00 33") << read << Sent{} << "none" << QByteArray() << QByteArray()
                              << hex("01 00 33");
    QTest::newRow("1A 00 01 33") << hex("1A 00 01 33") << read << Sent{} << "none" << QByteArray() << QByteArray()
                                 << hex("1A 00 01 33");
    QTest::newRow("3C 01 33") << hex("3C 01 33") << read << Sent{} << "none" << QByteArray() << QByteArray()
                              << hex("3C 01 33");
    QTest::newRow("01 33 05 33") << hex("01 33 05 33") << read << Sent{} << "none" << QByteArray() << QByteArray()
                                 << hex("01 33 05 33");
    QTest::newRow("3E 46 46 54 49 29 3C 01 33 3E 46 46 54 49 29 3C")
        << hex("3E 46 46 54 49 29 3C 01 33 3E 46 46 54 49 29 3C") << read << Sent{} << "whole"
        << hex("3E 46 46 54 49 29 3C") << QByteArray() << hex("01 33 3E 46 46 54 49 29 3C");
    // A set frame sent before the read frame, its echo late.
    QTest::newRow("after a set: 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 3E 46 46 54 49 29 3C 01 33")
        << hex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 3E 46 46 54 49 29 3C 01 33") << read << Sent{set} << "whole"
        << set + read << QByteArray() << hex("01 33");
    QTest::newRow("after a set: 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33 (the set's reply)")
        << set + hex("01 33") << read << Sent{set} << "none" << set << QByteArray() << hex("01 33");
    QTest::newRow("after a set: 3E 46 46 54 4F 30") << hex("3E 46 46 54 4F 30") << read << Sent{set} << "partial"
                                                    << hex("3E 46 46 54 4F 30") << QByteArray() << QByteArray();
    QTest::newRow("after a set: 3E 46 46 54 49 29 3C 01 33")
        << hex("3E 46 46 54 49 29 3C 01 33") << read << Sent{set} << "whole" << read << QByteArray() << hex("01 33");
    QTest::newRow("after a set: 01 33") << hex("01 33") << read << Sent{set} << "none" << QByteArray() << QByteArray()
                                        << hex("01 33");
    // The input dropped when the read frame went out took the set echo's first bytes.
    QTest::newRow("after a set: 46 46 54 4F 30 31 33 30 33 30 31 27 3C 3E 46 46 54 49 29 3C 01 33") << set.mid(1) + read
            + hex("01 33") << read << Sent{set} << "whole" << set.mid(1) + read << QByteArray() << hex("01 33");
    QTest::newRow("after a set: 46 54 4F 30 31 33 30 33 30 31 27 3C 3E 46 46 54 49 29 3C 01 33") << set.mid(2) + read
            + hex("01 33") << read << Sent{set} << "whole" << set.mid(2) + read << QByteArray() << hex("01 33");
    // Only the first echo can have lost its beginning: the bytes after it are whatever came.
    QTest::newRow("after two reads: 3E 46 46 54 49 29 3C 46 46 54 49 29 3C 01 33")
        << read + hex("46 46 54 49 29 3C 01 33") << read << Sent{read, read} << "none" << read << QByteArray()
        << hex("46 46 54 49 29 3C 01 33");
    QTest::newRow("after a set: 3C 01 33")
        << hex("3C 01 33") << read << Sent{set} << "none" << hex("3C") << QByteArray() << hex("01 33");
    QTest::newRow("after a set: 33 30 33 30 31 27 (no end marker)")
        << hex("33 30 33 30 31 27") << read << Sent{set} << "none" << QByteArray() << QByteArray()
        << hex("33 30 33 30 31 27");
    // Its answer holds the very bytes of the set frame's address and code.
    QTest::newRow("after a set to 32 at code 1: 32 31")
        << hex("32 31") << read << Sent{hex("3E 46 46 54 4F 33 32 31 30 33 30 31 29 3C")} << "none" << QByteArray()
        << QByteArray() << hex("32 31");
    QTest::newRow("after a read and a set: 3C 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33")
        << hex("3C") + set + hex("01 33") << read << Sent{read, set} << "none" << hex("3C") + set << QByteArray()
        << hex("01 33");
    QTest::newRow("after two sets: both echoes, 3E 46 46 54 49 29 3C 00 01 33")
        << set + set + hex("3E 46 46 54 49 29 3C 00 01 33") << read << Sent{set, set} << "whole" << set + set + read
        << hex("00") << hex("01 33");
}

static QString echoName(Heard::Echo echo)
{
    switch (echo) {
    case Heard::Echo::None: return QStringLiteral("none");
    case Heard::Echo::Partial: return QStringLiteral("partial");
    case Heard::Echo::Whole: return QStringLiteral("whole");
    case Heard::Echo::Altered: return QStringLiteral("altered");
    }
    return {};
}

void TestProtocol::heard()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, earlier);
    QFETCH(QString, echo);
    QFETCH(QByteArray, echoed);
    QFETCH(QByteArray, idle);
    QFETCH(QByteArray, reply);
    const Heard heard = Heard::of(received, request, earlier);
    QCOMPARE(echoName(heard.echo), echo);
    QCOMPARE(heard.echoed.toHex(' '), echoed.toHex(' '));
    QCOMPARE(heard.idle.toHex(' '), idle.toHex(' '));
    QCOMPARE(heard.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(heard.afterEcho().toHex(' '), (idle + reply).toHex(' '));
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"

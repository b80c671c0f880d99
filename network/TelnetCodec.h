#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <bitset>
#include <initializer_list>

// Telnet (RFC 854/855) with the COM-PORT-OPTION (RFC 2217) as bytes: what a peer sent,
// split into data and events, and the bytes of our requests and answers. No socket.
class TelnetCodec
{
public:
    enum Command : quint8 {
        SE = 240,
        NOP = 241,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };
    enum Option : quint8 { Binary = 0, Echo = 1, SuppressGoAhead = 3, ComPortOption = 44 };
    // COM-PORT-OPTION commands as the client sends them; the server answers each with
    // the same code plus ServerOffset.
    enum ComPort : quint8 {
        Signature = 0,
        SetBaudrate = 1,
        SetDatasize = 2,
        SetParity = 3,
        SetStopsize = 4,
        SetControl = 5,
        NotifyLinestate = 6,
        NotifyModemstate = 7,
        FlowcontrolSuspend = 8,
        FlowcontrolResume = 9,
        SetLinestateMask = 10,
        SetModemstateMask = 11,
        PurgeData = 12,
    };
    static constexpr quint8 ServerOffset = 100;
    enum Parity : quint8 { ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5 };
    enum Stopsize : quint8 { StopOne = 1, StopTwo = 2, StopOneAndHalf = 3 };
    // PURGE-DATA: what the server received from the device and holds for us.
    static constexpr quint8 PurgeReceiveBuffer = 1;
    // A subnegotiation longer than this is a hostile or broken peer: it is dropped.
    static constexpr qsizetype MaxSubnegotiation = 64;

    struct Event
    {
        // WILL, WONT, DO, DONT, or SB for a whole subnegotiation.
        quint8 command = 0;
        quint8 option = 0;
        // A subnegotiation's bytes after the option, 0xFF undoubled.
        QByteArray payload;
        // How many data bytes of the same decode came before it.
        qsizetype at = 0;
        friend bool operator==(const Event &, const Event &) = default;
    };
    struct Decoded
    {
        QByteArray data;
        QList<Event> events;
    };
    // Where the previous segment stopped: a sequence may be cut anywhere.
    struct Decoder
    {
        enum class Phase : quint8 { Data, Command, Option, Sub, SubCommand, SubSkip, SubSkipCommand };
        Phase phase = Phase::Data;
        quint8 command = 0;
        quint8 option = 0;
        QByteArray sub;
    };
    static Decoded decode(Decoder &state, QByteArrayView bytes);

    // Which options each side runs, per the Telnet rules: an option is on once one side
    // asked and the other agreed; whatever we don't run is refused. Each option gets a
    // few answers at most, so that a peer flipping it cannot make us write without end.
    static constexpr int MaxAnswersPerOption = 8;
    struct Negotiation
    {
        std::bitset<256> acceptLocal;
        std::bitset<256> acceptRemote;
        std::bitset<256> local;
        std::bitset<256> remote;
        std::bitset<256> askedLocal;
        std::bitset<256> askedRemote;
        std::array<quint8, 256> answers{};
    };
    // A client for a serial server: binary both ways, no go-aheads, COM-PORT-OPTION on
    // our side; no echo.
    static Negotiation clientNegotiation();
    // The server side of the same.
    static Negotiation serverNegotiation();
    // The requests that open a session: WILL or DO for each option we want running.
    static QByteArray start(
        Negotiation &state, std::initializer_list<quint8> willOptions, std::initializer_list<quint8> doOptions);
    // The answer the Telnet rules give to a peer's WILL, WONT, DO or DONT (maybe none).
    static QByteArray answer(Negotiation &state, const Event &event);

    static QByteArray escape(QByteArrayView data);
    static QByteArray negotiation(quint8 command, quint8 option);
    // IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value doubled.
    static QByteArray comPort(quint8 command, QByteArrayView value = {});
    // SET-BAUDRATE (four bytes, network order); a server's answer adds ServerOffset.
    static QByteArray setBaudrate(quint32 baud, quint8 offset = 0);
    // SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE, in this order.
    static QByteArray lineSettings(quint32 baud, quint8 dataBits, Parity parity, Stopsize stopsize);
    // The command of a COM-PORT-OPTION subnegotiation and its value, if it is one.
    static bool isComPort(const Event &event) { return event.command == SB && event.option == ComPortOption; }
    static quint8 comPortCommand(const Event &event)
    {
        return event.payload.isEmpty() ? 0 : quint8(event.payload.at(0));
    }
    static QByteArray comPortValue(const Event &event) { return event.payload.mid(1); }
    // A SET-BAUDRATE value: four bytes, network order.
    static quint32 baudrateOf(QByteArrayView value);
};

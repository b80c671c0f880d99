/*
 * Splits received Telnet bytes into data and events and builds the bytes to send, keeping no state
 * of its own. decode() holds its place in the caller's Decoder, so a connection needs its own
 * Decoder, fed in arrival order. WILL, WONT, DO and DONT events are meant for answer(), with a
 * Negotiation from one of the two factory methods in which start() has marked the requests sent.
 * Outgoing data passes through escape(), and COM-PORT-OPTION commands are framed by comPort().
 */
#include "TelnetCodec.h"

namespace {
using Phase = TelnetCodec::Decoder::Phase;

bool isNegotiation(quint8 command)
{
    // Relies on the four codes being consecutive, 251 to 254.
    return command >= TelnetCodec::WILL && command <= TelnetCodec::DONT;
}
}

// IAC followed by a byte that is not IAC or SE inside a subnegotiation ends it: the
// byte is then read as the command it names, so a peer that never sends IAC SE loses
// its subnegotiation rather than the data after it.
TelnetCodec::Decoded TelnetCodec::decode(Decoder &state, QByteArrayView bytes)
{
    Decoded out;
    out.data.reserve(bytes.size());
    // Shared by the byte after an IAC in data and by the one that cuts a subnegotiation short.
    // Other commands, such as NOP, carry no option byte and are dropped.
    const auto command = [&](quint8 byte) {
        if (byte == IAC) {
            out.data.append(char(IAC));
            state.phase = Phase::Data;
        } else if (isNegotiation(byte) || byte == SB) {
            state.command = byte;
            state.phase = Phase::Option;
        } else {
            state.phase = Phase::Data;
        }
    };
    for (const char c : bytes) {
        const auto byte = quint8(c);
        switch (state.phase) {
        case Phase::Data:
            if (byte == IAC)
                state.phase = Phase::Command;
            else
                out.data.append(c);
            break;
        case Phase::Command: command(byte); break;
        case Phase::Option:
            if (state.command == SB) {
                state.option = byte;
                state.sub.clear();
                state.phase = Phase::Sub;
            } else {
                // The bytes 41 FF FD 2C 42 give the data "AB" and the event DO 44 with at = 1.
                out.events.append({state.command, byte, {}, out.data.size()});
                state.phase = Phase::Data;
            }
            break;
        case Phase::Sub:
        case Phase::SubSkip:
            if (byte == IAC) {
                // Whether the subnegotiation is kept or skipped has to survive the IAC, hence the
                // two pairs of phases.
                state.phase = state.phase == Phase::Sub ? Phase::SubCommand : Phase::SubSkipCommand;
            } else if (state.phase == Phase::Sub && state.sub.size() < MaxSubnegotiation) {
                state.sub.append(c);
            } else {
                // The 65th payload byte lands here: what was kept is dropped, and the rest is read
                // up to its end so that it does not pass for data.
                state.sub.clear();
                state.phase = Phase::SubSkip;
            }
            break;
        case Phase::SubCommand:
        case Phase::SubSkipCommand:
            if (byte == IAC) {
                // A doubled IAC is one payload byte and counts once towards the limit.
                const bool room = state.phase == Phase::SubCommand && state.sub.size() < MaxSubnegotiation;
                if (room)
                    state.sub.append(c);
                else
                    state.sub.clear();
                state.phase = room ? Phase::Sub : Phase::SubSkip;
            } else if (byte == SE) {
                // A skipped subnegotiation ends without an event.
                if (state.phase == Phase::SubCommand)
                    out.events.append({SB, state.option, state.sub, out.data.size()});
                state.sub.clear();
                state.phase = Phase::Data;
            } else {
                state.sub.clear();
                command(byte);
            }
            break;
        }
    }
    return out;
}

TelnetCodec::Negotiation TelnetCodec::clientNegotiation()
{
    Negotiation state;
    // No option is on yet: these sets only tell answer() what it may agree to.
    state.acceptLocal.set(Binary).set(SuppressGoAhead).set(ComPortOption);
    state.acceptRemote.set(Binary).set(SuppressGoAhead);
    return state;
}

TelnetCodec::Negotiation TelnetCodec::serverNegotiation()
{
    Negotiation state;
    state.acceptLocal.set(Binary).set(SuppressGoAhead);
    state.acceptRemote.set(Binary).set(SuppressGoAhead).set(ComPortOption);
    return state;
}

QByteArray TelnetCodec::start(
    Negotiation &state, std::initializer_list<quint8> willOptions, std::initializer_list<quint8> doOptions)
{
    QByteArray out;
    for (const quint8 option : willOptions) {
        // Remembered so that answer() takes the peer's DO for an agreement and sends nothing back.
        state.askedLocal.set(option);
        out += negotiation(WILL, option);
    }
    for (const quint8 option : doOptions) {
        state.askedRemote.set(option);
        out += negotiation(DO, option);
    }
    return out;
}

// The same four rules for either side: a request for a state we are in is not answered,
// an agreement to what we asked is not answered, a wanted change is agreed to, and an
// unwanted one refused.
QByteArray TelnetCodec::answer(Negotiation &state, const Event &event)
{
    if (!isNegotiation(event.command))
        return {};
    const quint8 option = event.option;
    // DO and DONT speak of our side, WILL and WONT of the peer's.
    const bool ours = event.command == DO || event.command == DONT;
    const bool wantsOn = event.command == WILL || event.command == DO;
    auto &on = ours ? state.local : state.remote;
    auto &asked = ours ? state.askedLocal : state.askedRemote;
    const bool accept = (ours ? state.acceptLocal : state.acceptRemote).test(option);
    const quint8 agree = ours ? WILL : DO;
    const quint8 refuse = ours ? WONT : DONT;

    const bool wasAsked = asked.test(option);
    // Whatever the peer says settles our request. For a client that asked for 44, DO 44 turns it
    // on silently; had it not asked, the answer would be WILL 44.
    asked.reset(option);
    if (on.test(option) == wantsOn)
        return {};
    quint8 reply = refuse;
    if (wantsOn && accept) {
        on.set(option);
        if (wasAsked)
            return {};
        reply = agree;
    } else if (!wantsOn) {
        on.reset(option);
    } else if (wasAsked) {
        return {};
    }
    // The count is kept by option number, both directions together. Past the limit the change
    // above still stands and only the answer is withheld.
    if (state.answers[option] >= MaxAnswersPerOption)
        return {};
    ++state.answers[option];
    return negotiation(reply, option);
}

QByteArray TelnetCodec::escape(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::negotiation(quint8 command, quint8 option)
{
    // The length is given explicitly because Binary is option 0, a zero byte.
    const char bytes[] = {char(IAC), char(command), char(option)};
    return QByteArray(bytes, 3);
}

QByteArray TelnetCodec::comPort(quint8 command, QByteArrayView value)
{
    const char head[] = {char(IAC), char(SB), char(ComPortOption), char(command)};
    QByteArray out(head, 4);
    // Only the value is escaped: the framing IACs must stay single to be read as commands.
    out += escape(value);
    out += char(IAC);
    out += char(SE);
    return out;
}

QByteArray TelnetCodec::setBaudrate(quint32 baud, quint8 offset)
{
    // 9600 is 0x2580 and goes out as 00 00 25 80.
    const char value[] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    return comPort(quint8(SetBaudrate + offset), QByteArrayView(value, 4));
}

QByteArray TelnetCodec::lineSettings(quint32 baud, quint8 dataBits, Parity parity, Stopsize stopsize)
{
    // At 9600 baud this is one request of 10 bytes and three of 7, 31 in all.
    return setBaudrate(baud) + comPort(SetDatasize, QByteArray(1, char(dataBits)))
        + comPort(SetParity, QByteArray(1, char(parity))) + comPort(SetStopsize, QByteArray(1, char(stopsize)));
}

quint32 TelnetCodec::baudrateOf(QByteArrayView value)
{
    if (value.size() != 4)
        return 0;
    quint32 baud = 0;
    // Without the cast a byte above 0x7F could be sign-extended and spoil the higher bits. 00 01
    // C2 00 gives 1, then 450, then 115200.
    for (const char c : value)
        baud = (baud << 8) | quint8(c);
    return baud;
}

#include "UsbChip.h"

#include <cstdio>

namespace {
// bmRequestType: direction, type (vendor 0x40, class 0x20), recipient.
constexpr std::uint8_t DirectionIn = 0x80;
constexpr std::uint8_t TypeMask = 0x60;
constexpr std::uint8_t Vendor = 0x40;
constexpr std::uint8_t Class = 0x20;

// CH341 (drivers/usb/serial/ch341.c): requests to the device.
constexpr std::uint8_t Ch341ReadVersion = 0x5f;
constexpr std::uint8_t Ch341WriteRegister = 0x9a;
constexpr std::uint8_t Ch341ReadRegister = 0x95;
constexpr std::uint8_t Ch341SerialInit = 0xa1;
constexpr std::uint8_t Ch341ModemControl = 0xa4;
// Register pairs written or read in one request (high byte, low byte).
constexpr std::uint16_t Ch341Divisor = 0x1312;
constexpr std::uint16_t Ch341LineControl = 0x2518;
constexpr std::uint16_t Ch341Status = 0x0706;
// From version 0x30 on, the line control goes in its own register and the divisor
// carries bit 7 (send at once): what a CH340G of today reports.
constexpr std::uint8_t Ch341Version = 0x31;
constexpr unsigned Ch341Clock = 48'000'000;

// CP210x (drivers/usb/serial/cp210x.c, Silicon Labs AN571): requests to the interface,
// the vendor-specific one to the device.
constexpr std::uint8_t Cp210xInterfaceEnable = 0x00;
constexpr std::uint8_t Cp210xSetLineControl = 0x03;
constexpr std::uint8_t Cp210xGetLineControl = 0x04;
constexpr std::uint8_t Cp210xSetBreak = 0x05;
constexpr std::uint8_t Cp210xSetModemHandshake = 0x07;
constexpr std::uint8_t Cp210xGetModemStatus = 0x08;
constexpr std::uint8_t Cp210xGetCommStatus = 0x10;
constexpr std::uint8_t Cp210xPurge = 0x12;
constexpr std::uint8_t Cp210xSetFlow = 0x13;
constexpr std::uint8_t Cp210xGetFlow = 0x14;
constexpr std::uint8_t Cp210xEmbedEvents = 0x15;
constexpr std::uint8_t Cp210xSetChars = 0x19;
constexpr std::uint8_t Cp210xGetBaudRate = 0x1d;
constexpr std::uint8_t Cp210xSetBaudRate = 0x1e;
constexpr std::uint8_t Cp210xVendorSpecific = 0xff;
constexpr std::uint16_t Cp210xGetPartNumber = 0x370b;
constexpr std::uint8_t Cp2102 = 0x02;
// The purge bits that clear the transmit queue.
constexpr std::uint16_t Cp210xPurgeTransmit = 0x0005;
// GET_COMM_STATUS: errors, hold reasons, in queue, out queue (LE32 each), 3 flags.
constexpr std::size_t Cp210xCommStatusSize = 19;
constexpr std::size_t Cp210xOutQueueAt = 12;

// PL2303 (drivers/usb/serial/pl2303.c): vendor reads and writes to the device, the CDC
// line requests to the interface.
constexpr std::uint8_t Pl2303Vendor = 0x01;
constexpr std::uint8_t Pl2303GetLine = 0x21;
constexpr std::uint8_t Pl2303SetLine = 0x20;
constexpr std::uint8_t Pl2303SetControl = 0x22;
constexpr std::uint8_t Pl2303Break = 0x23;
constexpr std::size_t Pl2303LineSize = 7;
// A TA's divisor form (bit 31): 12 MHz * 32 / (mantissa * 2^exponent).
constexpr unsigned Pl2303Base = 12'000'000 * 32;

// A UART hears a speed within about 2 % of its own: a chip's divisor that comes that
// close to a standard speed plays it, anything else is another speed.
constexpr unsigned Standard[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr unsigned TolerancePerMille = 20;
unsigned nearestStandard(unsigned baud)
{
    for (const unsigned standard : Standard) {
        const unsigned off = baud > standard ? baud - standard : standard - baud;
        if (off * 1000 <= standard * TolerancePerMille)
            return standard;
    }
    return baud;
}

std::uint32_t le32(const std::vector<std::uint8_t> &data, std::size_t at)
{
    return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16
        | std::uint32_t(data[at + 3]) << 24;
}

void putLe32(std::vector<std::uint8_t> &data, std::size_t at, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        data[at + byte] = std::uint8_t(value >> (8 * byte));
}
}

std::optional<UsbChip::Kind> UsbChip::kindOf(std::string_view name)
{
    if (name == "ch341")
        return Kind::Ch341;
    if (name == "cp210x")
        return Kind::Cp210x;
    if (name == "pl2303")
        return Kind::Pl2303;
    return std::nullopt;
}

UsbChip::UsbChip(Kind kind)
    : m_kind(kind)
    // cp210x: DTR on, RTS on, and the flow thresholds a CP2102 starts with.
    , m_flow{0x01, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0}
    // pl2303: 9600, 1 stop bit, no parity, 8 data bits.
    , m_line{0x80, 0x25, 0, 0, 0, 0, 8}
{
}

bool UsbChip::takePurge()
{
    const bool purge = m_purge;
    m_purge = false;
    return purge;
}

void UsbChip::stalled(const Setup &setup)
{
    char line[96];
    std::snprintf(line, sizeof line, "stalled: type %02x request %02x value %04x index %04x length %u\n",
        setup.requestType, setup.request, setup.value, setup.index, unsigned(setup.length));
    m_unanswered += line;
}

std::optional<std::vector<std::uint8_t>> UsbChip::in(const Setup &setup, std::size_t queued)
{
    std::optional<std::vector<std::uint8_t>> reply;
    switch (m_kind) {
    case Kind::Ch341: reply = ch341In(setup); break;
    case Kind::Cp210x: reply = cp210xIn(setup, queued); break;
    case Kind::Pl2303: reply = pl2303In(setup); break;
    }
    if (!reply)
        stalled(setup);
    else if (reply->size() > setup.length)
        reply->resize(setup.length);
    return reply;
}

bool UsbChip::out(const Setup &setup, const std::vector<std::uint8_t> &data)
{
    bool taken = false;
    switch (m_kind) {
    case Kind::Ch341: taken = ch341Out(setup); break;
    case Kind::Cp210x: taken = cp210xOut(setup, data); break;
    case Kind::Pl2303: taken = pl2303Out(setup, data); break;
    }
    if (!taken)
        stalled(setup);
    return taken;
}

std::optional<std::vector<std::uint8_t>> UsbChip::ch341In(const Setup &setup) const
{
    if ((setup.requestType & TypeMask) != Vendor)
        return std::nullopt;
    if (setup.request == Ch341ReadVersion)
        return std::vector<std::uint8_t>{Ch341Version, 0x00};
    // The modem status comes inverted: all ones, no line active.
    if (setup.request == Ch341ReadRegister && setup.value == Ch341Status)
        return std::vector<std::uint8_t>{0xff, 0xee};
    // Any other register pair (the break register among them) reads as clear.
    if (setup.request == Ch341ReadRegister)
        return std::vector<std::uint8_t>{0x00, 0x00};
    return std::nullopt;
}

bool UsbChip::ch341Out(const Setup &setup)
{
    if ((setup.requestType & TypeMask) != Vendor)
        return false;
    if (setup.request == Ch341SerialInit || setup.request == Ch341ModemControl)
        return true;
    if (setup.request != Ch341WriteRegister)
        return false;
    if (setup.value == Ch341Divisor) {
        // index: (256 - divisor) << 8 | fact << 2 | prescaler, bit 7 apart;
        // speed = 48 MHz / (2^(12 - 3 * prescaler - fact) * divisor).
        const unsigned prescaler = setup.index & 0x03;
        const unsigned fact = (setup.index >> 2) & 0x01;
        const unsigned divisor = 0x100 - (setup.index >> 8);
        if (divisor < 2)
            return false;
        m_baud = nearestStandard(Ch341Clock / ((1u << (12 - 3 * prescaler - fact)) * divisor));
        return true;
    }
    if (setup.value == Ch341LineControl) {
        // Low byte: bits 0-1 data bits - 5, bit 2 two stop bits, bit 3 parity.
        const unsigned lcr = setup.index & 0xff;
        m_bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
        return true;
    }
    // Other registers (break, GPIO) take what is written.
    return true;
}

std::optional<std::vector<std::uint8_t>> UsbChip::cp210xIn(const Setup &setup, std::size_t queued) const
{
    if ((setup.requestType & TypeMask) != Vendor)
        return std::nullopt;
    switch (setup.request) {
    case Cp210xVendorSpecific:
        if (setup.value == Cp210xGetPartNumber)
            return std::vector<std::uint8_t>{Cp2102, 0x00};
        return std::nullopt;
    case Cp210xGetFlow: return m_flow;
    case Cp210xGetLineControl:
        return std::vector<std::uint8_t>{std::uint8_t(m_lineControl), std::uint8_t(m_lineControl >> 8)};
    case Cp210xGetModemStatus:
        // DTR and RTS as set, CTS and DSR on.
        return std::vector<std::uint8_t>{0x33};
    case Cp210xGetBaudRate: {
        std::vector<std::uint8_t> reply(4);
        putLe32(reply, 0, m_baud);
        return reply;
    }
    case Cp210xGetCommStatus: {
        std::vector<std::uint8_t> reply(Cp210xCommStatusSize);
        putLe32(reply, Cp210xOutQueueAt, std::uint32_t(queued));
        return reply;
    }
    default: return std::nullopt;
    }
}

bool UsbChip::cp210xOut(const Setup &setup, const std::vector<std::uint8_t> &data)
{
    if ((setup.requestType & TypeMask) != Vendor)
        return false;
    switch (setup.request) {
    case Cp210xInterfaceEnable:
    case Cp210xSetBreak:
    case Cp210xSetModemHandshake:
    case Cp210xSetChars: return true;
    case Cp210xSetBaudRate:
        if (data.size() < 4)
            return false;
        m_baud = nearestStandard(le32(data, 0));
        return true;
    case Cp210xSetLineControl: {
        // Bits 8-11 data bits, 4-7 parity (0 none), 0-3 stop bits (0 one, 2 two).
        m_lineControl = setup.value;
        const unsigned data = (setup.value >> 8) & 0x0f;
        const unsigned parity = (setup.value >> 4) & 0x0f ? 1 : 0;
        const unsigned stop = (setup.value & 0x0f) == 2 ? 2 : 1;
        m_bits = 1 + data + parity + stop;
        return true;
    }
    case Cp210xPurge: m_purge = m_purge || (setup.value & Cp210xPurgeTransmit) != 0; return true;
    case Cp210xSetFlow:
        if (data.size() != m_flow.size())
            return false;
        m_flow = data;
        return true;
    case Cp210xEmbedEvents:
        m_escape = setup.value & 0xff ? std::optional(std::uint8_t(setup.value & 0xff)) : std::nullopt;
        return true;
    default: return false;
    }
}

std::optional<std::vector<std::uint8_t>> UsbChip::pl2303In(const Setup &setup) const
{
    if ((setup.requestType & TypeMask) == Class && setup.request == Pl2303GetLine)
        return m_line;
    // Vendor reads: 0x8080 is the status a TA answers (an HXN does not), 0x80 | n is
    // register n, the rest of the probe's reads any byte.
    if ((setup.requestType & TypeMask) == Vendor && setup.request == Pl2303Vendor)
        return std::vector<std::uint8_t>{
            setup.value >= 0x80 && setup.value <= 0xff ? m_registers[setup.value & 0x7f] : std::uint8_t(0x00)};
    return std::nullopt;
}

bool UsbChip::pl2303Out(const Setup &setup, const std::vector<std::uint8_t> &data)
{
    if ((setup.requestType & TypeMask) == Vendor && setup.request == Pl2303Vendor) {
        if (setup.value < 0x80)
            m_registers[setup.value] = std::uint8_t(setup.index);
        // Registers 8 and 9 reset the pipes: what waits to go out is dropped.
        m_purge = m_purge || setup.value == 8;
        return true;
    }
    if ((setup.requestType & TypeMask) != Class)
        return false;
    if (setup.request == Pl2303SetControl || setup.request == Pl2303Break)
        return true;
    if (setup.request != Pl2303SetLine || data.size() != Pl2303LineSize)
        return false;
    m_line = data;
    // Bytes 0-3: the speed, LE32, or with bit 31 a TA's divisor: mantissa in bits
    // 0-10, exponent in bits 13-15 and 16 (its low bit).
    const std::uint32_t speed = le32(data, 0);
    if (speed & 0x8000'0000u) {
        const unsigned mantissa = speed & 0x7ff;
        const unsigned exponent = ((speed >> 12) & 0x0e) | ((speed >> 16) & 0x01);
        if (mantissa == 0)
            return false;
        m_baud = nearestStandard((Pl2303Base / mantissa) >> exponent);
    } else {
        m_baud = nearestStandard(speed);
    }
    // Byte 4 stop bits (0 one, 1 one and a half, 2 two), 5 parity (0 none), 6 data bits.
    m_bits = 1 + data[6] + (data[5] ? 1 : 0) + (data[4] == 2 ? 2 : 1);
    return true;
}

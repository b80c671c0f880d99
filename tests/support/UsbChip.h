#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A CH341, CP210x or PL2303 USB-serial chip as its Linux driver (ch341, cp210x,
// pl2303) sees it over the control pipe: the replies to the vendor and class requests
// the driver sends at probe, open and set_termios, and what of them reaches the line:
// the speed and the character's length, a purge of what waits to be sent, the
// escaping of received bytes (cp210x's event mode). Requests the chip does not know
// are stalled, as a chip does, and named in unanswered().
class UsbChip
{
public:
    enum class Kind {
        Ch341,
        Cp210x,
        Pl2303,
    };
    // A control request's setup packet, as the bus carries it.
    struct Setup
    {
        std::uint8_t requestType = 0;
        std::uint8_t request = 0;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        std::uint16_t length = 0;
    };

    static std::optional<Kind> kindOf(std::string_view name);
    explicit UsbChip(Kind kind);

    Kind kind() const { return m_kind; }
    // An IN request's reply (at most its length), or none: stalled. `queued` is how
    // many bytes still wait to go out on the line.
    std::optional<std::vector<std::uint8_t>> in(const Setup &setup, std::size_t queued);
    // An OUT request with its data stage; false: stalled.
    bool out(const Setup &setup, const std::vector<std::uint8_t> &data);

    // The line as the driver last set it.
    unsigned baud() const { return m_baud; }
    // Start, data, parity and stop bits of one character.
    unsigned bitsPerCharacter() const { return m_bits; }
    // Whether the driver asked since the last call for what waits to go out to be dropped.
    bool takePurge();
    // cp210x's event mode: a received byte equal to this one goes to the driver
    // escaped (the byte, then 0); none when off.
    std::optional<std::uint8_t> escape() const { return m_escape; }
    // The requests stalled so far, one per line.
    const std::string &unanswered() const { return m_unanswered; }

private:
    std::optional<std::vector<std::uint8_t>> ch341In(const Setup &setup) const;
    bool ch341Out(const Setup &setup);
    std::optional<std::vector<std::uint8_t>> cp210xIn(const Setup &setup, std::size_t queued) const;
    bool cp210xOut(const Setup &setup, const std::vector<std::uint8_t> &data);
    std::optional<std::vector<std::uint8_t>> pl2303In(const Setup &setup) const;
    bool pl2303Out(const Setup &setup, const std::vector<std::uint8_t> &data);
    void stalled(const Setup &setup);

    Kind m_kind;
    unsigned m_baud = 9600;
    unsigned m_bits = 10;
    bool m_purge = false;
    std::optional<std::uint8_t> m_escape;
    // cp210x: the flow control block, the line control word.
    std::vector<std::uint8_t> m_flow;
    std::uint16_t m_lineControl = 0x0800;
    // pl2303: the line request block, the vendor registers.
    std::vector<std::uint8_t> m_line;
    std::uint8_t m_registers[256] = {};
    std::string m_unanswered;
};

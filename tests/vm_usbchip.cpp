// A CH341, CP210x or PL2303 USB-serial chip, played in the test machine on FunctionFS
// (scripts/vm-gadget.sh mounts it and binds the gadget once this has said "ready"):
//
//   vm_usbchip CHIP FUNCTIONFS TTY
//
// The chip's interface and endpoints as the driver looks for them, its control
// requests answered as UsbChip says, the bytes the host sends put out on TTY (a
// pseudo-terminal the device is played on) at the speed the driver set, one character
// time each, and what the device sends back handed to the host. The speed goes to the
// pseudo-terminal's termios, so the device hears only the speed it is set to, as on a
// wire. Requests the chip stalls are written to standard error.
#include "UsbChip.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <endian.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::uint16_t FullSpeedBulk = 64;
constexpr std::uint16_t HighSpeedBulk = 512;
constexpr std::uint16_t InterruptSize = 10;

struct Endpoint
{
    std::uint8_t address;
    std::uint8_t attributes;
};

// The chip's endpoints in the order the ep files come in: bulk in and out, and for
// CH341 and PL2303 the interrupt endpoint their drivers require for the modem status.
std::vector<Endpoint> endpointsOf(UsbChip::Kind kind)
{
    std::vector<Endpoint> endpoints{
        {USB_DIR_IN | 1, USB_ENDPOINT_XFER_BULK}, {USB_DIR_OUT | 2, USB_ENDPOINT_XFER_BULK}};
    if (kind != UsbChip::Kind::Cp210x)
        endpoints.push_back({USB_DIR_IN | 3, USB_ENDPOINT_XFER_INT});
    return endpoints;
}

void put(std::vector<std::uint8_t> &out, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void putLe32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        out.push_back(std::uint8_t(value >> (8 * byte)));
}

// One vendor-specific interface with the endpoints, at full and at high speed, and
// every control request to the device passed on (ch341 and pl2303 send theirs there).
std::vector<std::uint8_t> descriptors(UsbChip::Kind kind)
{
    const std::vector<Endpoint> endpoints = endpointsOf(kind);
    std::vector<std::uint8_t> set[2];
    for (int speed = 0; speed < 2; ++speed) {
        usb_interface_descriptor interface = {};
        interface.bLength = USB_DT_INTERFACE_SIZE;
        interface.bDescriptorType = USB_DT_INTERFACE;
        interface.bNumEndpoints = std::uint8_t(endpoints.size());
        interface.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
        put(set[speed], &interface, USB_DT_INTERFACE_SIZE);
        for (const Endpoint &endpoint : endpoints) {
            usb_endpoint_descriptor_no_audio descriptor{};
            descriptor.bLength = USB_DT_ENDPOINT_SIZE;
            descriptor.bDescriptorType = USB_DT_ENDPOINT;
            descriptor.bEndpointAddress = endpoint.address;
            descriptor.bmAttributes = endpoint.attributes;
            const bool bulk = endpoint.attributes == USB_ENDPOINT_XFER_BULK;
            descriptor.wMaxPacketSize = bulk ? (speed ? HighSpeedBulk : FullSpeedBulk) : InterruptSize;
            descriptor.bInterval = bulk ? 0 : (speed ? 4 : 1);
            put(set[speed], &descriptor, USB_DT_ENDPOINT_SIZE);
        }
    }
    std::vector<std::uint8_t> out;
    putLe32(out, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    putLe32(out, 0);
    putLe32(out, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    putLe32(out, std::uint32_t(1 + endpoints.size()));
    putLe32(out, std::uint32_t(1 + endpoints.size()));
    out.insert(out.end(), set[0].begin(), set[0].end());
    out.insert(out.end(), set[1].begin(), set[1].end());
    const std::uint32_t length = std::uint32_t(out.size());
    std::memcpy(out.data() + 4, &length, 4);
    return out;
}

std::vector<std::uint8_t> noStrings()
{
    std::vector<std::uint8_t> out;
    putLe32(out, FUNCTIONFS_STRINGS_MAGIC);
    putLe32(out, 16);
    putLe32(out, 0);
    putLe32(out, 0);
    return out;
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The chip, its line and the queue of what waits to go out on it, shared by the
// control pipe's thread and the data threads.
struct Line
{
    explicit Line(UsbChip::Kind kind)
        : chip(kind)
    {
    }

    // The speed as a number (termios2), which is what the device side reads.
    void applySpeed()
    {
        termios2 settings{};
        if (ioctl(tty, TCGETS2, &settings) != 0)
            return;
        settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        settings.c_ispeed = settings.c_ospeed = chip.baud();
        ioctl(tty, TCSETS2, &settings);
    }

    // The device side judges a byte's speed by the line's speed when it reads the byte,
    // which in a guest on a busy host may be long after the byte went out. So a new speed
    // waits until the byte in the transmitter is out and the device side has had
    // ReaderGrace to take what went before; the transmitter starts no byte meanwhile, so
    // what is still queued goes out at the new speed, as from a chip's buffer.
    void changeSpeed(std::unique_lock<std::mutex> &lock)
    {
        changing = true;
        sent.wait(lock, [&] { return !sending; });
        const Clock::time_point until = lastSent + ReaderGrace;
        lock.unlock();
        std::this_thread::sleep_until(until);
        lock.lock();
        applySpeed();
        changing = false;
        queued.notify_all();
    }

    using Clock = std::chrono::steady_clock;
    static constexpr auto ReaderGrace = std::chrono::milliseconds(200);

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable sent;
    std::deque<std::uint8_t> out;
    // A byte taken from the queue and not yet on the line.
    bool sending = false;
    bool changing = false;
    Clock::time_point lastSent;
    UsbChip chip;
    int tty = -1;
};

// A setup packet answered: an IN request's reply written, an OUT request's data read
// (which also completes its status stage); a stall is the other direction's call.
void answer(int ep0, Line &line, const usb_ctrlrequest &request)
{
    const UsbChip::Setup setup{request.bRequestType, request.bRequest, le16toh(request.wValue), le16toh(request.wIndex),
        le16toh(request.wLength)};
    if (setup.requestType & USB_DIR_IN) {
        std::optional<std::vector<std::uint8_t>> reply;
        {
            const std::lock_guard lock(line.mutex);
            reply = line.chip.in(setup, line.out.size());
        }
        if (reply)
            (void)!::write(ep0, reply->data(), reply->size());
        else
            (void)!::read(ep0, nullptr, 0);
        return;
    }
    std::vector<std::uint8_t> data(setup.length);
    if (setup.length > 0) {
        const ssize_t n = ::read(ep0, data.data(), data.size());
        data.resize(n > 0 ? std::size_t(n) : 0);
    }
    bool taken = false;
    {
        std::unique_lock lock(line.mutex);
        const unsigned before = line.chip.baud();
        taken = line.chip.out(setup, data);
        if (line.chip.takePurge())
            line.out.clear();
        if (line.chip.baud() != before)
            line.changeSpeed(lock);
    }
    if (!taken)
        (void)!::write(ep0, nullptr, 0);
    else if (setup.length == 0)
        (void)!::read(ep0, nullptr, 0);
}

// Host to line: what the host sends, queued for the line.
void fromHost(int endpoint, Line &line)
{
    std::uint8_t buffer[HighSpeedBulk];
    for (;;) {
        const ssize_t n = ::read(endpoint, buffer, sizeof buffer);
        if (n <= 0) {
            // Unbound or disabled (the adapter pulled): wait for the next binding.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::lock_guard lock(line.mutex);
        line.out.insert(line.out.end(), buffer, buffer + n);
        line.queued.notify_one();
    }
}

// The chip's transmitter: one character at a time, each taking its bits at the speed.
void transmit(Line &line)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point free = Clock::now();
    for (;;) {
        std::unique_lock lock(line.mutex);
        line.queued.wait(lock, [&] { return !line.out.empty() && !line.changing; });
        const std::uint8_t byte = line.out.front();
        line.out.pop_front();
        line.sending = true;
        const auto character
            = std::chrono::nanoseconds(1'000'000'000ull * line.chip.bitsPerCharacter() / line.chip.baud());
        lock.unlock();
        free = std::max(free, Clock::now()) + character;
        std::this_thread::sleep_until(free);
        writeAll(line.tty, &byte, 1);
        lock.lock();
        line.sending = false;
        line.lastSent = Clock::now();
        lock.unlock();
        line.sent.notify_all();
    }
}

// Line to host: what the device sends, escaped as the driver asked.
void toHost(int endpoint, Line &line)
{
    std::uint8_t buffer[HighSpeedBulk / 2];
    for (;;) {
        pollfd ready{line.tty, POLLIN, 0};
        if (::poll(&ready, 1, -1) <= 0)
            continue;
        const ssize_t n = ::read(line.tty, buffer, sizeof buffer);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::vector<std::uint8_t> data;
        std::optional<std::uint8_t> escape;
        {
            const std::lock_guard lock(line.mutex);
            escape = line.chip.escape();
        }
        for (ssize_t i = 0; i < n; ++i) {
            data.push_back(buffer[i]);
            if (escape && buffer[i] == *escape)
                data.push_back(0x00);
        }
        // A host that has the port closed takes nothing: the write waits, as the
        // chip's buffer would; a pull drops it.
        writeAll(endpoint, data.data(), data.size());
    }
}
}

int main(int argc, char **argv)
{
    const std::optional<UsbChip::Kind> kind = argc == 4 ? UsbChip::kindOf(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: vm_usbchip ch341|cp210x|pl2303 FUNCTIONFS TTY\n");
        return 2;
    }
    const std::string root = argv[2];
    const int ep0 = ::open((root + "/ep0").c_str(), O_RDWR);
    const std::vector<std::uint8_t> head = descriptors(*kind);
    const std::vector<std::uint8_t> strings = noStrings();
    if (ep0 < 0 || !writeAll(ep0, head.data(), head.size()) || !writeAll(ep0, strings.data(), strings.size())) {
        std::fprintf(stderr, "vm_usbchip: %s/ep0: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    Line line(*kind);
    line.tty = ::open(argv[3], O_RDWR | O_NOCTTY);
    termios2 raw{};
    if (line.tty < 0 || ioctl(line.tty, TCGETS2, &raw) != 0) {
        std::fprintf(stderr, "vm_usbchip: %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    raw.c_iflag = 0;
    raw.c_oflag = 0;
    raw.c_lflag = 0;
    raw.c_cflag = CS8 | CREAD | CLOCAL;
    ioctl(line.tty, TCSETS2, &raw);
    line.applySpeed();

    // The endpoint files, in the descriptors' order: ep1 bulk in, ep2 bulk out.
    const int bulkIn = ::open((root + "/ep1").c_str(), O_RDWR);
    const int bulkOut = ::open((root + "/ep2").c_str(), O_RDWR);
    if (bulkIn < 0 || bulkOut < 0) {
        std::fprintf(stderr, "vm_usbchip: endpoints: %s\n", std::strerror(errno));
        return 1;
    }
    std::thread(fromHost, bulkOut, std::ref(line)).detach();
    std::thread(transmit, std::ref(line)).detach();
    std::thread(toHost, bulkIn, std::ref(line)).detach();
    std::printf("ready\n");
    std::fflush(stdout);

    std::size_t told = 0;
    for (;;) {
        usb_functionfs_event events[4];
        const ssize_t n = ::read(ep0, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "vm_usbchip: ep0: %s\n", n < 0 ? std::strerror(errno) : "closed");
            return 1;
        }
        for (ssize_t i = 0; i < n / ssize_t(sizeof *events); ++i) {
            if (events[i].type == FUNCTIONFS_SETUP)
                answer(ep0, line, events[i].u.setup);
        }
        // What the chip stalled, for the test's failure report.
        const std::string &stalled = line.chip.unanswered();
        if (stalled.size() > told) {
            std::fputs(stalled.c_str() + told, stderr);
            told = stalled.size();
        }
    }
}

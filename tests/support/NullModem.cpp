// Loaded with LD_PRELOAD into Wine, makes a pseudo-terminal answer the serial ioctls
// that a real port answers and a pseudo-terminal refuses, as a null-modem cable to a
// device that is switched on would: every modem line up, and the receive counter
// taken from the input queue. Wine asks for the modem lines (TIOCMGET) each time it
// checks for comm events; when that fails it ends the wait with no event, so a
// Windows program never hears of a received byte. Other file descriptors and other
// requests go to the C library's ioctl unchanged.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdarg>
#include <cstring>

namespace {
// Linux numbers pseudo-terminal slaves with the major numbers 136 to 143.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;
constexpr int LinesUp = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;

using Ioctl = int (*)(int, unsigned long, ...);

Ioctl libcIoctl()
{
    static const auto next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next;
}

bool isPtySlave(int fd)
{
    struct stat st = {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= PtySlaveMajorFirst
        && major(st.st_rdev) <= PtySlaveMajorLast;
}
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (isPtySlave(fd)) {
        switch (request) {
        case TIOCMGET: *static_cast<int *>(argument) = LinesUp; return 0;
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            // The lines stay up whatever the program asks: the cable ties them.
            return 0;
        case TIOCGICOUNT: {
            auto *counts = static_cast<serial_icounter_struct *>(argument);
            std::memset(counts, 0, sizeof *counts);
            int queued = 0;
            if (libcIoctl()(fd, FIONREAD, &queued) != 0)
                return -1;
            counts->rx = queued;
            return 0;
        }
        default: break;
        }
    }
    return libcIoctl()(fd, request, argument);
}

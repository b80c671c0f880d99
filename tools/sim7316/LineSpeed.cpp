#include "LineSpeed.h"

// Linux's termios2 cannot be included together with <termios.h>, hence a file of its own.
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace {
struct Speed
{
    int baud;
    speed_t code;
};
constexpr Speed Speeds[]
    = {{2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};

// The 7316 talks at one of these; anything else stands for its default, 9600.
speed_t codeOf(int baud)
{
    for (const Speed &speed : Speeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return B9600;
}
}

// A host may give its speed as a number (BOTHER), as Wine does for every COM port;
// cfgetospeed() shows only the classic codes then, termios2 the number in both cases.
int LineSpeed::of(int fd)
{
#ifdef __linux__
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    return int(settings.c_ospeed);
#else
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return -1;
    for (const Speed &speed : Speeds) {
        if (speed.code == cfgetospeed(&settings))
            return speed.baud;
    }
    return -1;
#endif
}

bool LineSpeed::set(int fd, int baud)
{
#ifdef __linux__
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // The output speed's code; an input speed of 0 follows it.
    settings.c_cflag = (settings.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | codeOf(baud);
    // TCSETSW2 waits for the output to drain first.
    return ioctl(fd, TCSETSW2, &settings) == 0;
#else
    termios settings{};
    if (tcdrain(fd) != 0 || tcgetattr(fd, &settings) != 0)
        return false;
    cfsetspeed(&settings, codeOf(baud));
    return tcsetattr(fd, TCSANOW, &settings) == 0;
#endif
}

#include "HostSpeed.h"

// Linux's termios2 cannot be included together with <termios.h>, hence a file of its own.
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

// A host may give its speed as a number (BOTHER), as Wine does for every COM port;
// cfgetospeed() shows only the classic codes then, termios2 the number in both cases.
int HostSpeed::of(int fd)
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
    struct Speed
    {
        int baud;
        speed_t code;
    };
    constexpr Speed Speeds[]
        = {{2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};
    for (const Speed &speed : Speeds) {
        if (speed.code == cfgetospeed(&settings))
            return speed.baud;
    }
    return -1;
#endif
}

#include "NumericSpeed.h"

// termios2 cannot be included together with <termios.h>, hence a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool NumericSpeed::set(int fd, int baud)
{
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag = (settings.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = settings.c_ospeed = speed_t(baud);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

int NumericSpeed::of(int fd)
{
    termios2 settings{};
    return ioctl(fd, TCGETS2, &settings) == 0 ? int(settings.c_ospeed) : -1;
}

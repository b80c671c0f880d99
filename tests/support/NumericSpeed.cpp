#include "NumericSpeed.h"

// termios2 cannot be included together with <termios.h>, hence a file of its own.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool NumericSpeed::set(const QString &device, int baud)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios2 settings{};
    bool done = ioctl(fd, TCGETS2, &settings) == 0;
    settings.c_cflag = (settings.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = settings.c_ospeed = speed_t(baud);
    done = done && ioctl(fd, TCSETS2, &settings) == 0;
    ::close(fd);
    return done;
}

#pragma once

// Sets the speed of the serial device open on fd as a number (termios2 with BOTHER),
// the way Wine sets every COM port's speed, rather than as one of the classic B-codes.
// Linux only.
namespace NumericSpeed {
bool set(int fd, int baud);
// The output speed of the device open on fd as a number, whichever way it was set; -1
// when it cannot be read.
int of(int fd);
}

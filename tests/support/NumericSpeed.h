#pragma once

#include <QString>

// Sets a serial device's speed as a number (termios2 with BOTHER), the way Wine sets
// every COM port's speed, rather than as one of the classic B-codes. Linux only.
namespace NumericSpeed {
bool set(const QString &device, int baud);
}

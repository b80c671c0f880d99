#pragma once

// A line's speed in baud, as termios holds it: the one table of baud rates and their
// termios codes.
namespace LineSpeed {
// The speed the far side of a pseudo-terminal has set; -1 if unknown.
int of(int fd);
// Sets the line to `baud` once what was written to it has gone out; false if it could not.
bool set(int fd, int baud);
}

#pragma once

// The speed, in baud, that the far side of a pseudo-terminal has set; -1 if unknown.
namespace HostSpeed {
int of(int fd);
}

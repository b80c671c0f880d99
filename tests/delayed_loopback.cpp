#include "DelayedLoopback.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
// The status that says the delayed loopback could not be made here, for a test to skip.
constexpr int CannotMake = 125;
}

// Runs a command on a loopback of its own whose every packet is held back ONE_WAY_MS,
// and exits with its status: delayed_loopback ONE_WAY_MS COMMAND [ARG...].
int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: delayed_loopback ONE_WAY_MS COMMAND [ARG...]\n");
        return 2;
    }
    const DelayedLoopback link(std::atoi(argv[1]));
    if (!link.error().isEmpty()) {
        std::fprintf(stderr, "delayed_loopback: %s\n", qPrintable(link.error()));
        return CannotMake;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return CannotMake;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

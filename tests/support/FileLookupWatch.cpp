#include "FileLookupWatch.h"

// No C library header that declares the functions defined here: their exception
// specifications would have to be repeated, and a fortified build defines some inline.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

struct stat;
struct stat64;
struct statx;

namespace {
// Long enough for any temporary folder's path.
char watched[4096];
std::size_t watchedLength = 0;
int delayNs = 0;
std::atomic<int> lookups{0};

// Counts and delays a look-up of path if it is the folder or lies under it.
void lookingUp(const char *path)
{
    if (!path || watchedLength == 0 || std::strncmp(path, watched, watchedLength) != 0)
        return;
    if (path[watchedLength] != '\0' && path[watchedLength] != '/')
        return;
    ++lookups;
    timespec delay{0, delayNs};
    nanosleep(&delay, nullptr);
}

template<typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// open's optional mode, passed on as it came.
unsigned modeOf(va_list arguments, int flags)
{
    // O_CREAT and O_TMPFILE (which includes O_DIRECTORY) on Linux.
    constexpr int TakesMode = 0100 | 020000000;
    return (flags & TakesMode) ? va_arg(arguments, unsigned) : 0;
}
}

namespace FileLookupWatch {
void watch(const char *folder, int delayUs)
{
    std::strncpy(watched, folder, sizeof watched - 1);
    watchedLength = std::strlen(watched);
    delayNs = delayUs * 1000;
    lookups = 0;
}

int count()
{
    return lookups;
}

void reset()
{
    lookups = 0;
}
}

extern "C" {
int access(const char *path, int mode) noexcept
{
    static const auto next = real<int (*)(const char *, int)>("access");
    lookingUp(path);
    return next(path, mode);
}

int stat(const char *path, struct stat *buffer) noexcept
{
    static const auto next = real<int (*)(const char *, struct stat *)>("stat");
    lookingUp(path);
    return next(path, buffer);
}

int stat64(const char *path, struct stat64 *buffer) noexcept
{
    static const auto next = real<int (*)(const char *, struct stat64 *)>("stat64");
    lookingUp(path);
    return next(path, buffer);
}

int lstat64(const char *path, struct stat64 *buffer) noexcept
{
    static const auto next = real<int (*)(const char *, struct stat64 *)>("lstat64");
    lookingUp(path);
    return next(path, buffer);
}

int statx(int directory, const char *path, int flags, unsigned mask, struct statx *buffer) noexcept
{
    static const auto next = real<int (*)(int, const char *, int, unsigned, struct statx *)>("statx");
    lookingUp(path);
    return next(directory, path, flags, mask, buffer);
}

int open(const char *path, int flags, ...)
{
    static const auto next = real<int (*)(const char *, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(arguments, flags);
    va_end(arguments);
    lookingUp(path);
    return next(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(arguments, flags);
    va_end(arguments);
    lookingUp(path);
    return next(path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...)
{
    static const auto next = real<int (*)(int, const char *, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(arguments, flags);
    va_end(arguments);
    lookingUp(path);
    return next(directory, path, flags, mode);
}

// The C library's DIR, which only it looks into.
void *opendir(const char *path)
{
    static const auto next = real<void *(*)(const char *)>("opendir");
    lookingUp(path);
    return next(path);
}
}

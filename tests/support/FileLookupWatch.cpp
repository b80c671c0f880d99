#include "FileLookupWatch.h"

// No C library header that declares the functions defined here: their exception
// specifications would have to be repeated, and a fortified build defines some inline.
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

struct stat;
struct stat64;
struct statx;

namespace {
constexpr int MaxFolders = 4;
// Long enough for any temporary folder's path.
char watched[MaxFolders][4096];
std::size_t watchedLength[MaxFolders] = {};
// The folders written in full so far: another thread may look up a file meanwhile.
std::atomic<int> folders{0};
int delayNs = 0;
std::atomic<int> lookups{0};

bool under(const char *path, int folder)
{
    const std::size_t length = watchedLength[folder];
    return std::strncmp(path, watched[folder], length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Counts and delays a look-up of path if it is a watched folder or lies under one.
void lookingUp(const char *path)
{
    if (!path)
        return;
    const int count = folders.load(std::memory_order_acquire);
    int folder = 0;
    while (folder < count && !under(path, folder))
        ++folder;
    if (folder == count)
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
    delayNs = delayUs * 1000;
    watchToo(folder);
    lookups = 0;
}

void watchToo(const char *folder)
{
    const int next = folders.load(std::memory_order_relaxed);
    if (next == MaxFolders)
        std::abort();
    std::strncpy(watched[next], folder, sizeof watched[next] - 1);
    watchedLength[next] = std::strlen(watched[next]);
    folders.store(next + 1, std::memory_order_release);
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

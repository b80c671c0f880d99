#pragma once

// Counts, and slows down, this process's look-ups of files under one folder: the calls
// with which Qt asks whether a file exists, reads its metadata or opens it. The
// program's own definitions of those C library functions come before the library's,
// for Qt's calls too, so a folder can be made as slow as a network disk.
namespace FileLookupWatch {
// Watches the folder (an absolute path without a trailing slash), each look-up there
// taking delayUs microseconds longer. Call before other threads look up files.
void watch(const char *folder, int delayUs);
// Watches another folder as well, its look-ups as slow; the first is watch()'s. Safe
// while other threads look up files.
void watchToo(const char *folder);
// The look-ups under the folders since the last reset.
int count();
void reset();
}

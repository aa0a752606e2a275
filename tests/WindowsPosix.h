#pragma once
// Included first into every test on Windows: the few POSIX calls that the tests use to make their
// folders, given by the Windows C runtime or made from std::filesystem. The program itself never
// includes this; its paths meet the system in graphics/SystemFiles.
#ifdef _WIN32
#ifdef __cplusplus

#include <direct.h>
#include <io.h>
#include <cstdio>
#include <cstdlib>
#include <random>

// replaces the trailing "XXXXXX" with random letters until a new folder of that name is made
inline char* mkdtemp(char* pattern)
{
    size_t n = 0;
    while (pattern[n])
        ++n;
    if (n < 6)
        return nullptr;
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i)
            pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        if (_mkdir(pattern) == 0)
            return pattern;
    }
    return nullptr;
}

inline int mkdir(const char* path, int) { return _mkdir(path); }

inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline long long pread(int fd, void* buffer, size_t count, long long offset)
{
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return _read(fd, buffer, unsigned(count));
}

// Windows has no root who passes every permission check; the tests of Unix permissions are
// marked as not running there
inline int geteuid() { return 1000; }

#endif
#endif

#include "FolderLock.h"

#include "WholeFile.h"
#include "system/SystemFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vardolin {

#ifdef _WIN32

namespace {

// The mutex's name: the FNV-1a hash of the folder's final path (one spelling whichever way it was
// named), as a path may be longer than a name. Empty when the folder cannot be opened.
std::string MutexName(const std::string& directory)
{
    const std::string path = SysFinalPath(directory);
    if (path.empty())
        return {};
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : path) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\vardolin-folder-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

TFolderLock::TFolderLock(const std::string& directory)
{
    const std::string name = MutexName(directory);
    if (HANDLE mutex = name.empty() ? nullptr : CreateMutexA(nullptr, FALSE, name.c_str())) {
        // WAIT_ABANDONED: its holder ended without giving it up, and it is ours now
        const DWORD got = WaitForSingleObject(mutex, INFINITE);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
            mutex_ = mutex;
        else
            CloseHandle(mutex);
    }
    SweepStaleTemporaries(directory);
}

TFolderLock::~TFolderLock()
{
    if (mutex_) {
        ReleaseMutex(HANDLE(mutex_));
        CloseHandle(HANDLE(mutex_));
    }
}

#else

TFolderLock::TFolderLock(const std::string& directory)
{
    fd_ = SysOpen(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
        int result;
        while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    SweepStaleTemporaries(directory);
}

TFolderLock::~TFolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

#endif

}  // namespace vardolin

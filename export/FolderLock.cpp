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

std::wstring Wide(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// The mutex's name: the FNV-1a hash of the folder's final path (the system's own spelling of it,
// whichever way it was named: letter case, "/" or "\", a link), as a path is longer than a name
// may be. Empty when the folder cannot be opened.
std::wstring MutexName(const std::string& directory)
{
    HANDLE folder = CreateFileW(Wide(directory).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return {};
    std::wstring path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(folder, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    CloseHandle(folder);
    if (n == 0 || n >= path.size())
        return {};
    uint64_t hash = 0xcbf29ce484222325ull;
    for (DWORD i = 0; i < n; ++i) {
        hash ^= uint64_t(towlower(path[i]));
        hash *= 0x100000001b3ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\vardolin-folder-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

TFolderLock::TFolderLock(const std::string& directory)
{
    const std::wstring name = MutexName(directory);
    if (HANDLE mutex = name.empty() ? nullptr : CreateMutexW(nullptr, FALSE, name.c_str())) {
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

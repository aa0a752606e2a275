/*
 * Passes paths and file calls to the system, with a Windows half and a POSIX half chosen at
 * compile time behind the same functions. On Windows UTF-8 paths go through Wide on their way in
 * and UTF-16 answers through Narrow on their way back, while the POSIX half hands the bytes on as
 * they are. Failures come back as return values, for the file operations with errno set, and
 * SysErrorText turns such a value into words. The path helpers look only at characters and never
 * ask the system whether a path exists.
 */
#include "system/SystemFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>
#include <type_traits>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vardolin {

// Walks back from the end to the nearest delimiter: for "/a/b" it stops at 3, where "b" begins,
// and for "/a/" it returns 3, the length, so the name is empty. Bytes of a multi-byte UTF-8
// character are above 0x7F and cannot be mistaken for a delimiter.
size_t FileNameStart(const std::string& path)
{
    size_t start = path.size();
    while (start > 0 && !IsPathDelimiter(path[start - 1]))
        --start;
    return start;
}

std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && IsPathDelimiter(directory.back()))
        return directory + name;
    return directory + PathDelim + name;
}

namespace {

// System messages may end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
// is denied". A text of nothing but these characters comes back empty, which the Windows
// SysErrorText uses to notice a missing message.
std::string TrimMessage(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.' || text.back() == '\t'))
        text.pop_back();
    return text;
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& s)
{
    // The conversion call fails on a length of 0, so the empty string is answered here.
    if (s.empty())
        return {};
    // The first call only measures. As the length is passed explicitly, n counts no terminator and
    // w ends up exactly as long as the text.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w, size_t length)
{
    if (length == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, int(length), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, int(length), s.data(), n, nullptr, nullptr);
    return s;
}

TPathKind KindOf(unsigned short mode)
{
    if ((mode & _S_IFMT) == _S_IFDIR)
        return TPathKind::Directory;
    if ((mode & _S_IFMT) == _S_IFREG)
        return TPathKind::File;
    if ((mode & _S_IFMT) == _S_IFIFO)
        return TPathKind::Pipe;
    return TPathKind::Other;
}

// the Windows error that an errno value stands for, for FormatMessage's text
DWORD WindowsErrorOf(int errnum)
{
    switch (errnum) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EAGAIN: return ERROR_NO_DATA;
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace

int SysOpen(const std::string& path, int flags, int mode)
{
    // Binary mode keeps the C runtime from converting line ends and from taking Ctrl+Z as the end
    // of the file; _O_NOINHERIT keeps the descriptor from child processes.
    return _wopen(Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

int SysMakeDirectory(const std::string& path) { return _wmkdir(Wide(path).c_str()); }

int SysRename(const std::string& from, const std::string& to)
{
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    // MoveFileExW leaves its error in GetLastError, not in errno, so it is mapped here: any
    // failure but a denied access reads as ENOENT.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
}

int SysReplaceFile(const std::string& from, const std::string& to)
{
    // ReplaceFileW takes the file to be replaced first, the reverse of this function's order. It
    // needs an existing `to`, so a first write with no such file also ends in SysRename.
    if (ReplaceFileW(Wide(to).c_str(), Wide(from).c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return 0;
    // a file that ReplaceFile cannot take (one of another volume's kind, Wine's limits): replaced
    // as a new file
    return SysRename(from, to);
}

int SysRemove(const std::string& path) { return _wunlink(Wide(path).c_str()); }

long long SysReadAt(int fd, void* buffer, size_t count, int64_t offset)
{
    // Seeking and reading are two steps on the descriptor's own position, which ends up after the
    // bytes read; threads that share a descriptor need a lock of their own around this.
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    // _read refuses a count above INT_MAX, so one call reads at most 1 GiB; a caller wanting more
    // gets a short count and must call again.
    return _read(fd, buffer, unsigned(count > 0x40000000 ? 0x40000000 : count));
}

int64_t SysSeek(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET); }

void SysSetBlocking(int, bool) {}

TPathKind SysPathKind(const std::string& path)
{
    struct _stat64 st;
    return _wstat64(Wide(path).c_str(), &st) == 0 ? KindOf(st.st_mode) : TPathKind::None;
}

TPathKind SysHandleKind(int fd)
{
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 ? KindOf(st.st_mode) : TPathKind::None;
}

int64_t SysHandleSize(int fd)
{
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

std::optional<int64_t> SysModifiedTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // 100-ns steps since 1601
    const uint64_t steps = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return int64_t(steps) * 100;
}

std::string SysFullPath(const std::string& path)
{
    const std::wstring wide = Wide(path);
    // Without a buffer the call returns the size including the terminator, the second call the
    // length without it: "C:\a" gives n = 5 and got = 4. So got < n tells that the text fitted,
    // even if the current directory changed in between.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    return got > 0 && got < n ? Narrow(full.data(), got) : path;
}

std::string SysFinalPath(const std::string& path)
{
    // Access 0 asks for no right to the contents, and FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a directory.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring final(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    // When the buffer is too small the call returns the size it needs, so n is a length only while
    // it is below the buffer's size.
    return n > 0 && n < final.size() ? Narrow(final.data(), n) : std::string();
}

std::string SysCurrentDirectory()
{
    std::string result;
    if (wchar_t* d = _wgetcwd(nullptr, 0)) {
        result = Narrow(d, wcslen(d));
        free(d);
    }
    return result;
}

std::filesystem::path SysFsPath(const std::string& path) { return std::filesystem::path(Wide(path)); }

std::string SysFsString(const std::filesystem::path& path) { return Narrow(path.c_str(), path.native().size()); }

int SysChangeDirectory(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (_wchdir(Wide(path).c_str()) != 0)
        return -1;
    // The system keeps a current directory for each drive in a variable named by the drive
    // ("=C:"), as its C runtime's chdir sets it; the full path of "C:" reads it.
    if (wchar_t* d = _wgetcwd(nullptr, 0)) {
        if (d[0] != L'\0' && d[1] == L':') {
            const wchar_t variable[] = {L'=', wchar_t(towupper(d[0])), L':', L'\0'};
            SetEnvironmentVariableW(variable, d);
        }
        free(d);
    }
    return 0;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }
const char PathDelim = '\\';

bool IsAbsolutePath(const std::string& path)
{
    if (!path.empty() && IsPathDelimiter(path[0]))
        return true;
    // "C:" and "C:x" depend on that drive's current directory, so a drive letter counts only with
    // a delimiter after it.
    return path.size() >= 3 && path[1] == ':' && IsPathDelimiter(path[2]);
}

bool IsPathRoot(const std::string& path)
{
    if (path.empty() || (path.size() == 1 && IsPathDelimiter(path[0])))
        return true;
    if (path.size() == 2 && path[1] == ':')
        return true;
    if (path.size() > 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        // "\\server\share": two more names at most, the second without a delimiter after it
        const size_t server = path.find_first_of("\\/", 2);
        // For "\\server\share" the first search finds the delimiter at 8 and the second, from 9,
        // finds none: a root. For "\\server\share\x" the second finds one at 14, so it is not.
        return server == std::string::npos || path.find_first_of("\\/", server + 1) == std::string::npos;
    }
    return false;
}

std::string SysErrorText(int errnum)
{
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, WindowsErrorOf(errnum), 0, reinterpret_cast<wchar_t*>(&text),
                             0, nullptr);
    std::string result = n && text ? Narrow(text, n) : std::string();
    // The system allocated this text itself (FORMAT_MESSAGE_ALLOCATE_BUFFER), so it is given back
    // once Narrow has copied it.
    if (text)
        LocalFree(text);
    // an error the system has no words for (Wine lacks some): the C runtime's
    if (TrimMessage(result).empty())
        result = std::strerror(errnum);
    return TrimMessage(result);
}

uint64_t SysPhysicalMemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

uint64_t SysAddressSpace()
{
    if (sizeof(void*) >= 8)
        return 0;
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalVirtual) : uint64_t(1) << 31;
}

size_t SysPageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

#else

namespace {

TPathKind KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return TPathKind::Directory;
    if (S_ISREG(mode))
        return TPathKind::File;
    if (S_ISFIFO(mode))
        return TPathKind::Pipe;
    return TPathKind::Other;
}

}  // namespace

int SysOpen(const std::string& path, int flags, int mode) { return ::open(path.c_str(), flags, mode); }
int SysMakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
int SysRename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
int SysReplaceFile(const std::string& from, const std::string& to) { return SysRename(from, to); }
int SysRemove(const std::string& path) { return ::unlink(path.c_str()); }

long long SysReadAt(int fd, void* buffer, size_t count, int64_t offset)
{
    return ::pread(fd, buffer, count, off_t(offset));
}

int64_t SysSeek(int fd, int64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET); }

void SysSetBlocking(int fd, bool blocking)
{
    // F_SETFL replaces all the status flags it can change, so the present ones, O_APPEND among
    // them, are read first and written back with one bit altered.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

TPathKind SysPathKind(const std::string& path)
{
    struct stat st;
    // stat follows links: a link to a folder is a Directory, and a dangling one is None, as is any
    // path that stat cannot reach.
    return ::stat(path.c_str(), &st) == 0 ? KindOf(st.st_mode) : TPathKind::None;
}

TPathKind SysHandleKind(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? KindOf(st.st_mode) : TPathKind::None;
}

int64_t SysHandleSize(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

std::optional<int64_t> SysModifiedTime(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string SysCurrentDirectory()
{
    std::string result;
    if (char* d = getcwd(nullptr, 0)) {
        result = d;
        free(d);
    }
    return result;
}

int SysChangeDirectory(const std::string& path) { return ::chdir(path.c_str()); }

std::filesystem::path SysFsPath(const std::string& path) { return std::filesystem::path(path); }

std::string SysFsString(const std::filesystem::path& path) { return path.native(); }

bool IsPathDelimiter(char c) { return c == '/'; }
const char PathDelim = '/';
bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }
bool IsPathRoot(const std::string& path) { return path.empty() || path == "/"; }

std::string SysErrorText(int errnum)
{
    char buf[256];
    // the GNU strerror_r returns its own pointer, the XSI one an int: take whichever we got
    auto r = strerror_r(errnum, buf, sizeof buf);
    std::string text;
    if constexpr (std::is_same_v<decltype(r), char*>)
        text = r ? r : "";
    else
        text = (r == 0) ? buf : "";
    return TrimMessage(text);
}

uint64_t SysPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 where it cannot tell, so both values are checked first. The product is
    // taken in 64 bits, since more than 4 GiB would not fit a 32-bit long.
    return (pages > 0 && size > 0) ? uint64_t(pages) * uint64_t(size) : 0;
}

size_t SysPageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

// Widening SIZE_MAX before adding 1 gives 4 GiB on a 32-bit build; in size_t the sum would wrap to
// 0, which callers read as "far beyond any memory".
uint64_t SysAddressSpace()
{
    // a 32-bit process on Linux has at most its 4 GiB, of which the kernel may keep one
    return sizeof(void*) >= 8 ? 0 : uint64_t(SIZE_MAX) + 1;
}

#endif

}  // namespace vardolin

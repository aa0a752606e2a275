#pragma once
// The one place where file names meet the system. The program keeps every path as a UTF-8 string;
// on Linux it reaches the system as the bytes it is, on Windows converted to UTF-16 here.
// The functions behave as their POSIX namesakes: 0 or a descriptor on success, -1 with errno set.

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#ifdef _WIN32
// Windows has neither: its opens never wait on a pipe's other end, and handles are not inherited
// by the programs it starts unless asked
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#endif

namespace vardolin {

// open(2); files are always binary
int SysOpen(const std::string& path, int flags, int mode = 0666);
int SysMakeDirectory(const std::string& path);
// replaces `to` if it exists
int SysRename(const std::string& from, const std::string& to);
// SysRename over an existing file `to` that keeps what the system keeps of it: on Windows through
// ReplaceFile (its security descriptor with owner and ACL, its attributes; MoveFileEx where that
// cannot), on POSIX rename itself
int SysReplaceFile(const std::string& from, const std::string& to);
int SysRemove(const std::string& path);
// moves the file position to offset bytes from the start; returns it, or -1
int64_t SysSeek(int fd, int64_t offset);
// reads up to count bytes at offset without moving the file position where the system allows
long long SysReadAt(int fd, void* buffer, size_t count, int64_t offset);
// a descriptor that waits (or not) for a pipe's other end; nothing to do on Windows
void SysSetBlocking(int fd, bool blocking);

enum class TPathKind { None, File, Directory, Pipe, Other };
TPathKind SysPathKind(const std::string& path);
TPathKind SysHandleKind(int fd);
int64_t SysHandleSize(int fd);
// when a file was last written, in nanoseconds of the system's own clock (only to compare two
// files); nothing when it cannot be read. Finer than std::filesystem's on Windows, where
// libstdc++ reads whole seconds, so a file written a moment after another is seen as newer.
std::optional<int64_t> SysModifiedTime(const std::string& path);

// the current directory, empty when it cannot be read
std::string SysCurrentDirectory();
// chdir(2); on Windows the directory becomes its drive's own current directory too, which the
// drive alone ("C:") names
int SysChangeDirectory(const std::string& path);
#ifdef _WIN32
// the path made absolute by the system: against the current directory (or the current
// directory of its drive), "/" turned into "\"
std::string SysFullPath(const std::string& path);
// the system's own spelling of an existing file's or directory's path, whichever way it was named
// (letter case, "/" or "\", a link on the way); empty when it cannot be opened
std::string SysFinalPath(const std::string& path);
#endif

// a path for std::filesystem, and one of its paths back, UTF-8 on our side (std::filesystem
// alone reads and gives a std::string in Windows' ANSI code page)
std::filesystem::path SysFsPath(const std::string& path);
std::string SysFsString(const std::filesystem::path& path);

// "/" on Linux; "\" and "/" on Windows, where "\" is the one the program writes
bool IsPathDelimiter(char c);
extern const char PathDelim;
// where the path's last name begins: just after its last delimiter, 0 when there is none
size_t FileNameStart(const std::string& path);
// `name` inside `directory`: one delimiter between them, none added where the directory ends in one
std::string JoinPath(const std::string& directory, const std::string& name);
// an absolute path: "/..." on Linux; "\...", "/..." or "X:\..." on Windows
bool IsAbsolutePath(const std::string& path);
// where creating the levels of a path stops: "" (the current directory) and "/" on Linux; on
// Windows also a drive ("C:") and the share of a network name ("\\server\share")
bool IsPathRoot(const std::string& path);

// the system's text for an errno value, with its trailing blanks, line breaks and dots removed:
// strerror on Linux, FormatMessage on Windows
std::string SysErrorText(int errnum);

// bytes of physical memory, 0 when unknown
uint64_t SysPhysicalMemory();

// bytes of address space a process of this build has for itself (a 32-bit one's 2, 3 or 4 GiB),
// 0 when it is far beyond any memory
uint64_t SysAddressSpace();
// the size of a memory page in bytes
size_t SysPageSize();

}  // namespace vardolin

#include "WholeFile.h"

#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#endif

namespace vardolin {

namespace {

// ---- the temporary files being written, for the signal handler ---------------------------------
//
// The handler removes every temporary file that exists when the process ends, and no temporary
// file is created after it has begun. Creating one (and naming it in a slot) and rewriting a file
// in place are critical sections: a thread counts itself in `g_busy`, then looks at `g_ending`;
// the handler sets `g_ending`, then waits until `g_busy` is 0. Sequentially consistent atomics
// let at least one of them see the other: either the thread sees the end coming and creates
// nothing, or the handler waits until the file is named in its slot (or the rewrite is whole).
// A thread in a section holds the three signals blocked, so the handler never waits for the
// thread that it runs on; and a section holds no lock and allocates nothing, so the handler
// never waits for a lock that the thread it interrupted holds.

// Each slot holds a malloc'ed copy of a temporary file's name. Whoever takes the pointer out of
// its slot owns it: the writer when it is done, or the handler, which removes the file and then
// lets the process end (the copy is never freed then, so no name is freed under the handler).
// More writers at once than slots: the extra ones are written as well but not swept.
constexpr size_t kSlots = 1024;
std::atomic<char*> g_temporaries[kSlots];
std::atomic<int> g_busy{0};
std::atomic<int> g_ending{0};  // the signal that ends the process; 0 while none does

// the process ends meanwhile, through the handler on another thread
[[noreturn]] void AwaitTheEnd()
{
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

class TCriticalSection {
public:
    TCriticalSection()
    {
#ifndef _WIN32
        sigset_t signals;
        sigemptyset(&signals);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals, signal);
        pthread_sigmask(SIG_BLOCK, &signals, &previous_);
#endif
        g_busy.fetch_add(1);
        if (g_ending.load() != 0) {
            g_busy.fetch_sub(1);
            AwaitTheEnd();
        }
    }
    ~TCriticalSection()
    {
        g_busy.fetch_sub(1);
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

class TTemporaryName {
public:
    // the copy is made here, outside any critical section
    explicit TTemporaryName(const std::string& name) : copy_(strdup(name.c_str()))
    {
        if (!copy_)
            throw std::bad_alloc();
    }
    ~TTemporaryName()
    {
        if (slot_ < kSlots)
            std::free(g_temporaries[slot_].exchange(nullptr));  // nullptr: the handler took it
        else
            std::free(copy_);
    }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;

    // inside a critical section: atomics only
    void MakeKnown()
    {
        for (size_t i = 0; i < kSlots; ++i) {
            char* expected = nullptr;
            if (g_temporaries[i].compare_exchange_strong(expected, copy_)) {
                slot_ = i;
                return;
            }
        }
    }

private:
    char* copy_;
    size_t slot_ = kSlots;
};

// async-signal-safe: atomics, nanosleep, unlink, sigaction and raise only
void RemoveTemporariesAndEnd(int signal)
{
    int none = 0;
    if (!g_ending.compare_exchange_strong(none, signal))
        AwaitTheEnd();  // a second signal, on another thread: the first one's handler ends it all
    while (g_busy.load() != 0) {
#ifdef _WIN32
        Sleep(1);
#else
        const timespec pause{0, 100 * 1000};
        nanosleep(&pause, nullptr);
#endif
    }
    for (auto& slot : g_temporaries)
        if (char* name = slot.exchange(nullptr))
#ifdef _WIN32
            ::_unlink(name);  // names are UTF-8: one of other characters stays (Windows' CRT takes ANSI)
#else
            ::unlink(name);
#endif
#ifdef _WIN32
    // Windows' signal() has put the default action back
    ::raise(signal);
#else
    // the signal's default action, which ends the process as soon as this returns (the three
    // signals are blocked in here); another one meanwhile waits in its own handler
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    ::raise(signal);
#endif
}

void SeeToInterruptions()
{
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef _WIN32
        for (int signal : {SIGINT, SIGTERM}) {
            auto old = ::signal(signal, RemoveTemporariesAndEnd);
            if (old != SIG_DFL)
                ::signal(signal, old);
        }
#else
        // no SA_RESETHAND: a second signal during the sweep must not end the process before it
        struct sigaction sweep {};
        sweep.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&sweep.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&sweep.sa_mask, signal);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // a disposition that someone chose (ignored in a background job, a handler of the
        // program's own) is left as it is: its temporary files are swept by a later run
        auto takeIfDefault = [](int signal, const struct sigaction& action) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
                sigaction(signal, &action, nullptr);
        };
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            takeIfDefault(signal, sweep);
        takeIfDefault(SIGXFSZ, ignore);
#endif
    });
}

// ---- the file system ----------------------------------------------------------------------------
// Names meet the system through SystemFiles; what only POSIX has (links, owners, permission bits,
// locks) stays in here.

[[noreturn]] void CannotCreate(const std::string& fileName, int error)
{
    throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(fileName), SysErrorMessage(error)),
                        error, fileName);
}

// What is under the name now, and where the new file goes.
struct TTarget {
    std::string path;      // the name to rename over: the file's own, or what its link points to
    bool direct = false;   // not a regular file: written in place
    bool existing = false;
    bool linked = false;   // more names than one: written in place, so that every name has it
#ifndef _WIN32
    struct stat old {};    // of the existing file
#endif
};

TTarget Inspect(const std::string& fileName)
{
    TTarget target;
    target.path = fileName;
#ifdef _WIN32
    switch (SysPathKind(fileName)) {
    case TPathKind::None:
        return target;
    case TPathKind::Directory:
        CannotCreate(fileName, EISDIR);
    case TPathKind::File:
        break;
    default:
        target.direct = true;
        return target;
    }
#else
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT)
            CannotCreate(fileName, error);
        // a link to nothing is followed, as creating the file would follow it
        target.direct = ::lstat(fileName.c_str(), &st) == 0;
        return target;
    }
    if (S_ISDIR(st.st_mode))
        CannotCreate(fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        target.direct = true;
        return target;
    }
    target.old = st;
    target.linked = st.st_nlink > 1;
    struct stat link;
    if (::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(fileName.c_str(), resolved))
            CannotCreate(fileName, errno);
        target.path = resolved;
    }
#endif
    // replaced only where it could have been truncated: a read-only file stays refused
    const int fd = SysOpen(fileName, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        CannotCreate(fileName, errno);
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(HANDLE(_get_osfhandle(fd)), &information))
        target.linked = information.nNumberOfLinks > 1;
#endif
    ::close(fd);
    target.existing = true;
    return target;
}

// ---- the temporary files' names ------------------------------------------------------------------
// ".NAME.PID-SERIAL.tmp" beside "NAME": hidden, and telling which process writes it.

constexpr const char kTemporaryEnd[] = ".tmp";

std::string TemporaryName(const std::string& directory, const std::string& name)
{
    static std::atomic<unsigned> serial{0};
    return directory + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + kTemporaryEnd;
}

// the process number of one of our temporary files' names; 0 for any other name
long TemporaryOwner(const std::string& name)
{
    const size_t endSize = sizeof kTemporaryEnd - 1;
    if (name.size() < 1 + endSize || name[0] != '.' || name.compare(name.size() - endSize, endSize, kTemporaryEnd) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - endSize);
    const size_t dot = stem.rfind('.');
    const size_t dash = stem.rfind('-');
    if (dot == std::string::npos || dot < 2 || dash == std::string::npos || dash < dot + 2 || dash + 1 == stem.size())
        return 0;
    const auto digits = [&](size_t from, size_t to) {
        return to - from <= 10 && std::all_of(stem.begin() + long(from), stem.begin() + long(to),
                                              [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(dot + 1, dash) || !digits(dash + 1, stem.size()))
        return 0;
    return std::strtol(stem.c_str() + dot + 1, nullptr, 10);
}

// the process of that number is gone (SIGKILL, a crash, a power cut)
bool ProcessGone(long pid)
{
#ifdef _WIN32
    if (pid <= 0 || DWORD(pid) == GetCurrentProcessId())
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    if (pid <= 0 || pid > INT_MAX || pid == long(::getpid()))
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

// the directory part of a path, with its delimiter ("dir/"); empty for a name alone
std::string DirectoryOf(const std::string& path) { return path.substr(0, FileNameStart(path)); }

// where a temporary file goes when its own directory takes none: the system's temporary directory
std::string StagingDirectory()
{
    std::error_code error;
    std::string directory = SysFsString(std::filesystem::temp_directory_path(error));
    if (error || directory.empty())
        return {};
    if (!IsPathDelimiter(directory.back()))
        directory += PathDelim;
    return directory;
}

// A new temporary file, open for reading and writing, known to the handler from the moment it
// exists; on POSIX locked for as long as it is open, so that no sweep takes it from a process that
// another PID namespace (a container) or another machine hides.
struct TTemporary {
    std::string name;
    std::unique_ptr<TTemporaryName> known;
    std::unique_ptr<TFileStream> stream;
};

// 0, or the errno of the creation; a name that exists already (left by an earlier process of the
// same number) is passed over for the next one
int CreateTemporary(const std::string& directory, const std::string& name, TTemporary& temporary)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string path = TemporaryName(directory, name);
        auto known = std::make_unique<TTemporaryName>(path);
        int fd, error = 0;
        {
            const TCriticalSection section;
            fd = SysOpen(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
#ifndef _WIN32
                (void)::flock(fd, LOCK_EX | LOCK_NB);
#endif
                known->MakeKnown();
            } else {
                error = errno;
            }
        }
        if (fd < 0) {
            if (error == EEXIST)
                continue;
            return error;
        }
        temporary.name = std::move(path);
        temporary.known = std::move(known);
        temporary.stream = std::make_unique<TFileStream>(fd, temporary.name);
        return 0;
    }
    return EEXIST;
}

// ---- replacing or rewriting ---------------------------------------------------------------------

// Gives the temporary file the old file's owner and permission bits; false where the owner
// cannot be given (only root may give a file away), and the old file is to be rewritten instead.
bool TakeOwnerAndPermissions(const std::string& fileName, const TTarget& target, TFileStream& stream)
{
#ifndef _WIN32
    if (target.old.st_uid != ::geteuid() || target.old.st_gid != ::getegid())
        if (::fchown(stream.Handle(), target.old.st_uid, target.old.st_gid) != 0)
            return false;
    // after the owner, which would clear set-user-ID bits
    if (::fchmod(stream.Handle(), target.old.st_mode & 07777) != 0)
        CannotCreate(fileName, errno);
#else
    (void)fileName;
    (void)target;
    (void)stream;
#endif
    return true;
}

// Writes the whole content of `from` (the written temporary file) over the existing file, and
// cuts off what is left of the old one. The room it needs is taken first where the file system
// allows, so that a full disk fails before the old content is touched; no SIGINT, SIGTERM or
// SIGHUP interrupts it half-way.
void Rewrite(const std::string& path, const std::string& fileName, int from)
{
    const int64_t size = SysHandleSize(from);
    const int to = SysOpen(path, O_WRONLY | O_CLOEXEC);
    if (to < 0)
        CannotCreate(fileName, errno);
    int error = 0;
#ifdef __linux__
    // the blocks beyond the old end, without moving the end (a failure keeps the old size too)
    if (size > 0 && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        error = errno;
#endif
    if (!error) {
        const TCriticalSection section;
        char buffer[1 << 16];
        for (int64_t done = 0; done < size && !error;) {
            const long long got = SysReadAt(from, buffer, size_t(std::min<int64_t>(sizeof buffer, size - done)), done);
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            for (long long put = 0; put < got;) {
                const auto n = ::write(to, buffer + put, unsigned(got - put));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    error = n < 0 ? errno : ENOSPC;
                    break;
                }
                put += n;
            }
            done += got;
        }
#ifdef _WIN32
        if (!error)
            error = _chsize_s(to, size);  // the errno value itself
#else
        if (!error && ::ftruncate(to, off_t(size)) != 0)
            error = errno;
#endif
    }
    if (::close(to) != 0 && !error && errno != EINTR)
        error = errno;
    if (error)
        throw EWriteError("Stream write error", error, fileName);
}

// After a failure: the temporary file is removed. A failure while the handler ends the process
// is its doing (it has removed the file being renamed): nothing is reported, the end comes.
void Abandon(TTemporary& temporary)
{
    if (g_ending.load() != 0)
        AwaitTheEnd();
    temporary.stream.reset();
    SysRemove(temporary.name);
}

}  // namespace

void WriteWholeFile(const std::string& fileName, const std::function<void(TFileStream&)>& write)
{
    SeeToInterruptions();
    const TTarget target = Inspect(fileName);
    if (target.direct) {
        TFileStream stream(fileName, TFileStream::fmCreate);
        write(stream);
        stream.Close();
        return;
    }

    const std::string name = target.path.substr(FileNameStart(target.path));
    TTemporary temporary;
    bool rewrite = target.linked;
    if (const int error = CreateTemporary(DirectoryOf(target.path), name, temporary)) {
        // a directory that takes no new file, while the file itself may be written
        const bool refused = error == EACCES || error == EPERM;
        const std::string staging = refused && target.existing ? StagingDirectory() : std::string();
        if (staging.empty() || CreateTemporary(staging, name, temporary) != 0)
            CannotCreate(fileName, error);
        rewrite = true;
    }
    try {
        if (target.existing && !rewrite)
            rewrite = !TakeOwnerAndPermissions(fileName, target, *temporary.stream);
        write(*temporary.stream);
        if (rewrite) {
            Rewrite(target.path, fileName, temporary.stream->Handle());
            temporary.stream.reset();
            SysRemove(temporary.name);
        } else {
            temporary.stream->Close();
            if ((target.existing ? SysReplaceFile(temporary.name, target.path) : SysRename(temporary.name, target.path)) != 0)
                CannotCreate(fileName, errno);
        }
    } catch (const EWriteError& e) {
        Abandon(temporary);
        throw EWriteError(e.Message(), e.OSError(), fileName);
    } catch (...) {
        Abandon(temporary);
        throw;
    }
}

void WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes)
{
    WriteWholeFile(fileName, [bytes](TFileStream& stream) {
        if (!bytes.empty())
            stream.WriteBuffer(bytes.data(), bytes.size());
    });
}

void SweepStaleTemporaries(const std::string& directory)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(SysFsPath(directory), error);
    if (error)
        return;
    std::string prefix = directory;
    if (!prefix.empty() && !IsPathDelimiter(prefix.back()))
        prefix += PathDelim;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = SysFsString(entry.path().filename());
        if (!ProcessGone(TemporaryOwner(name)) || !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        const std::string path = prefix + name;
#ifdef _WIN32
        // a file that a living process holds open cannot be removed
        SysRemove(path);
#else
        // removed only while no living process holds its lock
        const int fd = SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            SysRemove(path);
        ::close(fd);
#endif
    }
}

}  // namespace vardolin

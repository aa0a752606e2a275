#include "WholeFile.h"

#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vardolin {

namespace {

// ---- the temporary files being written, for the signal handler ---------------------------------

// Each slot holds a malloc'ed copy of a temporary file's name. Whoever takes the pointer out of
// its slot owns it: the writer when it is done, or the handler, which removes the file and then
// lets the process end (the copy is never freed then, so no name is freed under the handler).
// More writers at once than slots: the extra ones are written as well but not swept.
constexpr size_t kSlots = 1024;
std::atomic<char*> g_temporaries[kSlots];

class TTemporaryName {
public:
    explicit TTemporaryName(const std::string& name)
    {
        char* copy = strdup(name.c_str());
        if (!copy)
            throw std::bad_alloc();
        for (size_t i = 0; i < kSlots; ++i) {
            char* expected = nullptr;
            if (g_temporaries[i].compare_exchange_strong(expected, copy)) {
                slot_ = i;
                return;
            }
        }
        std::free(copy);
    }
    ~TTemporaryName()
    {
        if (slot_ < kSlots)
            std::free(g_temporaries[slot_].exchange(nullptr));  // nullptr: the handler took it
    }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;

private:
    size_t slot_ = kSlots;
};

// async-signal-safe: atomic exchanges, unlink and raise only
void RemoveTemporariesAndEnd(int signal)
{
    for (auto& slot : g_temporaries)
        if (char* name = slot.exchange(nullptr))
#ifdef _WIN32
            ::_unlink(name);  // names are UTF-8: one of other characters stays (Windows' CRT takes ANSI)
#else
            ::unlink(name);
#endif
    // the default action is back (SA_RESETHAND; Windows' signal() resets it too) and, on POSIX,
    // the signal is blocked in here: it ends the process as soon as this returns
    ::raise(signal);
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
        struct sigaction sweep {};
        sweep.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&sweep.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&sweep.sa_mask, signal);
        sweep.sa_flags = SA_RESETHAND;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // a disposition that someone chose (ignored in a background job, a handler of the
        // program's own) is left as it is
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
// Names meet the system through SystemFiles; what only POSIX has (links, owners, permission bits)
// stays in Inspect and Replace.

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
    ::close(fd);
    target.existing = true;
    return target;
}

// "dir/.name.PID-N-A.tmp" beside "dir/name"
std::string TemporaryName(const std::string& path, unsigned attempt)
{
    static std::atomic<unsigned> serial{0};
    size_t base = path.size();
    while (base > 0 && !IsPathDelimiter(path[base - 1]))
        --base;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(serial++) + "-" + std::to_string(attempt) + ".tmp";
}

// The temporary file is written; it takes the old file's owner and permissions and then its name.
void Replace(const std::string& fileName, const TTarget& target, TFileStream& stream,
             const std::string& temporary)
{
#ifndef _WIN32
    if (target.existing) {
        // Best effort: only root may give a file away. The permissions come after the owner,
        // which would otherwise clear them.
        if (target.old.st_uid != ::geteuid() || target.old.st_gid != ::getegid())
            (void)!::fchown(stream.Handle(), target.old.st_uid, target.old.st_gid);
        if (::fchmod(stream.Handle(), target.old.st_mode & 0777) != 0)
            CannotCreate(fileName, errno);
    }
#endif
    stream.Close();
    if (SysRename(temporary, target.path) != 0)
        CannotCreate(fileName, errno);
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

    for (unsigned attempt = 0;; ++attempt) {
        const std::string temporary = TemporaryName(target.path, attempt);
        // known to the handler before the file exists, so that no interruption can miss it
        TTemporaryName known(temporary);
        std::unique_ptr<TFileStream> stream;
        try {
            stream = std::make_unique<TFileStream>(temporary, TFileStream::fmCreateNew);
        } catch (const EFCreateError& e) {
            if (e.OSError() == EEXIST && attempt < 100)
                continue;  // left by an earlier process of the same number
            CannotCreate(fileName, e.OSError());
        }
        try {
            write(*stream);
            Replace(fileName, target, *stream, temporary);
        } catch (const EWriteError& e) {
            stream.reset();
            SysRemove(temporary);
            throw EWriteError(e.Message(), e.OSError(), fileName);
        } catch (...) {
            stream.reset();
            SysRemove(temporary);
            throw;
        }
        return;
    }
}

void WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes)
{
    WriteWholeFile(fileName, [bytes](TFileStream& stream) {
        if (!bytes.empty())
            stream.WriteBuffer(bytes.data(), bytes.size());
    });
}

}  // namespace vardolin

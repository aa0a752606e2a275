#include "system/SharedReservations.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vardolin {

std::optional<uint64_t> PendingBytes(const TReservationEntry& entry, const std::optional<TProcessNow>& now)
{
    if (!now)
        return std::nullopt;
    if (now->start == 0)
        return entry.reserved;
    if (now->start != entry.start)
        return std::nullopt;
    const uint64_t taken = now->resident > entry.baseline ? now->resident - entry.baseline : 0;
    return entry.reserved > taken ? entry.reserved - taken : 0;
}

std::unique_ptr<TSharedReservations> TSharedReservations::OfThisProcess()
{
#ifdef _WIN32
    return nullptr;
#else
    return Open(DefaultFolder(), long(getpid()), SystemProbe);
#endif
}

#ifdef _WIN32

std::optional<TProcessNow> TSharedReservations::SystemProbe(long) { return std::nullopt; }
std::string TSharedReservations::DefaultFolder() { return {}; }
std::unique_ptr<TSharedReservations> TSharedReservations::Open(const std::string&, long, TProbe) { return nullptr; }
TSharedReservations::TSharedReservations(int folder, long pid, uint64_t start, TProbe probe)
    : folder_(folder), pid_(pid), start_(start), probe_(std::move(probe))
{
}
TSharedReservations::~TSharedReservations() = default;
bool TSharedReservations::Exchange(const std::function<std::optional<TOwn>(const std::vector<TOther>&)>&) { return false; }
void TSharedReservations::Write(const TOwn&) {}

#else

namespace {

// a record's first line, for a file in the folder that is something else
constexpr const char* kMagic = "vardolin-memory 1";

// a file's text, at most `limit` bytes; nothing where it cannot be read
std::optional<std::string> ReadText(int fd, size_t limit)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, size_t(got));
        if (text.size() > limit)
            return std::nullopt;
    }
}

// a record's pid from its file name: decimal digits alone, no leading zero
std::optional<long> PidOfName(const char* name)
{
    if (name[0] < '1' || name[0] > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name, &end, 10);
    if (errno != 0 || *end != '\0' || pid <= 0)
        return std::nullopt;
    return pid;
}

// "vardolin-memory 1\nPID START BASELINE RESERVED\nFOLDER\n..."
std::optional<TReservationEntry> ParseEntry(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic || !std::getline(in, line))
        return std::nullopt;
    TReservationEntry entry;
    unsigned long long start = 0, baseline = 0, reserved = 0;
    char tail = 0;
    if (std::sscanf(line.c_str(), "%ld %llu %llu %llu%c", &entry.pid, &start, &baseline, &reserved, &tail) != 4)
        return std::nullopt;
    entry.start = start;
    entry.baseline = baseline;
    entry.reserved = reserved;
    while (std::getline(in, line))
        if (!line.empty())
            entry.groups.push_back(line);
    return entry;
}

bool WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// The folder's lock, taken within a second: it is held only for the moment of an exchange, so a
// longer wait means a holder that was stopped (SIGSTOP, a debugger) in that moment.
class TFolderHold {
public:
    explicit TFolderHold(int fd) : fd_(fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TFolderHold()
    {
        if (held_)
            ::flock(fd_, LOCK_UN);
    }
    TFolderHold(const TFolderHold&) = delete;
    TFolderHold& operator=(const TFolderHold&) = delete;
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace

std::optional<TProcessNow> TSharedReservations::SystemProbe(long pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    const int fd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? std::nullopt : std::optional<TProcessNow>(TProcessNow{});
    const std::optional<std::string> stat = ReadText(fd, 4096);
    ::close(fd);
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses, the last ")" ends it
    const size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos)
        return TProcessNow{};
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    fields >> state;
    // a zombie holds no memory and never will again
    if (state == "Z" || state == "X" || state == "x")
        return std::nullopt;
    // the start time is the stat line's 22nd field, the 19th after the state
    std::string field;
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    TProcessNow now;
    now.start = std::strtoull(field.c_str(), nullptr, 10);
    // "size resident shared ..." in pages
    unsigned long long size = 0, resident = 0;
    if (FILE* statm = std::fopen((dir + "/statm").c_str(), "re")) {
        if (std::fscanf(statm, "%llu %llu", &size, &resident) == 2)
            now.resident = uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    return now;
}

std::string TSharedReservations::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/vardolin-memory";
    return "/tmp/vardolin-memory-" + std::to_string(geteuid());
}

std::unique_ptr<TSharedReservations> TSharedReservations::Open(const std::string& folder, long pid, TProbe probe)
{
    if (folder.empty())
        return nullptr;
    (void)::mkdir(folder.c_str(), 0700);
    // no link followed: in a shared /tmp another user may have put one there first
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const std::optional<TProcessNow> self = probe(pid);
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        !self || self->start == 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TSharedReservations>(new TSharedReservations(fd, pid, self->start, std::move(probe)));
}

TSharedReservations::TSharedReservations(int folder, long pid, uint64_t start, TProbe probe)
    : folder_(folder), pid_(pid), start_(start), probe_(std::move(probe))
{
}

TSharedReservations::~TSharedReservations()
{
    // an unlink needs no lock: a reader has the whole record or none
    if (written_)
        ::unlinkat(folder_, std::to_string(pid_).c_str(), 0);
    ::close(folder_);
}

bool TSharedReservations::Exchange(const std::function<std::optional<TOwn>(const std::vector<TOther>&)>& decide)
{
    const TFolderHold hold(folder_);
    if (!hold.Held())
        return false;
    const int listing = ::dup(folder_);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    // the folder's listing reads from the start whatever an earlier one read
    ::rewinddir(dir);
    std::vector<TOther> others;
    std::vector<std::string> stale;
    while (const dirent* item = ::readdir(dir)) {
        const std::optional<long> pid = PidOfName(item->d_name);
        if (!pid || *pid == pid_)
            continue;
        std::optional<TReservationEntry> entry;
        const int fd = ::openat(folder_, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                if (const std::optional<std::string> text = ReadText(fd, 1 << 16))
                    entry = ParseEntry(*text);
            ::close(fd);
        }
        const std::optional<TProcessNow> now = probe_(*pid);
        if (!now) {
            stale.push_back(item->d_name);  // its process has ended, whatever the file holds
            continue;
        }
        if (!entry || entry->pid != *pid)
            continue;  // not a record: left alone
        if (const std::optional<uint64_t> pending = PendingBytes(*entry, now))
            others.push_back({std::move(*entry), *pending});
        else
            stale.push_back(item->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        ::unlinkat(folder_, name.c_str(), 0);
    if (const std::optional<TOwn> own = decide(others))
        Write(*own);
    return true;
}

void TSharedReservations::Write(const TOwn& own)
{
    std::string text = std::string(kMagic) + "\n" + std::to_string(pid_) + " " + std::to_string(start_) + " " +
                       std::to_string(own.baseline) + " " + std::to_string(own.reserved) + "\n";
    for (const std::string& group : own.groups)
        if (group.find('\n') == std::string::npos)
            text += group + "\n";
    const std::string name = std::to_string(pid_);
    const int fd = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    written_ = true;
    // a record cut short by a full disk is not one: the others then ignore it, as without a record
    if (!WriteAll(fd, text))
        (void)::ftruncate(fd, 0);
    ::close(fd);
}

#endif

}  // namespace vardolin

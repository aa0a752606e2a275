/*
 * Makes a cgroup folder below the first parent that allows it, writes the limits into its files
 * and removes the folder again. The constructor fills dir_ and procs_ only after the memory limit
 * is in place, so an empty dir_ marks a group that could not be made. The destructor's rmdir
 * succeeds only when no process is left in the group, so a child has to be reaped before the
 * object goes.
 */
#include "ControlGroup.h"

#ifdef __linux__
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testkit {

#ifdef __linux__

namespace {

bool WriteNumber(const std::string& path, uint64_t value)
{
    std::ofstream out(path);
    out << value;
    // The digits are buffered, so a value the kernel refuses may show only at the close; hence the
    // test after it.
    out.close();
    return bool(out);
}

}  // namespace

TMemoryGroup::TMemoryGroup(uint64_t limit, const std::vector<std::string>& parents)
{
    // unique across the tests' processes (the pid) and within one (the count)
    static std::atomic<int> made{0};
    const std::string name = "/vardolin-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    for (const std::string& parent : parents) {
        const std::string dir = parent + name;
        if (mkdir(dir.c_str(), 0755) != 0) {
            reason_ = "cannot make " + dir + ": " + std::strerror(errno);
            continue;
        }
        const bool v2 = std::filesystem::exists(dir + "/memory.max");
        // The memory limit goes first: v1's memsw counts memory and swap together and may not lie
        // below it.
        if (!WriteNumber(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), limit)) {
            reason_ = dir + " has no memory limit to set";
            rmdir(dir.c_str());
            continue;
        }
        // no swap beside it, where the group has a limit for that
        WriteNumber(dir + (v2 ? "/memory.swap.max" : "/memory.memsw.limit_in_bytes"), v2 ? 0 : limit);
        dir_ = dir;
        procs_ = dir + "/cgroup.procs";
        return;
    }
    if (reason_.empty())
        reason_ = "the process is in no control group with a memory controller";
}

TMemoryGroup::~TMemoryGroup()
{
    if (!dir_.empty())
        rmdir(dir_.c_str());
}

bool TMemoryGroup::Join() const
{
    const int fd = open(procs_.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    // A 0 written to cgroup.procs means the writing process itself.
    const bool joined = write(fd, "0", 1) == 1;
    close(fd);
    return joined;
}

#else

TMemoryGroup::TMemoryGroup(uint64_t, const std::vector<std::string>&) : reason_("control groups are Linux's") {}
TMemoryGroup::~TMemoryGroup() = default;
bool TMemoryGroup::Join() const { return false; }

#endif

}  // namespace testkit

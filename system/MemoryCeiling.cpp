// The default memory ceiling of a bitmap: self-contained, so that how the machine's memory is
// found can change without touching anything else.

#include "system/MemoryCeiling.h"

#include "system/SystemFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vardolin {

namespace {

// one line's fields split at blanks
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; in >> f;)
        fields.push_back(f);
    return fields;
}

// mountinfo writes a blank, a tab, a line break and a backslash in a path as \040, \011, \012, \134
std::string Unescape(const std::string& text)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// a limit file's value in bytes; 0 for "max", a missing file, or v1's "no limit" (a huge number)
uint64_t ReadLimit(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (!end || *end != '\0' || value == 0 || value >= (uint64_t(1) << 62))
        return 0;
    return value;
}

// a usage file's value in bytes; nothing where it is missing or unreadable
std::optional<uint64_t> ReadUsage(const std::string& path)
{
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value))
        return std::nullopt;
    return uint64_t(value);
}

uint64_t Smaller(uint64_t a, uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

struct TGroup {
    bool v2 = false;   // the unified hierarchy (hierarchy id 0, no controllers)
    std::string path;  // the process's group, from the hierarchy's root: "/a/b"
};

// The levels of `group` in a hierarchy whose mount shows it from `mountRoot` down, as paths below
// the mount point: its own, then each one above it up to the mount's top; none when the group
// lies outside what the mount shows.
std::vector<std::string> LevelsOnPath(const TGroup& group, const std::string& mountRoot)
{
    // the group must lie inside what the mount shows
    std::string below;
    if (mountRoot == "/")
        below = group.path;
    else if (group.path == mountRoot || group.path.rfind(mountRoot + "/", 0) == 0)
        below = group.path.substr(mountRoot.size());
    else
        return {};
    if (below.find("/..") != std::string::npos)
        return {};  // outside this cgroup namespace
    while (!below.empty() && below.back() == '/')
        below.pop_back();
    std::vector<std::string> levels;
    for (;;) {
        levels.push_back(below);
        if (below.empty())
            return levels;
        below.erase(below.rfind('/'));
    }
}

// The process's own groups that hold a memory controller, each with the folders of its levels
// from its own up to its mount's top, below `root`: fn(group, folders).
template <class F>
void ForMemoryGroups(const std::string& root, F fn)
{
    // "0::/path" for v2; "N:controller,controller:/path" for each v1 hierarchy
    std::vector<TGroup> groups;
    {
        std::ifstream in(root + "/proc/self/cgroup");
        for (std::string line; std::getline(in, line);) {
            const size_t first = line.find(':'), second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
            TGroup group{id == "0" && controllers.empty(), line.substr(second + 1)};
            const std::string list = "," + controllers + ",";
            if (group.v2 || list.find(",memory,") != std::string::npos)
                groups.push_back(group);
        }
    }
    if (groups.empty())
        return;

    // "id parent major:minor root mount-point options [optional...] - type source super-options"
    std::ifstream in(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const std::vector<std::string> mount = Fields(line.substr(0, dash)), fs = Fields(line.substr(dash + 3));
        if (mount.size() < 5 || fs.empty())
            continue;
        const bool v2 = fs[0] == "cgroup2";
        const bool v1Memory = fs[0] == "cgroup" && fs.size() >= 3 &&
                              ("," + fs[2] + ",").find(",memory,") != std::string::npos;
        if (!v2 && !v1Memory)
            continue;
        for (const TGroup& group : groups) {
            if (group.v2 != v2)
                continue;
            std::vector<std::string> folders;
            for (const std::string& level : LevelsOnPath(group, Unescape(mount[3])))
                folders.push_back(root + Unescape(mount[4]) + level);
            if (!folders.empty())
                fn(group, folders);
        }
    }
}

}  // namespace

uint64_t ControlGroupMemoryLimit(const std::string& root)
{
    uint64_t limit = 0;
    ForMemoryGroups(root, [&](const TGroup& group, const std::vector<std::string>& folders) {
        for (const std::string& dir : folders) {
            if (group.v2) {
                limit = Smaller(limit, ReadLimit(dir + "/memory.max"));
                limit = Smaller(limit, ReadLimit(dir + "/memory.high"));
            } else {
                limit = Smaller(limit, ReadLimit(dir + "/memory.limit_in_bytes"));
            }
        }
    });
    return limit;
}

std::vector<TGroupRoom> ControlGroupMemoryRooms(const std::string& root)
{
    std::vector<TGroupRoom> rooms;
    ForMemoryGroups(root, [&](const TGroup& group, const std::vector<std::string>& folders) {
        for (const std::string& dir : folders) {
            const uint64_t limit = group.v2 ? Smaller(ReadLimit(dir + "/memory.max"), ReadLimit(dir + "/memory.high"))
                                            : ReadLimit(dir + "/memory.limit_in_bytes");
            if (limit == 0)
                continue;
            // a limit whose use cannot be read leaves the limit itself, as before anything ran
            const uint64_t used = ReadUsage(dir + (group.v2 ? "/memory.current" : "/memory.usage_in_bytes")).value_or(0);
            rooms.push_back({dir, used >= limit ? 0 : limit - used});
        }
    });
    return rooms;
}

uint64_t ResidentMemoryBytes()
{
#ifdef __linux__
    // "size resident shared ..." in pages
    std::ifstream in("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    if (in >> size >> resident)
        return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
#endif
    return 0;
}

std::vector<std::string> ControlGroupMemoryFolders(const std::string& root)
{
    std::vector<std::string> own;
    ForMemoryGroups(root, [&](const TGroup&, const std::vector<std::string>& folders) { own.push_back(folders[0]); });
    return own;
}

namespace {

uint64_t ComputeCeiling()
{
    uint64_t physical = SysPhysicalMemory();
    if (physical == 0)
        physical = uint64_t(1) << 32;
    uint64_t limit = ControlGroupMemoryLimit();
    if (limit && limit < physical)
        physical = limit;
    // a 32-bit process cannot hold more than its address space, whatever the machine has
    const uint64_t own = SysAddressSpace();
    if (own && own < physical)
        physical = own;
#ifndef _WIN32
    // an address-space limit (ulimit -v, prlimit --as) is one too: past it every allocation fails,
    // whatever memory the machine has left
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY && space.rlim_cur < physical)
        physical = space.rlim_cur;
#endif
    return physical / 2;
}

}  // namespace

uint64_t DefaultMemoryCeiling()
{
    static const uint64_t ceiling = ComputeCeiling();
    return ceiling;
}

}  // namespace vardolin

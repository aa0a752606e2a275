#pragma once
// How much memory the process may count on: the machine's, and the limits of the control groups
// (cgroups) that the process lives in. DefaultMemoryCeiling is half of it.

#include <cstdint>
#include <string>
#include <vector>

namespace vardolin {

// The smallest memory limit on the path of the process's own control group, in bytes, 0 when
// there is none: cgroup v2's memory.max and memory.high and v1's memory.limit_in_bytes, read at
// every level from the process's own group up to the top of the hierarchy it can see. The
// groups are found through /proc/self/cgroup and the mounts of the hierarchies through
// /proc/self/mountinfo. Every path is read below `root` (empty: the system itself; tests hand in
// a folder of fake files).
uint64_t ControlGroupMemoryLimit(const std::string& root = "");
// One level of the process's groups that has a limit: its folder (below `root`, as mountinfo
// shows it) and what it has free now, in bytes: its limit less what the whole group uses now
// (v2's memory.current against memory.max and memory.high, v1's memory.usage_in_bytes against
// memory.limit_in_bytes). Other processes of the group count here: read it anew each time.
struct TGroupRoom {
    std::string folder;
    uint64_t room = 0;
};
// every level with a limit, the process's own group first, each hierarchy's after the other's
std::vector<TGroupRoom> ControlGroupMemoryRooms(const std::string& root = "");
// the bytes of the process's own that are resident now (what it adds to its group's use); 0 where
// the system does not tell
uint64_t ResidentMemoryBytes();

// The folders of the process's own groups whose limits those are (v2's group, v1's memory group),
// found the same way; none outside any.
std::vector<std::string> ControlGroupMemoryFolders(const std::string& root = "");

// The largest single bitmap in bytes when nothing else is said: half of the smallest of the
// physical memory and the control group's memory limit (inside a container the physical memory
// that the system reports is the host's). Computed once.
uint64_t DefaultMemoryCeiling();

}  // namespace vardolin

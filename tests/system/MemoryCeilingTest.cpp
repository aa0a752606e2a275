// The memory limits of the process's own control groups: parsed from fake /proc and cgroup files,
// and honoured in a real child group where the test may make one.
#include "LoadOptions.h"
#include "system/MemoryCeiling.h"
#include "system/SystemFiles.h"

#include "Files.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

const char* const V2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const char* const V1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const char* const Unlimited = "9223372036854771712";  // v1's "no limit"

struct TCgroupCase {
    const char* name;
    std::map<std::string, std::string> files;  // below the fake root
    uint64_t limit;
};

void PrintTo(const TCgroupCase& c, std::ostream* os) { *os << c.name; }

const TCgroupCase kCases[] = {
    {"V2OwnGroup",
     {{"proc/self/cgroup", "0::/user.slice/app\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/user.slice/app/memory.max", "1073741824\n"},
      {"sys/fs/cgroup/user.slice/app/memory.high", "max\n"}},
     GiB},
    {"V2ALevelAboveIsSmaller",
     {{"proc/self/cgroup", "0::/a/b/c\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/a/b/c/memory.max", "max\n"},
      {"sys/fs/cgroup/a/b/memory.max", "3221225472\n"},
      {"sys/fs/cgroup/a/memory.max", "8589934592\n"}},
     3 * GiB},
    {"V2HighBelowMax",
     {{"proc/self/cgroup", "0::/job\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/job/memory.max", "4294967296\n"},
      {"sys/fs/cgroup/job/memory.high", "2147483648\n"}},
     2 * GiB},
    {"V2NoLimitAnywhere",
     {{"proc/self/cgroup", "0::/job\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/job/memory.max", "max\n"},
      {"sys/fs/cgroup/job/memory.high", "max\n"}},
     0},
    // a group only below the top: the top's files alone say nothing
    {"V2TopSaysNothing",
     {{"proc/self/cgroup", "0::/deep/down\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/memory.max", "max\n"},
      {"sys/fs/cgroup/deep/down/memory.max", "1073741824\n"}},
     GiB},
    // a container: the mount shows the hierarchy from the container's own group down
    {"V2MountedFromAGroup",
     {{"proc/self/cgroup", "0::/docker/abc/worker\n"},
      {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/worker/memory.max", "max\n"},
      {"sys/fs/cgroup/memory.max", "2147483648\n"}},
     2 * GiB},
    {"V2GroupOutsideTheMount",
     {{"proc/self/cgroup", "0::/elsewhere\n"},
      {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/memory.max", "2147483648\n"}},
     0},
    {"V2MountPointWithABlank",
     {{"proc/self/cgroup", "0::/g\n"},
      {"proc/self/mountinfo", "30 25 0:26 / /cg\\040root rw - cgroup2 none rw\n"},
      {"cg root/g/memory.max", "1073741824\n"}},
     GiB},
    {"V1OwnGroup",
     {{"proc/self/cgroup", "4:memory:/process_api/x\n1:cpu,cpuacct:/\n0::/\n"},
      {"proc/self/mountinfo", V1Mounts},
      {"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", "1073741824\n"},
      {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", Unlimited},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", Unlimited}},
     GiB},
    {"V1Unlimited",
     {{"proc/self/cgroup", "4:memory:/process_api/x\n"},
      {"proc/self/mountinfo", V1Mounts},
      {"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", Unlimited},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", Unlimited}},
     0},
    {"V1ControllersTogether",
     {{"proc/self/cgroup", "3:cpu,memory:/g\n"},
      {"proc/self/mountinfo", "40 36 0:36 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"},
      {"sys/fs/cgroup/cpu,memory/g/memory.limit_in_bytes", "2147483648\n"}},
     2 * GiB},
    // both hierarchies at once: the smaller limit wins
    {"Hybrid",
     {{"proc/self/cgroup", "4:memory:/g\n0::/g\n"},
      {"proc/self/mountinfo", std::string(V1Mounts) + "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/memory/g/memory.limit_in_bytes", "4294967296\n"},
      {"sys/fs/cgroup/unified/g/memory.max", "3221225472\n"}},
     3 * GiB},
    {"NoControlGroups", {}, 0},
    // a group outside the process's cgroup namespace ("/.." up from its root): none of the
    // mount's folders is its own, the namespace root's limit included
    {"OutsideTheNamespace",
     {{"proc/self/cgroup", "0::/../../sibling\n"},
      {"proc/self/mountinfo", V2Mount},
      {"sys/fs/cgroup/memory.max", "1073741824\n"}},
     0},
    {"GarbageInTheFiles",
     {{"proc/self/cgroup", "nonsense\n::\n0::/g\n"},
      {"proc/self/mountinfo", "short line\n - \n" + std::string(V2Mount)},
      {"sys/fs/cgroup/g/memory.max", "12abc\n"}},
     0},
};

class ControlGroups : public ::testing::TestWithParam<TCgroupCase> {};

TEST_P(ControlGroups, TheSmallestLimitOnThePath)
{
    testkit::TTempFolder root("vardolin-cgroup");
    for (const auto& [path, text] : GetParam().files) {
        fs::create_directories(fs::path(root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    EXPECT_EQ(ControlGroupMemoryLimit(root.Path()), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlGroups, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the groups leave free: the smallest, over the levels with a limit, of the limit less the
// level's whole use; none where no level has a limit.
TEST(ControlGroupRoom, IsTheSmallestLimitLessItsUse)
{
    struct TRow {
        const char* name;
        std::map<std::string, std::string> files;
        uint64_t room;
    };
    const TRow rows[] = {
        {"V2TheTighterLevel",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/a/b/memory.max", "3221225472\n"},
          {"sys/fs/cgroup/a/b/memory.current", "1073741824\n"},
          // the parent's limit is larger, but its other children use most of it
          {"sys/fs/cgroup/a/memory.max", "4294967296\n"},
          {"sys/fs/cgroup/a/memory.current", "3758096384\n"}},
         512 * (uint64_t(1) << 20)},
        {"V2UseBeyondTheLimit",
         {{"proc/self/cgroup", "0::/g\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/g/memory.high", "1073741824\n"},
          {"sys/fs/cgroup/g/memory.current", "1073741825\n"}},
         0},
        {"V1",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo", V1Mounts},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", Unlimited}},
         GiB},
        {"NoLimit",
         {{"proc/self/cgroup", "0::/g\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/g/memory.max", "max\n"},
          {"sys/fs/cgroup/g/memory.current", "1073741824\n"}},
         UINT64_MAX},
    };
    for (const TRow& row : rows) {
        testkit::TTempFolder root("vardolin-cgroup");
        for (const auto& [path, text] : row.files) {
            fs::create_directories(fs::path(root / path).parent_path());
            std::ofstream(root / path) << text;
        }
        // the smallest over the levels, UINT64_MAX where none has a limit
        uint64_t room = UINT64_MAX;
        for (const TGroupRoom& level : ControlGroupMemoryRooms(root.Path()))
            room = std::min(room, level.room);
        EXPECT_EQ(room, row.room) << row.name;
    }
}

// Each level with a limit by its folder, the process's own first: processes in sibling groups
// share the level above them alone.
TEST(ControlGroupRoom, EachLevelWithALimitByItsFolder)
{
    testkit::TTempFolder root("vardolin-cgroup");
    const std::map<std::string, std::string> files = {
        {"proc/self/cgroup", "0::/a/b/c\n"},
        {"proc/self/mountinfo", V2Mount},
        {"sys/fs/cgroup/a/b/c/memory.max", "3221225472\n"},
        {"sys/fs/cgroup/a/b/c/memory.current", "1073741824\n"},
        {"sys/fs/cgroup/a/b/memory.max", "max\n"},
        {"sys/fs/cgroup/a/memory.high", "4294967296\n"},
        {"sys/fs/cgroup/a/memory.current", "3758096384\n"}};
    for (const auto& [path, text] : files) {
        fs::create_directories(fs::path(root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    const std::vector<TGroupRoom> rooms = ControlGroupMemoryRooms(root.Path());
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].folder, root / "sys/fs/cgroup/a/b/c");
    EXPECT_EQ(rooms[0].room, 2 * GiB);
    EXPECT_EQ(rooms[1].folder, root / "sys/fs/cgroup/a");
    EXPECT_EQ(rooms[1].room, GiB / 2);
}

#ifdef __linux__

// The process's own group, as /proc/self/cgroup names it, for the hierarchy that holds memory.
std::string OwnMemoryGroup()
{
    std::ifstream cgroup("/proc/self/cgroup");
    std::ifstream mounts("/proc/self/mountinfo");
    std::string v1, v2, v1Mount, v2Mount;
    for (std::string line; std::getline(cgroup, line);) {
        if (line.rfind("0::", 0) == 0)
            v2 = line.substr(3);
        else if (("," + line.substr(line.find(':') + 1, line.rfind(':') - line.find(':') - 1) + ",").find(",memory,") !=
                 std::string::npos)
            v1 = line.substr(line.rfind(':') + 1);
    }
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream in(line);
        std::string id, parent, device, root, point;
        in >> id >> parent >> device >> root >> point;
        const std::string tail = line.substr(line.find(" - ") + 3);
        if (root == "/" && tail.rfind("cgroup2 ", 0) == 0 && v2Mount.empty())
            v2Mount = point;
        if (root == "/" && tail.rfind("cgroup ", 0) == 0 && tail.find("memory") != std::string::npos)
            v1Mount = point;
    }
    // v2 where it has the memory controller, else v1's memory hierarchy
    if (!v2Mount.empty() && fs::exists(v2Mount + v2 + "/memory.max"))
        return v2Mount + (v2 == "/" ? "" : v2);
    if (!v1Mount.empty() && !v1.empty())
        return v1Mount + (v1 == "/" ? "" : v1);
    return "";
}

// A child group of our own with a limit of 1 GiB: a child process moved into it finds half of
// that as its ceiling.
TEST(ControlGroupsHere, ALimitOnTheProcesssOwnGroupIsHonoured)
{
    const std::string own = OwnMemoryGroup();
    if (own.empty())
        GTEST_SKIP() << "no memory controller is mounted where this process can see it";
    const bool v2 = fs::exists(own + "/memory.max") || fs::exists(own + "/cgroup.controllers");
    const std::string group = own + "/vardolin-ceiling-" + std::to_string(getpid());
    std::error_code error;
    if (!fs::create_directory(group, error))
        GTEST_SKIP() << "cannot make a control group below " << own << ": " << error.message();
    const std::string limitFile = group + (v2 ? "/memory.max" : "/memory.limit_in_bytes");
    const bool limited = bool(std::ofstream(limitFile) << GiB);
    const testkit::TForkedRun child = limited ? testkit::RunForked([&](std::string& report) {
        report = "not moved";
        if (std::ofstream(group + "/cgroup.procs") << getpid())
            report = std::to_string(DefaultMemoryCeiling());
        return 0;
    }) : testkit::TForkedRun();
    fs::remove(group, error);  // empty again once the child has ended
    const std::string& report = child.text;
    if (!limited || report.empty() || report == "not moved")
        GTEST_SKIP() << "cannot set a limit on " << group << " or move a process into it";
    EXPECT_EQ(report, std::to_string(GiB / 2));
}

#endif

// Last in this file: the ceiling is worked out once a process, and the test above reads it in a
// forked child of its own group, which must find it not yet worked out. CTest runs each case in a
// process of its own; the whole program run at once runs them in this order.
// A 32-bit build (the 32-bit Windows one) can hold no more than its address space, however much
// memory the machine has: a ceiling of half the machine would let jobs start that cannot all fit
TEST(DefaultCeiling, IsHalfOfWhatTheProcessCanHoldAtMost)
{
    const uint64_t space = SysAddressSpace();
    if (sizeof(void*) < 8)
        ASSERT_NE(space, 0u);
    const uint64_t physical = SysPhysicalMemory();
    if (physical)
        EXPECT_LE(DefaultMemoryCeiling(), physical / 2);
    if (space)
        EXPECT_LE(DefaultMemoryCeiling(), space / 2);
    EXPECT_GT(DefaultMemoryCeiling(), 0u);
}

}  // namespace

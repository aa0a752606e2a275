#pragma once
// A memory control group (cgroup v2, or v1's memory controller) of its own for a child process:
// made below a group the test process lives in, its memory (and swap, where the group has a limit
// for it) limited, joined by the child between fork and exec (RunMeasured in Process.h), removed
// with the object. The test hands in the folders of its own groups
// (vardolin::ControlGroupMemoryFolders()); where none of them lets a group be made there (no
// memory controller, no right to make groups) Reason() says why, and a test skips with it.
// Linux only.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

class TMemoryGroup {
public:
    // a group limited to `limit` bytes below the first of `parents` that allows one
    TMemoryGroup(uint64_t limit, const std::vector<std::string>& parents);
    ~TMemoryGroup();
    TMemoryGroup(const TMemoryGroup&) = delete;
    TMemoryGroup& operator=(const TMemoryGroup&) = delete;

    bool Valid() const { return !dir_.empty(); }
    const std::string& Reason() const { return reason_; }
    // in a child between fork and exec (async-signal-safe): the calling process joins the group
    bool Join() const;

private:
    std::string dir_, procs_, reason_;
};

}  // namespace testkit

// The default memory ceiling of a bitmap: self-contained, so that how the machine's memory is
// found can change without touching anything else.

#include "LoadOptions.h"
#include "SystemFiles.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vardolin {

namespace {

// the memory limit of the process's control group in bytes, 0 when there is none: inside a
// container the physical memory that sysconf reports is the host's, and the limit is what the
// out-of-memory killer enforces
uint64_t ControlGroupLimit()
{
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(path);
        std::string text;
        if (!(in >> text))
            continue;
        char* end = nullptr;
        unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // "max" (version 2), or a huge round number (version 1): no limit
        if (end && *end == '\0' && value > 0 && value < (uint64_t(1) << 62))
            return value;
    }
    return 0;
}

uint64_t ComputeCeiling()
{
    uint64_t physical = SysPhysicalMemory();
    if (physical == 0)
        physical = uint64_t(1) << 32;
    uint64_t limit = ControlGroupLimit();
    if (limit && limit < physical)
        physical = limit;
    return physical / 2;
}

}  // namespace

uint64_t DefaultMemoryCeiling()
{
    static const uint64_t ceiling = ComputeCeiling();
    return ceiling;
}

}  // namespace vardolin

#include "Memory.h"

#include <cstdio>
#include <cstring>

namespace testkit {

namespace {

// a "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when it is not there
uint64_t StatusBytes(const char* name)
{
    unsigned long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(name);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
                std::sscanf(line + length + 1, "%lu", &kib) == 1)
                break;
        std::fclose(f);
    }
    return uint64_t(kib) * 1024;
}

}  // namespace

uint64_t PeakMemoryBytes() { return StatusBytes("VmHWM"); }

uint64_t ResidentMemoryBytes() { return StatusBytes("VmRSS"); }

bool ResetPeakMemory()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool written = std::fputs("5", f) >= 0;  // 5: reset the peak resident size to the current one
    return std::fclose(f) == 0 && written;
}

}  // namespace testkit

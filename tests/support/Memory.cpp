/*
 * Reads the process's own memory figures from the kernel: status lines for peak and present size,
 * clear_refs to restart the peak, mincore to count resident pages. Failures come back as 0 or
 * false rather than as exceptions.
 */
#include "Memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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
    // The text is buffered, so a refusal by the kernel may show only in fclose, which runs first
    // to close the file in either case.
    return std::fclose(f) == 0 && written;
}

size_t ResidentPages(const void* start, size_t bytes)
{
#if defined(__linux__)
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // mincore wants a page-aligned start. With 4096-byte pages, 4096 bytes from address 4100 run
    // from 4096 to 8196, which counts as 2 pages.
    const uintptr_t first = uintptr_t(start) / page * page, last = uintptr_t(start) + bytes;
    if (last <= first)
        return 0;
    std::vector<unsigned char> resident((last - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return 0;
    size_t count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
#else
    (void)start;
    (void)bytes;
    return 0;
#endif
}

}  // namespace testkit

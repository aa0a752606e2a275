#pragma once
// The process's peak resident memory, reset before a step and read after it, so that a test can
// bound what one load took. Linux: /proc/self/status (VmHWM) and /proc/self/clear_refs ("5" resets
// the peak to the present figure).

#include <cstdint>
#include <fstream>
#include <string>

namespace regress {

// a VmXxx line of /proc/self/status in bytes, 0 when there is none
inline uint64_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoull(line.substr(prefix.size())) * 1024;  // "  1234 kB"
    return 0;
}

// Measures the peak resident memory above the present figure from construction to Growth().
// Where the peak cannot be reset, the peak so far stands as the start, which can only make the
// growth look smaller: Resettable() says whether the figure means anything.
class TPeakGrowth {
public:
    TPeakGrowth()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        resettable_ = bool(clear);
        start_ = StatusBytes("VmRSS");
        if (!resettable_)
            start_ = StatusBytes("VmHWM");
    }
    bool Resettable() const { return resettable_; }
    uint64_t Growth() const
    {
        const uint64_t peak = StatusBytes("VmHWM");
        return peak > start_ ? peak - start_ : 0;
    }

private:
    uint64_t start_ = 0;
    bool resettable_ = false;
};

}  // namespace regress

#pragma once
// The process's resident memory (Linux: /proc/self/status), and its peak reset before a step and
// read after it (/proc/self/clear_refs, "5"), so that one piece of work can be measured.

#include <cstddef>
#include <cstdint>

namespace testkit {

// Under AddressSanitizer a huge allocation costs resident memory of the sanitizer's own (its shadow
// and bookkeeping: 0.7 GB for an untouched 7.5 GB block), so bounds on resident memory are checked
// in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// VmHWM and VmRSS in bytes, 0 where they cannot be read
uint64_t PeakMemoryBytes();
uint64_t ResidentMemoryBytes();
// starts the peak again from the resident size now; false where the system does not allow it
bool ResetPeakMemory();
// the pages of [start, start + bytes) that are resident (mincore), counting every page the range
// reaches into; 0 where the system cannot tell
size_t ResidentPages(const void* start, size_t bytes);

// The peak resident memory above the present figure, from construction to Growth(). Where the
// peak cannot be reset, the peak so far stands as the start, which can only make the growth look
// smaller: Resettable() says whether the figure means anything.
class TPeakGrowth {
public:
    TPeakGrowth() : resettable_(ResetPeakMemory()), start_(resettable_ ? ResidentMemoryBytes() : PeakMemoryBytes()) {}
    bool Resettable() const { return resettable_; }
    uint64_t Growth() const
    {
        const uint64_t peak = PeakMemoryBytes();
        return peak > start_ ? peak - start_ : 0;
    }

private:
    bool resettable_;
    uint64_t start_;
};

}  // namespace testkit

// The pixel memory of a TBitmap: its size under the memory ceiling, and large blocks in huge
// pages that the system maps at their first touch.

#include "Bitmap.h"

#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

namespace vardolin {

namespace {

// Zeroed memory for a large bitmap, in whole 2 MiB pages that the system is asked to back with
// huge pages: a 144 MB picture then costs a few dozen page faults instead of 35 000. The pages are
// mapped at their first touch, so untouched rows take no memory. nullptr for small bitmaps and
// where the system has no such pages: the caller takes the heap's memory.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define VARDOLIN_LAZY_PIXEL_MEMORY 1
#endif

// blocks of fewer bytes come from the heap, which may have written them all (calloc)
constexpr uint64_t kLargeFrom = uint64_t(4) << 20;

std::shared_ptr<uint8_t> LargePixelMemory(size_t bytes, bool sparse)
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < kLargeFrom)
        return nullptr;
    const size_t kept = (bytes + kHuge - 1) & ~(kHuge - 1);
    const size_t span = kept + kHuge;  // room to start on a 2 MiB boundary
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    const uintptr_t start = uintptr_t(p), aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (start + span > aligned + kept)
        munmap(reinterpret_cast<void*>(aligned + kept), start + span - (aligned + kept));
    auto* first = reinterpret_cast<uint8_t*>(aligned);
    // advice only: without it the memory still serves. A sparse block asks for small pages even
    // where the system gives huge ones unasked: each row touched would cost its 2 MiB otherwise
    madvise(first, kept, sparse ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    return std::shared_ptr<uint8_t>(first, [kept](uint8_t* q) { munmap(q, kept); });
#else
    (void)bytes;
    (void)sparse;
    return nullptr;
#endif
}

void FillWhite(uint8_t* p, size_t bytes, TPixelFormat pf)
{
    if (pf == pf16bit) {
        // 5-5-5 white; the top bit lies outside the colour and stays clear
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            p[i] = 0xFF;
            p[i + 1] = 0x7F;
        }
        if (bytes & 1)
            p[bytes - 1] = 0xFF;
    } else {
        // all bits set: white in the 24- and 32-bit formats and the last (white) entry of the
        // 1-, 4- and 8-bit tables
        std::memset(p, 0xFF, bytes);
    }
}

}  // namespace

bool TBitmap::UntouchedRowsAreFree()
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    static const bool committedWhole = [] {
        std::ifstream mode("/proc/sys/vm/overcommit_memory");
        int value = 0;
        return bool(mode >> value) && value == 2;
    }();
    rlimit space{};
    const bool spaceLimited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    return !committedWhole && !spaceLimited;
#else
    return false;
#endif
}

uint64_t TBitmap::PixelMemoryBytes(uint64_t stride, uint64_t height, const TRowSet& written)
{
    uint64_t whole = 0;
    if (__builtin_mul_overflow(stride, height, &whole))
        return UINT64_MAX;
    if (written.All() || whole < kLargeFrom || !UntouchedRowsAreFree())
        return whole;
    // the system refuses to reserve one block beyond its memory (and swap), whatever is touched
    const uint64_t physical = SysPhysicalMemory();
    if (whole > uint64_t(PTRDIFF_MAX) || (physical && whole > physical))
        return UINT64_MAX;
    const uint64_t page = SysPageSize();
    const uint64_t rows = written.Count(int64_t(std::min<uint64_t>(height, INT64_MAX)));
    const uint64_t touched = rows * stride + written.Runs().size() * 2 * page;
    return std::min(touched, whole);
}

const std::shared_ptr<const TPixelAllocator>& TPixelAllocator::Default()
{
    static const std::shared_ptr<const TPixelAllocator> memory = std::make_shared<TPixelAllocator>(DefaultMemoryCeiling());
    return memory;
}

std::shared_ptr<uint8_t> TPixelAllocator::Allocate(int width, int height, TPixelFormat pf, bool white,
                                                   const TRowSet& written) const
{
    if (width < 0 || height < 0)
        throw EOutOfResources(SysErrorMessage(EINVAL));
    if (width == 0 || height == 0)
        return nullptr;
    const uint64_t stride = RowBytes(width, pf);
    uint64_t bytes = 0;
    // white memory is written whole
    const TRowSet rows = white ? TRowSet() : written;
    if (__builtin_mul_overflow(stride, uint64_t(height), &bytes) || bytes > uint64_t(PTRDIFF_MAX) ||
        !Admits(TBitmap::PixelMemoryBytes(stride, uint64_t(height), rows)))
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    std::shared_ptr<uint8_t> memory = LargePixelMemory(size_t(bytes), !rows.All());
    if (!memory) {
        void* p = white ? std::malloc(size_t(bytes)) : std::calloc(1, size_t(bytes));
        if (!p)
            throw EOutOfResources(SysErrorMessage(ENOMEM));
        memory.reset(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
    }
    if (white)
        FillWhite(memory.get(), size_t(bytes), pf);
    return memory;
}

}  // namespace vardolin

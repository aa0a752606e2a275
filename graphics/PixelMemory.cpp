// The pixel memory of a TBitmap: its size under the memory ceiling, and large blocks in huge
// pages that the system maps at their first touch.

#include "Bitmap.h"

#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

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
// the system's huge page: the unit that a large block is faulted in by
constexpr size_t kHuge = size_t(2) << 20;

#if defined(VARDOLIN_LAZY_PIXEL_MEMORY) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it with EINVAL
#endif

std::shared_ptr<uint8_t> LargePixelMemory(size_t bytes, bool sparse)
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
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

bool TPrefault::Available()
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    return true;
#else
    return false;
#endif
}

TPrefault::TPrefault(std::vector<TBlock> blocks, int64_t height, std::shared_ptr<TThreadBudget> threads,
                     uint64_t lead, TMethod method)
    : blocks_(std::move(blocks)), height_(std::max<int64_t>(height, 0)), threads_(std::move(threads))
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    uint64_t rowBytes = 0;
    for (const TBlock& block : blocks_)
        rowBytes += block.stride;
    if (!threads_ || rowBytes == 0 || rowBytes * uint64_t(height_) < kLargeFrom)
        return;
    leadRows_ = int64_t(std::max<uint64_t>(1, lead / rowBytes));
    chunkRows_ = int64_t(std::max<uint64_t>(1, kHuge / rowBytes));
    grant_ = std::make_unique<TThreadGrant>(threads_.get(), 1);
    if (grant_->Count() == 0) {
        grant_.reset();
        return;
    }
    try {
        helper_ = std::thread([this, method] { Run(method); });
        started_ = true;
    } catch (const std::system_error&) {
        grant_.reset();  // no thread: the writer faults its pages itself, as without a prefault
    }
#else
    (void)lead;
    (void)method;
#endif
}

void TPrefault::Writing(int64_t rows)
{
    // one writer at a time: the announcements come in order
    if (!started_ || rows <= writing_.load(std::memory_order_relaxed))
        return;
    writing_.store(rows, std::memory_order_seq_cst);
    // Touch: the helper claims a chunk before it looks at the announced rows, the writer announces
    // before it looks at the claim; so either the helper sees these rows and leaves them, or the
    // writer sees the claim and waits until the zeros are written
    while (claimed_.load(std::memory_order_seq_cst) < rows)
        std::this_thread::yield();
    epoch_.fetch_add(1, std::memory_order_release);
    epoch_.notify_one();
}

void TPrefault::Stop()
{
    if (!helper_.joinable())
        return;
    stop_.store(true, std::memory_order_release);
    epoch_.fetch_add(1, std::memory_order_release);
    epoch_.notify_all();
    helper_.join();
    grant_.reset();  // the thread is back in the budget only once it has ended
}

void TPrefault::Run(TMethod method)
{
    int64_t done = 0;  // rows whose pages are faulted in, or that the writer has reached
    while (!stop_.load(std::memory_order_acquire)) {
        const uint32_t epoch = epoch_.load(std::memory_order_acquire);
        const int64_t writing = writing_.load(std::memory_order_seq_cst);
        // the writer caught up: start a chunk beyond it, leaving the page it is in to itself
        if (done < writing) {
            done = std::min(height_, writing + chunkRows_);
            faulted_.store(done, std::memory_order_release);
        }
        if (done >= height_)
            break;
        const int64_t target = std::min(height_, writing + leadRows_);
        if (done >= target) {
            epoch_.wait(epoch, std::memory_order_acquire);
            continue;
        }
        const int64_t to = std::min(target, done + chunkRows_);
        if (!Fault(method, done, to))
            break;
        done = to;
        faulted_.store(done, std::memory_order_release);
    }
}

// Faults in the pages of rows [from, to) of every block; false when the system refuses (out of
// memory): the writer then meets the refusal itself, as it would have.
bool TPrefault::Fault(TMethod& method, int64_t from, int64_t to)
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    const size_t page = SysPageSize();
    if (method == TMethod::Populate) {
        for (const TBlock& block : blocks_) {
            // whole pages: the block's mapping reaches to its last page at least
            const size_t first = size_t(from) * block.stride / page * page;
            const size_t last = (size_t(to) * block.stride + page - 1) / page * page;
            if (last <= first)
                continue;
            if (madvise(block.memory + first, last - first, MADV_POPULATE_WRITE) != 0) {
                if (errno != EINVAL)
                    return false;
                method = TMethod::Touch;  // a kernel before 5.14
                break;
            }
        }
        if (method == TMethod::Populate)
            return true;
    }
    claimed_.store(from, std::memory_order_seq_cst);
    if (writing_.load(std::memory_order_seq_cst) <= from) {
        // the pages that lie wholly in these rows: no byte of them is the writer's yet, and each
        // still holds the zeros it was mapped with
        for (const TBlock& block : blocks_) {
            volatile uint8_t* memory = block.memory;
            for (size_t at = (size_t(from) * block.stride + page - 1) / page * page, end = size_t(to) * block.stride;
                 at < end; at += page)
                memory[at] = 0;
        }
    }
    claimed_.store(INT64_MAX, std::memory_order_seq_cst);
    return true;
#else
    (void)method;
    (void)from;
    (void)to;
    return false;
#endif
}

}  // namespace vardolin

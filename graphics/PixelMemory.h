#pragma once
// The pixel memory of bitmaps, and the one owner of its cap.

#include "PixelFormat.h"
#include "RowSet.h"
#include "system/MemoryCeiling.h"
#include "system/ThreadBudget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vardolin {

// Takes the pixel memory of bitmaps, each block under one ceiling. A load's options hold one,
// shared by every bitmap that the load, its conversions and its cut make: the ceiling lives here
// alone, and a bitmap asks its allocator rather than keeping a copy of the number.
class TPixelAllocator {
public:
    // no block, nor a whole file read into memory, of more than `ceiling` bytes
    explicit TPixelAllocator(uint64_t ceiling) : ceiling_(ceiling) {}

    // the allocator of the default memory ceiling (DefaultMemoryCeiling), made once
    static const std::shared_ptr<const TPixelAllocator>& Default();

    uint64_t Ceiling() const { return ceiling_; }
    // `bytes` fit under the ceiling
    bool Admits(uint64_t bytes) const { return bytes <= ceiling_; }

    // Pixel memory for a bitmap of that size: zeroed (untouched pages stay unmapped) or white
    // (all bits set). A large one starts on a 2 MiB boundary, in huge pages where the system
    // offers them. Checked for overflow, and TBitmap::PixelMemoryBytes against the ceiling, before
    // it is taken: EOutOfResources with the system's text for ENOMEM, or for EINVAL for a negative
    // size. `written`: the only rows that will ever be touched (a load for the command line's
    // pieces), where the system's small pages cost less than zeroing a huge page for each.
    std::shared_ptr<uint8_t> Allocate(int width, int height, TPixelFormat pf, bool white,
                                      const TRowSet& written = {}) const;

private:
    const uint64_t ceiling_;
};

// Faults in the pages of freshly allocated, zeroed pixel memory on a helper thread, ahead of the
// rows that a load stores, so that the system's zeroing of each page (4-8 ms a MiB here for
// memory the machine has not handed out before) overlaps the decoding instead of stalling the
// thread that stores the rows. Only for a load that stores every row, top to bottom: a few rows'
// pages cost the writer little.
//
// The blocks hold `height` rows each, of their own strides. The writer announces the rows it may
// store from then on (Writing); the helper keeps the pages of up to `lead` bytes (over all blocks)
// beyond them faulted in, and passes over what the writer has reached. It asks the system to fault
// the pages in (MADV_POPULATE_WRITE, Linux 5.14+), which leaves their contents alone; where the
// system cannot, it writes a zero into each page that lies wholly in rows not yet announced, and a
// writer announcing those rows waits for that page's write to end (one page fault at most).
//
// Nothing starts (every call does nothing) for small blocks (the heap's), where the system maps
// nothing lazily, when the budget has no thread free, or when the thread cannot start. The helper
// stops and is joined by Stop or the destructor: when the load ends, fails or is abandoned. The
// memory must outlive that: whoever frees it stops the prefault first.
class TPrefault {
public:
    struct TBlock {
        uint8_t* memory = nullptr;
        size_t stride = 0;  // bytes a row
    };
    enum class TMethod { Populate, Touch };

    // the system maps large pixel memory at its first touch, so there is something to fault in
    // ahead (Linux); false elsewhere, where no prefault ever starts (Windows commits and maps
    // a block as it is taken)
    static bool Available();

    // the default lead: how far ahead of the writer pages are faulted
    static constexpr uint64_t DefaultLead = uint64_t(64) << 20;

    TPrefault(std::vector<TBlock> blocks, int64_t height, std::shared_ptr<TThreadBudget> threads,
              uint64_t lead = DefaultLead, TMethod method = TMethod::Populate);
    ~TPrefault() { Stop(); }
    TPrefault(const TPrefault&) = delete;
    TPrefault& operator=(const TPrefault&) = delete;

    // Rows [0, rows) may be written from now on (announced rows only grow). Cheap: two atomic
    // stores and a load; with Touch it may wait while the helper writes into a page of them.
    void Writing(int64_t rows);
    // ends the helper, joined, and gives its thread back to the budget; idempotent
    void Stop();
    // a helper thread was started (Stop ends it, but this stays true)
    bool Running() const { return started_; }
    // rows that the helper is done with: their pages faulted in, or reached by the writer first
    // (read after Stop: final)
    int64_t FaultedTo() const { return faulted_.load(std::memory_order_acquire); }

private:
    void Run(TMethod method);
    bool Fault(TMethod& method, int64_t from, int64_t to);

    const std::vector<TBlock> blocks_;
    const int64_t height_;
    int64_t leadRows_ = 0, chunkRows_ = 1;
    std::shared_ptr<TThreadBudget> threads_;  // outlives the grant, which outlives the helper
    std::unique_ptr<TThreadGrant> grant_;
    std::thread helper_;
    bool started_ = false;  // set before the writer's first call, never changed after

    std::atomic<int64_t> writing_{0};  // rows announced by the writer
    std::atomic<int64_t> claimed_{INT64_MAX};  // Touch: the first row of the chunk being written
    std::atomic<int64_t> faulted_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> epoch_{0};  // changes at every announcement and at Stop: the helper waits on it
};

}  // namespace vardolin

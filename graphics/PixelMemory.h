#pragma once
// The pixel memory of bitmaps, and the one owner of its cap.

#include "PixelFormat.h"
#include "RowSet.h"
#include "system/MemoryCeiling.h"

#include <cstdint>
#include <memory>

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

}  // namespace vardolin

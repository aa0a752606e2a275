#pragma once
// What a reader tells from the first bytes of a file, before any load: enough to budget memory.

#include <cstdint>

namespace vardolin {

struct THeaderPeek {
    // as the header states them, unchecked; 0 when the header says nothing (the load will fail)
    uint64_t Width = 0, Height = 0;
    // what the loaded picture holds a pixel, at most (its bitmap, or its decoded form)
    uint64_t BytesPerPixel = 0;

    // Width x Height x (BytesPerPixel + extraPerPixel), saturated at UINT64_MAX: a header may claim
    // 2^32 x 2^32 pixels
    uint64_t Bytes(uint64_t extraPerPixel = 0) const
    {
        const uint64_t perPixel = BytesPerPixel + extraPerPixel;
        if (Width == 0 || Height == 0 || perPixel == 0)
            return 0;
        if (Width > UINT64_MAX / perPixel / Height)
            return UINT64_MAX;
        return Width * Height * perPixel;
    }
};

}  // namespace vardolin

#pragma once
// What a reader tells from the first bytes of a file, before any load: the size its header states
// and the memory its load will hold, enough to budget it.

#include "Bitmap.h"
#include "LoadOptions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vardolin {

struct THeaderPeek {
    // as the header states them, unchecked; 0 when the header says nothing (the load will fail)
    uint64_t Width = 0, Height = 0;
    // bytes held whatever rows the load keeps: the file's bytes where the reader keeps them all,
    // a decoder's buffers for the whole picture and for its work
    uint64_t FixedBytes = 0;
    // One block of pixel memory: Height rows of `stride` bytes, zeroed, and written either whole
    // or (rowsOnly) in the rows of the options' cut alone (TCutOptions::RowsFor).
    struct TPlane {
        uint64_t stride = 0;
        bool rowsOnly = false;
    };
    std::vector<TPlane> Planes;
    // Bits a pixel of the samples that exact crops of the picture hold (TExactSamples), as a PNG
    // file packs them (several a byte below 8 bits); 0 where the header does not tell, counted as
    // the most there is (16-bit RGBA, 64).
    int SampleBits = 0;
    // the graphic becomes a cut's source bitmap; false: the cut refuses it (an icon, a metafile)
    // before it holds any piece
    bool Cut = true;

    // the bytes of a row of `width` pixels of `bits` each, padded to 4 bytes as a bitmap's;
    // saturated, for a width as a header states it
    static uint64_t Stride(uint64_t width, int bits)
    {
        if (width > (UINT64_MAX - 31) / uint64_t(bits))
            return UINT64_MAX;
        return (width * uint64_t(bits) + 31) / 32 * 4;
    }

    // what the load holds at its peak under `options`, saturated at UINT64_MAX (a header may
    // claim 2^32 x 2^32 pixels): the rows only of a plane written in its rows alone, where the
    // system takes no memory for the others (TBitmap::PixelMemoryBytes)
    uint64_t Bytes(const TLoadOptions& options) const
    {
        const TRowSet needed = options.Cut.RowsFor(int(std::min<uint64_t>(Width, INT32_MAX)),
                                                  int(std::min<uint64_t>(Height, INT32_MAX)));
        uint64_t total = FixedBytes;
        for (const TPlane& plane : Planes) {
            const uint64_t bytes = TBitmap::PixelMemoryBytes(plane.stride, Height, plane.rowsOnly ? needed : TRowSet());
            total = total > UINT64_MAX - bytes ? UINT64_MAX : total + bytes;
        }
        return total;
    }
};

}  // namespace vardolin

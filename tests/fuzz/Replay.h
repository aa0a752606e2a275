#pragma once
// Replaying an input the way the window takes it: load by extension, draw the first corner, cut
// with the default values. And the memory ceiling the regression tests run under.

#include "Cut.h"
#include "system/Errors.h"
#include "Picture.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace regress {

// a ceiling of 8 GiB at most, so that outcomes are the same on every machine with 16 GiB or more;
// smaller machines refuse earlier what is larger than their own ceiling. The window's pixel limit
// unless told (0: none, as --max-pixels 0 loads).
inline vardolin::TLoadOptions TestOptions(uint64_t maxPixels = vardolin::TLimitOptions::DefaultMaxPixels)
{
    vardolin::TLoadOptions options;
    options.Limits.MaxPixels = maxPixels;
    options.Limits.Memory = std::make_shared<vardolin::TPixelAllocator>(std::min<uint64_t>(options.Limits.Memory->Ceiling(), uint64_t(8) << 30));
    return options;
}

// how the file ended: "" when load, draw and cut all succeeded, else the first error's message
inline std::string RunTheWindowsWay(const std::string& path, const vardolin::TLoadOptions& options = TestOptions())
{
    using namespace vardolin;
    try {
        TPicture picture;
        picture.LoadFromFile(path, options);
        uint32_t corner[16 * 16];
        const TGraphic& g = *picture.Graphic();
        if (!g.Empty())
            g.Draw(0, 0, std::min(g.Width(), 16), std::min(g.Height(), 16), corner, 16 * 4, clWhite);
        CutPieces(picture, TSliceParams{}, options, [](TPieceKind, const TBitmap&) {});
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace regress

#pragma once
// Replaying an input the way the window takes it: load by extension, draw the first corner, cut
// with the default values. And the memory ceiling the regression tests run under.

#include "Cut.h"
#include "Errors.h"
#include "Picture.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace regress {

// 8 GiB at most, so that outcomes are the same on every machine with 16 GiB or more; smaller
// machines refuse earlier what is larger than their own ceiling
class TTestCeiling {
public:
    TTestCeiling() { vardolin::SetBitmapMemoryCeiling(std::min<uint64_t>(vardolin::BitmapMemoryCeiling(), uint64_t(8) << 30)); }
    ~TTestCeiling() { vardolin::SetBitmapMemoryCeiling(0); }
    TTestCeiling(const TTestCeiling&) = delete;
    TTestCeiling& operator=(const TTestCeiling&) = delete;
};

// how the file ended: "" when load, draw and cut all succeeded, else the first error's message
inline std::string RunTheWindowsWay(const std::string& path)
{
    using namespace vardolin;
    try {
        TPicture picture;
        picture.LoadFromFile(path);
        uint32_t corner[16 * 16];
        const TGraphic& g = *picture.Graphic();
        if (!g.Empty())
            g.Draw(0, 0, std::min(g.Width(), 16), std::min(g.Height(), 16), corner, 16 * 4, clWhite);
        CutPieces(picture, TSliceParams{}, pf32bit, [](TPieceKind, const TBitmap&) {});
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace regress

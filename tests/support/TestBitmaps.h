#pragma once
// Bitmaps made in code for the tests of the graphics core, the cut and the writer.

#include "Bitmap.h"

#include <functional>
#include <string>

namespace vardolin::test {

// a w x h bitmap of the format, each pixel set to colour(x, y) (formats with a palette store the
// nearest entry)
inline TBitmap MakeBitmap(TPixelFormat pf, int w, int h, const std::function<uint32_t(int x, int y)>& colour)
{
    TBitmap b(pf);
    b.SetWidth(w);
    b.SetHeight(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, colour(x, y));
    return b;
}

// what a bitmap of the format makes of a colour
inline uint32_t AsHeldBy(TPixelFormat pf, uint32_t colour)
{
    return MakeBitmap(pf, 1, 1, [colour](int, int) { return colour; }).Pixel(0, 0);
}

// the message of the error of kind E that f raises, "(no error)" when it raises none
template <class E, class F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace vardolin::test

#include "NinePatch.h"

#include "PngWriter.h"
#include "system/Errors.h"

#include <cstring>
#include <string>

namespace vardolin {

namespace {

// zlib's fastest level: Android's build tools decode every nine-patch and compress it again as they
// compile it, so the file's own size counts for little beside the time (bench CliJob/NinePatch)
constexpr int NinePatchLevel = 1;

// [lo, n - hi) on an axis of n pixels, for the values named; refused where it holds no pixel
void CheckSpan(int n, int64_t lo, int64_t hi, const char* what, const char* loName, const char* hiName,
               const char* side)
{
    if (lo < 0 || hi < 0 || lo + hi >= n)
        throw EConvertError(std::string(what) + " " + loName + " " + std::to_string(lo) + " and " + hiName + " " +
                            std::to_string(hi) + " leave nothing of the picture's " + side + " " + std::to_string(n));
}

TRect Inside(int W, int H, int left, int top, int right, int bottom)
{
    return TRect{left, top, W - right, H - bottom};
}

}  // namespace

TNinePatchGuides NinePatchGuides(const TSliceParams& p, int W, int H, const std::optional<TNinePatchPadding>& padding)
{
    CheckSpan(W, p.LeftSize, p.RightSize, "The sizes", "left", "right", "width");
    CheckSpan(H, p.TopSize, p.BottomSize, "The sizes", "top", "bottom", "height");
    TNinePatchGuides guides;
    guides.Stretch = Inside(W, H, p.LeftSize, p.TopSize, p.RightSize, p.BottomSize);
    guides.Content = guides.Stretch;
    if (padding) {
        CheckSpan(W, padding->Left, padding->Right, "The padding", "left", "right", "width");
        CheckSpan(H, padding->Top, padding->Bottom, "The padding", "top", "bottom", "height");
        guides.Content = Inside(W, H, padding->Left, padding->Top, padding->Right, padding->Bottom);
    }
    return guides;
}

std::vector<uint8_t> EncodeNinePatch(int W, int H, const TNinePatchGuides& guides,
                                     const std::function<void(int y, int x0, int n, uint8_t* rgba)>& readRow,
                                     uint64_t ceiling, TThreadBudget* threads)
{
    // the file may hold every row as it is (deflate's stored blocks) and a little more
    const uint64_t rowBytes = (uint64_t(W) + 2) * 4 + 1;
    const uint64_t rows = uint64_t(H) + 2;
    if (W <= 0 || H <= 0 || rowBytes > ceiling / rows / 2)
        throw EOutOfResources("Cannot allocate memory");
    const uint8_t black[4] = {0, 0, 0, 255};
    // a border row: transparent, black over [from, to) of the picture's columns
    auto markRow = [&](uint8_t* rgba, int from, int to) {
        std::memset(rgba, 0, size_t(W + 2) * 4);
        for (int x = from; x < to; ++x)
            std::memcpy(rgba + size_t(x + 1) * 4, black, 4);
    };
    auto mark = [&](int y, int from, int to) { return y >= from && y < to ? black : nullptr; };
    return EncodeRgbaPng(W + 2, H + 2, NinePatchLevel, threads, [&](int y, uint8_t* rgba) {
        if (y == 0)
            return markRow(rgba, guides.Stretch.Left, guides.Stretch.Right);
        if (y == H + 1)
            return markRow(rgba, guides.Content.Left, guides.Content.Right);
        const int py = y - 1;
        std::memset(rgba, 0, 4);
        std::memset(rgba + size_t(W + 1) * 4, 0, 4);
        if (const uint8_t* m = mark(py, guides.Stretch.Top, guides.Stretch.Bottom))
            std::memcpy(rgba, m, 4);
        if (const uint8_t* m = mark(py, guides.Content.Top, guides.Content.Bottom))
            std::memcpy(rgba + size_t(W + 1) * 4, m, 4);
        readRow(py, 0, W, rgba + 4);
    });
}

std::string NinePatchFileName(const std::string& name) { return name + ".9.png"; }

}  // namespace vardolin

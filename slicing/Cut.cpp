#include "Cut.h"

#include "PictureFile.h"
#include "system/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vardolin {

namespace {

// 32-bit signed sums and differences wrap, as the platform's integer arithmetic does
int Add(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }
int Sub(int a, int b) { return int(uint32_t(a) - uint32_t(b)); }

}  // namespace

TRect PieceRect(TPieceKind kind, const TSliceParams& p, int W, int H)
{
    // corners sit at the picture's corners; edge pieces start next to the top-left corner band
    switch (kind) {
    case pkLeftTop: return {0, 0, p.LeftSize, p.TopSize};
    case pkTop: return {p.LeftSize, 0, Add(p.LeftSize, p.TopLen), p.TopSize};
    case pkRightTop: return {Sub(W, p.RightSize), 0, W, p.TopSize};
    case pkLeft: return {0, p.TopSize, p.LeftSize, Add(p.TopSize, p.LeftLen)};
    case pkRight: return {Sub(W, p.RightSize), p.TopSize, W, Add(p.TopSize, p.RightLen)};
    case pkLeftBottom: return {0, Sub(H, p.BottomSize), p.LeftSize, H};
    case pkBottom: return {p.LeftSize, Sub(H, p.BottomSize), Add(p.LeftSize, p.BottomLen), H};
    case pkRightBottom: return {Sub(W, p.RightSize), Sub(H, p.BottomSize), W, H};
    case pkCenter: {
        // a middle that the bands leave no room for is empty, never of negative size
        const int right = Sub(W, p.RightSize), bottom = Sub(H, p.BottomSize);
        return {p.LeftSize, p.TopSize, std::max(right, p.LeftSize), std::max(bottom, p.TopSize)};
    }
    }
    return {};
}

std::vector<std::pair<int64_t, int64_t>> CutRows(const TSliceParams& params, int W, int H)
{
    std::vector<std::pair<int64_t, int64_t>> rows;
    for (const auto& [kind, r] : CutRects(params, W, H)) {
        // the copy reads source rows Top .. Top + Height - 1, counted in 64 bits
        if (r.Width() > 0 && r.Height() > 0)
            rows.emplace_back(std::max<int64_t>(r.Top, 0), std::min<int64_t>(int64_t(r.Top) + r.Height(), H));
    }
    return rows;
}

TLoadOptions CutLoadOptions(const TLoadOptions& options, const TSliceParams& params, const THeaderPeek& peek)
{
    TLoadOptions load = options;
    if (peek.Width == 0 || peek.Height == 0)
        return load;
    // as a reader holds the size: a larger one is refused by every reader
    const int W = int(std::min<uint64_t>(peek.Width, INT32_MAX)), H = int(std::min<uint64_t>(peek.Height, INT32_MAX));
    load.Cut.Rows = TRowSet(CutRows(params, W, H), H);
    load.Cut.PictureWidth = W;
    load.Cut.PictureHeight = H;
    return load;
}

void LoadForCut(TPicture& picture, const std::string& fileName, const TSliceParams& params,
                const TLoadOptions& options)
{
    TPictureFile file(fileName, options);
    const TLoadOptions load = CutLoadOptions(options, params, file.PeekHeader(options));
    picture.SetGraphic(file.Load(load));
}

namespace {

// what encoding every piece as exact crops of `sampleBits` a pixel holds, all of them at once
// (they are encoded side by side, and every file is kept until the first is written), saturated
uint64_t ExactPiecesBytes(const TSliceParams& params, int W, int H, int sampleBits)
{
    uint64_t total = 0;
    for (const auto& [kind, r] : CutRects(params, W, H)) {
        const uint64_t piece = ExactPieceBytes(sampleBits, r.Width(), r.Height());
        total = piece > UINT64_MAX - total ? UINT64_MAX : total + piece;
    }
    return total;
}

}  // namespace

uint64_t ExactPieceBytes(int sampleBits, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // +1: a filter byte leads every row; a row of 2^31 pixels of 64 bits is 2^34 bytes
    uint64_t rows;
    if (__builtin_mul_overflow((uint64_t(width) * uint64_t(sampleBits) + 7) / 8 + 1, uint64_t(height), &rows) ||
        rows > UINT64_MAX / 4)
        return UINT64_MAX;
    const uint64_t bound = rows + rows / 64 + 1024;
    return rows + 2 * bound;
}

uint64_t SourceMemoryBytes(const THeaderPeek& peek, const TSliceParams& params, const TLoadOptions& load)
{
    const int W = int(std::min<uint64_t>(peek.Width, INT32_MAX)), H = int(std::min<uint64_t>(peek.Height, INT32_MAX));
    const uint64_t picture = peek.Bytes(load);
    const uint64_t cut = load.Cut.ExactSamples ? ExactPiecesBytes(params, W, H, peek.SampleBits ? peek.SampleBits : 64)
                                               : CutMemoryBytes(params, W, H, load.Cut.PieceFormat);
    if (!peek.Cut)
        return load.Limits.Memory->Admits(cut) ? picture : cut;
    return picture > UINT64_MAX - cut ? UINT64_MAX : picture + cut;
}

std::vector<TPieceRect> CutRects(const TSliceParams& params, int W, int H)
{
    std::vector<TPieceRect> rects;
    for (TPieceKind kind : CutPieceKinds(params))
        rects.push_back({kind, PieceRect(kind, params, W, H)});
    return rects;
}

uint64_t CutMemoryBytes(const TSliceParams& params, int W, int H, TPixelFormat pieceFormat)
{
    // a w x h bitmap's bytes; what is negative or 0 holds none
    auto bytes = [](int64_t w, int64_t h, TPixelFormat pf) -> uint64_t {
        if (w <= 0 || h <= 0)
            return 0;
        uint64_t total;
        if (__builtin_mul_overflow(RowBytes(int(w), pf), uint64_t(h), &total))
            return UINT64_MAX;
        return total;
    };
    auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };

    uint64_t total = 0, largest = 0, intermediate = 0;
    int previousHeight = 0;
    for (const auto& [kind, r] : CutRects(params, W, H)) {
        const uint64_t piece = bytes(r.Width(), r.Height(), pieceFormat);
        total = add(total, piece);
        largest = std::max(largest, piece);
        intermediate = std::max(intermediate, bytes(r.Width(), previousHeight, pieceFormat));
        previousHeight = r.Height();
    }
    return add(add(total, intermediate), largest);
}

void CheckCutSizes(const TSliceParams& params, int W, int H, const std::shared_ptr<const TPixelAllocator>& memory)
{
    TBitmap scratch(pf1bit, memory);
    for (const auto& [kind, r] : CutRects(params, W, H)) {
        scratch.SetWidth(r.Width());
        scratch.SetHeight(r.Height());
    }
}

void CutPieces(const TPicture& picture, const TSliceParams& params, const TLoadOptions& options,
               const std::function<void(TPieceKind, const TBitmap&)>& receive)
{
    if (!options.Limits.Memory->Admits(CutMemoryBytes(params, picture.Width(), picture.Height(), options.Cut.PieceFormat)))
        throw EOutOfResources(SysErrorMessage(ENOMEM));

    // Both temporaries live on this frame, so an error anywhere below releases them.
    TBitmap source(options.Display.Format(), options.Limits.Memory);
    TBitmap scratch(options.Cut.PieceFormat, options.Limits.Memory);

    // BMP and JPEG share their pixels with the source bitmap here; nothing is copied whole.
    // With no graphic the source stays 0 x 0 and every piece is white.
    if (const TGraphic* graphic = picture.Graphic())
        graphic->AssignTo(source);
    const int W = picture.Width();
    const int H = picture.Height();

    for (const auto& [kind, r] : CutRects(params, W, H)) {
        // width first: the intermediate size (new width, previous height) is created too, and
        // may be refused on its own
        scratch.SetWidth(r.Width());
        scratch.SetHeight(r.Height());
        // the whole scratch, pixel for pixel; white where the rectangle leaves the source
        scratch.CopyRect(0, 0, scratch.Width(), scratch.Height(), source, r.Left, r.Top);
        // shares the scratch's pixels until the scratch is written again; the scratch then takes
        // its own copy first, so this piece never changes
        const TBitmap piece(scratch);
        receive(kind, piece);
    }
}

}  // namespace vardolin

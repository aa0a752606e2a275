#pragma once
// A device-independent bitmap: 1, 4, 8, 16, 24 or 32 bits a pixel, a palette for 8 bits or fewer,
// rows of RowStride() bytes (a multiple of 4, as in a BMP file), top-down or bottom-up in memory.
// Copies share their pixels; a bitmap takes a private copy before it changes shared pixels.

#include "Graphic.h"
#include "PixelFormat.h"
#include "PixelMemory.h"
#include "RowSet.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vardolin {

// (Left, Top, Right, Bottom), Right and Bottom exclusive
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // 32-bit signed arithmetic, wrapping as the platform's does
    int Width() const { return int(uint32_t(Right) - uint32_t(Left)); }
    int Height() const { return int(uint32_t(Bottom) - uint32_t(Top)); }
    friend bool operator==(const TRect&, const TRect&) = default;
};

class TBitmap : public TGraphic {
public:
    // empty (no pixels), 0 x 0, 32 bits a pixel, its memory from the default allocator
    TBitmap();
    // empty, in that format; the pixel memory it takes later comes from `memory`
    explicit TBitmap(TPixelFormat pf, std::shared_ptr<const TPixelAllocator> memory = TPixelAllocator::Default());
    TBitmap(const TBitmap& other);             // shares other's pixels
    TBitmap& operator=(const TBitmap& other);  // shares other's pixels
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap() override;

    const char* ClassName() const override { return "TBitmap"; }

    // With pixels: the actual size. Empty: the width last requested (sign included) and the
    // absolute value of the height last requested.
    int Width() const override;
    int Height() const override;
    // no pixels (a width or height of 0 was set, or nothing yet)
    bool Empty() const override { return image_ == nullptr; }

    // Setting the value the bitmap holds does nothing. Otherwise the bitmap is made anew at
    // (new width, current height), or (current width, new height): empty when one of them is 0;
    // else new pixels, white, with the old pixels copied into the common top-left area. A size
    // that cannot be held raises EOutOfResources and leaves the bitmap as it was.
    void SetWidth(int width);
    void SetHeight(int height);

    TPixelFormat PixelFormat() const { return format_; }
    // converts the pixels when there are any; a format of 8 bits or fewer takes its default palette
    void SetPixelFormat(TPixelFormat pf);

    // where the bitmap's pixel memory comes from from now on; copies keep it
    void SetAllocator(std::shared_ptr<const TPixelAllocator> memory) { memory_ = std::move(memory); }

    const TPalette& Palette() const { return palette_; }
    void SetPalette(const TPalette& palette);

    // bit masks of a 16- or 32-bit bitmap (red, green, blue); all 0 for the plain layouts
    // (5-5-5 and blue-green-red-x)
    const std::array<uint32_t, 3>& Masks() const { return masks_; }
    void SetMasks(uint32_t red, uint32_t green, uint32_t blue);
    // the alpha bits of a 16- or 32-bit bitmap's pixels, as its file's header names them (0:
    // none); only exact crops read them, the cut and the screen taking every pixel as opaque
    uint32_t AlphaMask() const { return alphaMask_; }
    void SetAlphaMask(uint32_t mask) { alphaMask_ = mask; }

    // a transparent mark and its colour (PNG key colour); the cut copies by colour and ignores it
    bool Transparent() const { return transparent_; }
    uint32_t TransparentColor() const { return transparentColor_; }
    void SetTransparent(bool on, uint32_t colour = 0);

    size_t RowStride() const;
    bool BottomUp() const { return image_ && image_->bottomUp; }
    // row y, counted from the top; the non-const one gives the bitmap its own copy first
    const uint8_t* ScanLine(int y) const;
    uint8_t* ScanLine(int y);
    bool SharesPixelsWith(const TBitmap& other) const { return image_ && image_ == other.image_; }

    // shares other's pixels and takes its format and palette, but keeps its own allocator: a
    // conversion of the result is held to the ceiling of whoever asked for it
    void Assign(const TBitmap& other)
    {
        std::shared_ptr<const TPixelAllocator> memory = memory_;
        *this = other;
        memory_ = std::move(memory);
    }

    // The bytes of memory that zeroed pixel memory of `height` rows of `stride` bytes holds once
    // the rows of `written` are written, saturated. Every row where the system takes memory for a
    // whole block as it is reserved (UntouchedRowsAreFree false) or the block is small (the
    // heap's); otherwise those rows' pages, a page more at each end of a run. UINT64_MAX for a
    // block that the system would not reserve at all (beyond its physical memory).
    static uint64_t PixelMemoryBytes(uint64_t stride, uint64_t height, const TRowSet& written = {});
    // Large zeroed memory costs nothing until its pages are first touched: Linux's anonymous
    // mappings, unless the system commits every mapping whole (vm.overcommit_memory 2) or the
    // process's address space is limited (every reservation then counts against that limit).
    // Windows commits a heap block whole as it is taken (charged against the system's commit
    // limit, though its pages become resident only when touched): false there.
    static bool UntouchedRowsAreFree();

    // Makes the bitmap hold `height` rows of RowStride(width, pf) bytes at `memory`, the first row
    // in memory being the bottom row when bottomUp. The palette is kept as set (for 8 bits or
    // fewer, SetPalette first or after). The bitmap shares `memory`, which keeps it alive.
    void AdoptPixels(int width, int height, TPixelFormat pf, std::shared_ptr<uint8_t> memory,
                     bool bottomUp);

    // Colours of `count` pixels of row y from x0, as 0x00RRGGBB; indices beyond the palette are black.
    void ReadRow(int y, int x0, int count, uint32_t* out) const;
    // The alpha of `count` pixels of row y from x0 by AlphaMask, widened to 0..255; 255 without one.
    void ReadAlphaRow(int y, int x0, int count, uint8_t* out) const;
    // Writes colours; formats with a palette take the nearest entry.
    void WriteRow(int y, int x0, int count, const uint32_t* in);
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t colour);
    // the index stored for a pixel of a 1-, 4- or 8-bit bitmap
    int PixelIndex(int x, int y) const;

    // Source copy of `width` x `height` pixels from (sx, sy) of `source` to (dx, dy) of this
    // bitmap. Destination pixels whose source lies outside `source` become white; destination
    // pixels outside this bitmap are not touched.
    void CopyRect(int dx, int dy, int width, int height, const TBitmap& source, int sx, int sy);

    void AssignTo(TBitmap& dest) const override { dest.Assign(*this); }
    const TBitmap* AsBitmap() const override { return this; }
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

private:
    struct TImage {
        int width = 0, height = 0;
        size_t stride = 0;
        bool bottomUp = false;
        std::shared_ptr<uint8_t> memory;
    };

    void MakeAnew(int width, int height);  // the resize rule, width and height signed
    void FillWhiteIndex(uint8_t* pixels, size_t bytes) const;  // white for a palette of its own
    void Unshare(bool keepPixels = true);  // keepPixels false: all of them are overwritten next
    uint8_t* Row(int y) const;

    TPixelFormat format_;
    std::shared_ptr<const TPixelAllocator> memory_;
    TPalette palette_;
    std::array<uint32_t, 3> masks_{0, 0, 0};
    uint32_t alphaMask_ = 0;
    bool transparent_ = false;
    uint32_t transparentColor_ = 0;
    int requestedWidth_ = 0, requestedHeight_ = 0;  // what an empty bitmap holds
    std::shared_ptr<TImage> image_;
};

}  // namespace vardolin

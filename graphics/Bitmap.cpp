/*
 * Holds a bitmap's pixels in a reference-counted image record, and reads, writes, converts,
 * resizes and copies them by rows. Colours travel as 32-bit values: ReadRow decodes a stored row
 * into them and WriteRow encodes them, so a conversion or a copy between unlike layouts is one
 * call to each per row. Copies of a bitmap point at the same image record while format, palette
 * and masks belong to each bitmap, so code that changes pixels must go through Unshare before it
 * takes a row address. Row turns a y counted from the top into an address for both memory orders.
 */
#include "Bitmap.h"

#include "RowCodecs.h"

#include <algorithm>
#include <cstring>

namespace vardolin {

TBitmap::TBitmap() : TBitmap(pf32bit) {}

TBitmap::TBitmap(TPixelFormat pf, std::shared_ptr<const TPixelAllocator> memory)
    : format_(pf), memory_(std::move(memory)), palette_(DefaultPalette(pf))
{
}

TBitmap::TBitmap(const TBitmap& other) = default;
TBitmap& TBitmap::operator=(const TBitmap& other) = default;
// Moving takes the image and the allocator, so a moved-from bitmap is empty and needs a new
// allocator or an assignment before it can be given a size.
TBitmap::TBitmap(TBitmap&& other) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept = default;
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_ ? image_->width : requestedWidth_; }

int TBitmap::Height() const
{
    if (image_)
        return image_->height;
    // the absolute value, wrapping at the most negative as 32-bit arithmetic does
    return requestedHeight_ < 0 ? int(0u - uint32_t(requestedHeight_)) : requestedHeight_;
}

void TBitmap::SetWidth(int width)
{
    int held = image_ ? image_->width : requestedWidth_;
    if (width == held)
        return;
    MakeAnew(width, image_ ? image_->height : requestedHeight_);
}

void TBitmap::SetHeight(int height)
{
    // The signed request is compared, not Height(): an empty bitmap asked for -5 reports 5, yet
    // setting 5 still counts as a change.
    int held = image_ ? image_->height : requestedHeight_;
    if (height == held)
        return;
    MakeAnew(image_ ? image_->width : requestedWidth_, height);
}

// Allocation comes before any member changes, so a size the allocator refuses with an exception
// leaves the bitmap as it was. A zero side drops the pixels but keeps format, palette and masks.
void TBitmap::MakeAnew(int width, int height)
{
    if (width == 0 || height == 0) {
        image_.reset();
        requestedWidth_ = width;
        requestedHeight_ = height;
        return;
    }
    auto memory = memory_->Allocate(width, height, format_, true);
    FillWhiteIndex(memory.get(), vardolin::RowStride(width, format_) * size_t(height));
    auto image = std::make_shared<TImage>();
    image->width = width;
    image->height = height;
    image->stride = vardolin::RowStride(width, format_);
    image->memory = std::move(memory);

    // This copy keeps the old image alive once image_ is replaced, and gives CopyRect a source
    // distinct from the destination. Going from 100 x 50 to width 60 copies 60 x 50 pixels; the
    // rest of a larger bitmap keeps the white fill.
    TBitmap old(*this);
    image_ = std::move(image);
    requestedWidth_ = width;
    requestedHeight_ = height;
    if (!old.Empty())
        CopyRect(0, 0, std::min(old.Width(), width), std::min(old.Height(), height), old, 0, 0);
}
// The pixels are not copied. If the caller keeps its own pointer to the memory, Unshare sees a
// second owner and the first write goes to a private copy, leaving the caller's block unchanged.
void TBitmap::AdoptPixels(int width, int height, TPixelFormat pf, std::shared_ptr<uint8_t> memory,
                          bool bottomUp)
{
    format_ = pf;
    requestedWidth_ = width;
    requestedHeight_ = height;
    if (width <= 0 || height <= 0 || !memory) {
        image_.reset();
        return;
    }
    auto image = std::make_shared<TImage>();
    image->width = width;
    image->height = height;
    image->stride = vardolin::RowStride(width, pf);
    image->bottomUp = bottomUp;
    image->memory = std::move(memory);
    image_ = std::move(image);
}

void TBitmap::FillWhiteIndex(uint8_t* p, size_t bytes) const
{
    // white memory of the allocator has all bits set, the last entry, which is white in the default tables; a
    // palette of the bitmap's own may hold white elsewhere, or not at all (then its nearest)
    const int bpp = BitsPerPixel(format_);
    if (bpp > 8)
        return;
    // The highest index the format can store: 1, 15 or 255.
    const size_t last = (size_t(1) << bpp) - 1;
    if (last < palette_.size() && QuadColour(palette_[last]) == clWhite)
        return;
    const auto index = uint8_t(NearestPaletteIndex(palette_, clWhite) & last);
    uint8_t byte = index;
    // Two pixels share a byte, so the index goes into both halves: index 7 fills with 0x77.
    if (bpp == 4)
        byte = uint8_t((index << 4) | index);
    else if (bpp == 1)
        byte = index ? 0xFF : 0x00;
    std::memset(p, byte, bytes);
}

void TBitmap::SetPixelFormat(TPixelFormat pf)
{
    if (pf == format_)
        return;
    if (!image_) {
        format_ = pf;
        palette_ = DefaultPalette(pf);
        masks_ = {0, 0, 0};
        alphaMask_ = 0;
        return;
    }
    TBitmap converted(pf);
    converted.requestedWidth_ = image_->width;
    converted.requestedHeight_ = image_->height;
    converted.MakeAnew(image_->width, image_->height);
    // One row of colours serves as the buffer for the whole conversion. The result is built from a
    // fresh bitmap, so it has the new format's default palette and no colour or alpha masks.
    std::vector<uint32_t> row(static_cast<size_t>(image_->width));
    for (int y = 0; y < image_->height; ++y) {
        ReadRow(y, 0, image_->width, row.data());
        converted.WriteRow(y, 0, image_->width, row.data());
    }
    // The fresh bitmap has no transparent mark, so it is carried over before the assignment
    // replaces everything.
    converted.transparent_ = transparent_;
    converted.transparentColor_ = transparentColor_;
    *this = std::move(converted);
}

// Stored indices stay as they are, so existing pixels change colour with the palette. Bitmaps
// sharing the pixels keep their own palettes.
void TBitmap::SetPalette(const TPalette& palette) { palette_ = palette; }

void TBitmap::SetMasks(uint32_t red, uint32_t green, uint32_t blue) { masks_ = {red, green, blue}; }

void TBitmap::SetTransparent(bool on, uint32_t colour)
{
    transparent_ = on;
    transparentColor_ = colour;
}

size_t TBitmap::RowStride() const { return image_ ? image_->stride : vardolin::RowStride(Width(), format_); }

uint8_t* TBitmap::Row(int y) const
{
    // With 10 rows stored bottom-up, y = 0 is row 9 in memory. Neither y nor the presence of an
    // image is checked here; callers do that.
    size_t r = image_->bottomUp ? size_t(image_->height - 1 - y) : size_t(y);
    return image_->memory.get() + r * image_->stride;
}

const uint8_t* TBitmap::ScanLine(int y) const { return image_ ? Row(y) : nullptr; }

// Fetch the pointer again after the bitmap has been copied: the copy shares the same memory, and
// writes through an older pointer would show in both.
uint8_t* TBitmap::ScanLine(int y)
{
    if (!image_)
        return nullptr;
    Unshare();
    return Row(y);
}

// Both counts matter: the image record is shared by copies of the bitmap, the memory also by
// whoever passed it to AdoptPixels.
void TBitmap::Unshare(bool keepPixels)
{
    if (!image_ || (image_.use_count() == 1 && image_->memory.use_count() == 1))
        return;
    // The copied record keeps the row order, which must match because the bytes are copied in
    // memory order.
    auto image = std::make_shared<TImage>(*image_);
    size_t bytes = image->stride * size_t(image->height);
    auto memory = memory_->Allocate(image->width, image->height, format_, false);
    if (keepPixels)
        std::memcpy(memory.get(), image_->memory.get(), bytes);
    else
        image->bottomUp = false;  // fresh rows, top-down
    image->memory = std::move(memory);
    image_ = std::move(image);
}

// Positions are not clipped, so y and x0 to x0 + count must lie inside the bitmap. An empty bitmap
// leaves the output untouched. Indexed rows receive x0 itself because a pixel may start inside a
// byte; the other formats advance the row pointer by whole pixels.
void TBitmap::ReadRow(int y, int x0, int count, uint32_t* out) const
{
    if (!image_ || count <= 0)
        return;
    const uint8_t* row = Row(y);
    switch (format_) {
    case pf1bit:
    case pf4bit:
    case pf8bit: ReadIndexedRow(row, x0, count, format_, palette_, out); break;
    case pf16bit: Read16BitRow(row + size_t(x0) * 2, count, masks_, out); break;
    case pf24bit: {
        // Bytes lie in the order blue, green, red: 10, 20, 30 is red 30, green 20, blue 10.
        const uint8_t* p = row + size_t(x0) * 3;
        for (int i = 0; i < count; ++i)
            out[i] = RGB(p[3 * i + 2], p[3 * i + 1], p[3 * i]);
        break;
    }
    case pf32bit: Read32BitRow(row + size_t(x0) * 4, count, masks_, out); break;
    }
}

void TBitmap::ReadAlphaRow(int y, int x0, int count, uint8_t* out) const
{
    if (count <= 0)
        return;
    const bool wide = format_ == pf32bit;
    // Unlike ReadRow, this fills the output even for an empty bitmap, with opaque values.
    if (!image_ || !alphaMask_ || (!wide && format_ != pf16bit)) {
        std::fill(out, out + count, uint8_t(255));
        return;
    }
    vardolin::ReadAlphaRow(Row(y) + size_t(x0) * (wide ? 4 : 2), count, wide, alphaMask_, out);
}

void TBitmap::WriteRow(int y, int x0, int count, const uint32_t* in)
{
    if (!image_ || count <= 0)
        return;
    // Must precede Row, since it may move the pixels to new memory.
    Unshare();
    uint8_t* row = Row(y);
    switch (format_) {
    case pf1bit:
    case pf4bit:
    case pf8bit: WriteIndexedRow(row, x0, count, format_, palette_, in); break;
    case pf16bit: Write16BitRow(row + size_t(x0) * 2, count, masks_, in); break;
    case pf24bit: {
        uint8_t* p = row + size_t(x0) * 3;
        for (int i = 0; i < count; ++i) {
            p[3 * i] = BlueOf(in[i]);
            p[3 * i + 1] = GreenOf(in[i]);
            p[3 * i + 2] = RedOf(in[i]);
        }
        break;
    }
    case pf32bit: Write32BitRow(row + size_t(x0) * 4, count, masks_, in); break;
    }
}

// Positions outside the bitmap, and an empty bitmap, give 0, the same value as black.
uint32_t TBitmap::Pixel(int x, int y) const
{
    uint32_t c = 0;
    if (image_ && x >= 0 && y >= 0 && x < image_->width && y < image_->height)
        ReadRow(y, x, 1, &c);
    return c;
}

void TBitmap::SetPixel(int x, int y, uint32_t colour)
{
    if (image_ && x >= 0 && y >= 0 && x < image_->width && y < image_->height)
        WriteRow(y, x, 1, &colour);
}

int TBitmap::PixelIndex(int x, int y) const
{
    if (!image_ || x < 0 || y < 0 || x >= image_->width || y >= image_->height)
        return 0;
    const uint8_t* row = Row(y);
    switch (format_) {
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even columns use the high half of the byte, odd columns the low half.
    case pf4bit: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    case pf8bit: return row[x];
    default: return 0;
    }
}

void TBitmap::CopyRect(int dx, int dy, int width, int height, const TBitmap& source, int sx, int sy)
{
    if (!image_ || width <= 0 || height <= 0)
        return;
    if (&source == this) {
        // read from a copy that shares the old pixels: rows may overlap the rows being written
        const TBitmap old(*this);
        CopyRect(dx, dy, width, height, old, sx, sy);
        return;
    }
    // 64-bit positions: the rectangles may lie anywhere in 32-bit space
    const int64_t W = image_->width, H = image_->height;
    const int64_t SW = source.image_ ? source.image_->width : 0;
    const int64_t SH = source.image_ ? source.image_->height : 0;
    const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(W, int64_t(dx) + width);
    const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(H, int64_t(dy) + height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // the destination columns that have a source pixel: [c0, c1)
    const int64_t shift = int64_t(sx) - dx;  // source x = destination x + shift
    // With dx = 5, width = 10, sx = -3 and a source 4 wide, shift is -8 and, in a wide enough
    // destination, the range is [8, 12): columns 5 to 7 and 12 to 14 turn white, 8 to 11 take
    // source columns 0 to 3. A source wholly to one side, or empty, gives c0 == c1.
    const int64_t c0 = std::clamp<int64_t>(-shift, x0, x1), c1 = std::clamp<int64_t>(SW - shift, x0, x1);
    // Raw bytes can be copied only if pixels fill whole bytes and mean the same on both sides;
    // 8-bit indices therefore need equal palettes. 1- and 4-bit bitmaps go through colours.
    const bool sameLayout = format_ == source.format_ && BitsPerPixel(format_) >= 8 &&
                            masks_ == source.masks_ &&
                            (BitsPerPixel(format_) > 8 || palette_ == source.palette_);
    const bool plain = !HasMasks(masks_) && !HasMasks(source.masks_);
    const bool rgbToRgbx = plain && source.format_ == pf24bit && format_ == pf32bit;
    // a copy over the whole bitmap needs no copy of the shared pixels it replaces
    Unshare(!(x0 == 0 && y0 == 0 && x1 == W && y1 == H));
    const int n = int(x1 - x0);
    std::vector<uint32_t> buffer(static_cast<size_t>(n));
    std::vector<uint32_t> white(size_t(n), clWhite);
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t srcY = y + (int64_t(sy) - dy);
        const bool rowInside = source.image_ && srcY >= 0 && srcY < SH && c0 < c1;
        if (!rowInside) {
            WriteRow(int(y), int(x0), n, white.data());
            continue;
        }
        if (c0 > x0)
            WriteRow(int(y), int(x0), int(c0 - x0), white.data());
        if (x1 > c1)
            WriteRow(int(y), int(c1), int(x1 - c1), white.data());
        const int m = int(c1 - c0);
        const int srcX = int(c0 + shift);
        if (sameLayout) {
            // Bytes a pixel here, not bits: 1, 2, 3 or 4.
            const size_t bpp = size_t(BitsPerPixel(format_)) / 8;
            // This writes through Row without WriteRow's own Unshare, so it relies on the one made
            // before the loop.
            CopySameLayout(Row(int(y)) + size_t(c0) * bpp, source.Row(int(srcY)) + size_t(srcX) * bpp, m, bpp,
                           format_ == pf32bit && !HasMasks(masks_));
        } else if (rgbToRgbx) {
            // the usual cut: a 24-bit source into 32-bit pieces
            CopyRgbToRgbx(Row(int(y)) + size_t(c0) * 4, source.Row(int(srcY)) + size_t(srcX) * 3, m);
        } else {
            source.ReadRow(int(srcY), srcX, m, buffer.data());
            WriteRow(int(y), int(c0), m, buffer.data());
        }
    }
}

// dstStride is in bytes and may be negative for a destination stored bottom-up. Nothing is
// clipped, so the rectangle must lie inside the bitmap. The background is unused because every
// pixel is drawn opaque, whatever the alpha mask.
void TBitmap::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t) const
{
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * dstStride);
        ReadRow(y + j, x, w, out);
    }
}

}  // namespace vardolin

#include "Bitmap.h"

#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

namespace vardolin {

namespace {

// a mask's channel scaled to 0..255
struct TChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit TChannel(uint32_t m) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    uint8_t Get(uint32_t v) const
    {
        if (!max)
            return 0;
        uint32_t x = (v & mask) >> shift;
        return uint8_t((uint64_t(x) * 255 + max / 2) / max);
    }
    uint32_t Put(uint8_t c) const { return max ? ((uint32_t((uint64_t(c) * max + 127) / 255) << shift) & mask) : 0; }
};

// Nearest palette entries, remembered per thread for the palette last used. Use() the palette
// once per row, then Find() each pixel: comparing a 256-entry palette at every pixel made an 8-bit
// row cost 256 times its width.
class TNearestCache {
public:
    void Use(const TPalette& palette)
    {
        if (palette != palette_) {
            palette_ = palette;
            std::fill(entries_.begin(), entries_.end(), 0);
        }
    }
    int Find(uint32_t colour)
    {
        const TPalette& palette = palette_;
        if (palette.empty())
            return 0;
        uint32_t slot = (colour * 2654435761u) >> (32 - kBits);
        uint64_t e = entries_[slot];
        if ((e >> 32) == (uint64_t(colour) | 0x80000000u))
            return int(e & 0xFF);
        int index = NearestPaletteIndex(palette, colour);
        entries_[slot] = ((uint64_t(colour) | 0x80000000u) << 32) | uint32_t(index);
        return index;
    }

private:
    static constexpr int kBits = 14;
    TPalette palette_;
    std::vector<uint64_t> entries_ = std::vector<uint64_t>(size_t(1) << kBits, 0);
};

thread_local TNearestCache t_nearest;

// Zeroed memory for a large bitmap, in whole 2 MiB pages that the system is asked to back with
// huge pages: a 144 MB picture then costs a few dozen page faults instead of 35 000. The pages are
// mapped at their first touch, so untouched rows take no memory. nullptr for small bitmaps and
// where the system has no such pages: the caller takes the heap's memory.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define VARDOLIN_LAZY_PIXEL_MEMORY 1
#endif

// blocks of fewer bytes come from the heap, which may have written them all (calloc)
constexpr uint64_t kLargeFrom = uint64_t(4) << 20;

std::shared_ptr<uint8_t> LargePixelMemory(size_t bytes, bool sparse)
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < kLargeFrom)
        return nullptr;
    const size_t kept = (bytes + kHuge - 1) & ~(kHuge - 1);
    const size_t span = kept + kHuge;  // room to start on a 2 MiB boundary
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    const uintptr_t start = uintptr_t(p), aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (start + span > aligned + kept)
        munmap(reinterpret_cast<void*>(aligned + kept), start + span - (aligned + kept));
    auto* first = reinterpret_cast<uint8_t*>(aligned);
    // advice only: without it the memory still serves. A sparse block asks for small pages even
    // where the system gives huge ones unasked: each row touched would cost its 2 MiB otherwise
    madvise(first, kept, sparse ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    return std::shared_ptr<uint8_t>(first, [kept](uint8_t* q) { munmap(q, kept); });
#else
    (void)bytes;
    (void)sparse;
    return nullptr;
#endif
}

void FillWhite(uint8_t* p, size_t bytes, TPixelFormat pf)
{
    if (pf == pf16bit) {
        // 5-5-5 white; the top bit lies outside the colour and stays clear
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            p[i] = 0xFF;
            p[i + 1] = 0x7F;
        }
        if (bytes & 1)
            p[bytes - 1] = 0xFF;
    } else {
        // all bits set: white in the 24- and 32-bit formats and the last (white) entry of the
        // 1-, 4- and 8-bit tables
        std::memset(p, 0xFF, bytes);
    }
}


using TMasks = std::array<uint32_t, 3>;
bool HasMasks(const TMasks& m) { return (m[0] | m[1] | m[2]) != 0; }

// the colours of `count` pixels of a 1-, 4- or 8-bit row from x0; indices beyond the palette black
void ReadIndexedRow(const uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, uint32_t* out)
{
    auto fromPalette = [&](int index) -> uint32_t {
        return size_t(index) < palette.size() ? QuadColour(palette[size_t(index)]) : 0;
    };
    if (pf == pf1bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            out[i] = fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1);
        }
    } else if (pf == pf4bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            out[i] = fromPalette((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        }
    } else {
        uint32_t lut[256];
        for (int k = 0; k < 256; ++k)
            lut[k] = fromPalette(k);
        const uint8_t* p = row + x0;
        for (int i = 0; i < count; ++i)
            out[i] = lut[p[i]];
    }
}

// 16 bits a pixel from `p`: by the masks, else 5-5-5 widened by repeating the top bits
void Read16BitRow(const uint8_t* p, int count, const TMasks& masks, uint32_t* out)
{
    if (HasMasks(masks)) {
        TChannel r(masks[0]), g(masks[1]), b(masks[2]);
        for (int i = 0; i < count; ++i) {
            uint32_t v = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
            out[i] = RGB(r.Get(v), g.Get(v), b.Get(v));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t v = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[i] = RGB(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 3) | (g >> 2)), uint8_t((b << 3) | (b >> 2)));
    }
}

// 32 bits a pixel from `p`: by the masks, else blue, green, red, ignored
void Read32BitRow(const uint8_t* p, int count, const TMasks& masks, uint32_t* out)
{
    if (HasMasks(masks)) {
        TChannel r(masks[0]), g(masks[1]), b(masks[2]);
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            out[i] = RGB(r.Get(v), g.Get(v), b.Get(v));
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = RGB(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
}

// the nearest palette entries of `count` colours into a 1-, 4- or 8-bit row from x0
void WriteIndexedRow(uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, const uint32_t* in)
{
    t_nearest.Use(palette);
    if (pf == pf1bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            int bit = t_nearest.Find(in[i]) & 1;
            uint8_t m = uint8_t(0x80 >> (x & 7));
            row[x >> 3] = uint8_t(bit ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
        }
    } else if (pf == pf4bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            int v = t_nearest.Find(in[i]) & 15;
            uint8_t& b = row[x >> 1];
            b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
        }
    } else {
        uint8_t* p = row + x0;
        for (int i = 0; i < count; ++i)
            p[i] = uint8_t(t_nearest.Find(in[i]));
    }
}

// 16 bits a pixel at `p`: by the masks, else 5-5-5, the low bits dropped
void Write16BitRow(uint8_t* p, int count, const TMasks& masks, const uint32_t* in)
{
    const bool masked = HasMasks(masks);
    TChannel r(masks[0]), g(masks[1]), b(masks[2]);
    for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i];
        const uint32_t v = masked ? r.Put(RedOf(c)) | g.Put(GreenOf(c)) | b.Put(BlueOf(c))
                                  : (uint32_t(RedOf(c) >> 3) << 10) | (uint32_t(GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3);
        p[2 * i] = uint8_t(v);
        p[2 * i + 1] = uint8_t(v >> 8);
    }
}

// 32 bits a pixel at `p`: by the masks, else blue, green, red and 0xFF, so that the pixels are
// opaque RGB32 for the screen
void Write32BitRow(uint8_t* p, int count, const TMasks& masks, const uint32_t* in)
{
    if (HasMasks(masks)) {
        TChannel r(masks[0]), g(masks[1]), b(masks[2]);
        for (int i = 0; i < count; ++i) {
            uint32_t v = r.Put(RedOf(in[i])) | g.Put(GreenOf(in[i])) | b.Put(BlueOf(in[i]));
            std::memcpy(p + 4 * i, &v, 4);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t v = in[i] | 0xFF000000u;
        std::memcpy(p + 4 * i, &v, 4);
    }
}

// `count` pixels of `bpp` bytes as they are; `opaque`: the fourth byte of each set (plain 32 bits)
void CopySameLayout(uint8_t* d, const uint8_t* s, int count, size_t bpp, bool opaque)
{
    std::memcpy(d, s, size_t(count) * bpp);
    if (opaque)
        for (int i = 0; i < count; ++i)
            d[4 * i + 3] = 0xFF;
}

// `count` blue-green-red pixels as blue-green-red-0xFF
void CopyRgbToRgbx(uint8_t* d, const uint8_t* s, int count)
{
    for (int i = 0; i < count; ++i, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
    }
}

}  // namespace

TBitmap::TBitmap() : TBitmap(pf32bit) {}

TBitmap::TBitmap(TPixelFormat pf, uint64_t ceiling) : format_(pf), ceiling_(ceiling), palette_(DefaultPalette(pf)) {}

TBitmap::TBitmap(const TBitmap& other) = default;
TBitmap& TBitmap::operator=(const TBitmap& other) = default;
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
    int held = image_ ? image_->height : requestedHeight_;
    if (height == held)
        return;
    MakeAnew(image_ ? image_->width : requestedWidth_, height);
}

void TBitmap::MakeAnew(int width, int height)
{
    if (width == 0 || height == 0) {
        image_.reset();
        requestedWidth_ = width;
        requestedHeight_ = height;
        return;
    }
    auto memory = AllocatePixels(width, height, format_, true, ceiling_);
    FillWhiteIndex(memory.get(), vardolin::RowStride(width, format_) * size_t(height));
    auto image = std::make_shared<TImage>();
    image->width = width;
    image->height = height;
    image->stride = vardolin::RowStride(width, format_);
    image->memory = std::move(memory);

    TBitmap old(*this);
    image_ = std::move(image);
    requestedWidth_ = width;
    requestedHeight_ = height;
    if (!old.Empty())
        CopyRect(0, 0, std::min(old.Width(), width), std::min(old.Height(), height), old, 0, 0);
}

bool TBitmap::UntouchedRowsAreFree()
{
#ifdef VARDOLIN_LAZY_PIXEL_MEMORY
    static const bool committedWhole = [] {
        std::ifstream mode("/proc/sys/vm/overcommit_memory");
        int value = 0;
        return bool(mode >> value) && value == 2;
    }();
    rlimit space{};
    const bool spaceLimited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    return !committedWhole && !spaceLimited;
#else
    return false;
#endif
}

uint64_t TBitmap::PixelMemoryBytes(uint64_t stride, uint64_t height, const TRowSet& written)
{
    uint64_t whole = 0;
    if (__builtin_mul_overflow(stride, height, &whole))
        return UINT64_MAX;
    if (written.All() || whole < kLargeFrom || !UntouchedRowsAreFree())
        return whole;
    // the system refuses to reserve one block beyond its memory (and swap), whatever is touched
    const uint64_t physical = SysPhysicalMemory();
    if (whole > uint64_t(PTRDIFF_MAX) || (physical && whole > physical))
        return UINT64_MAX;
    const uint64_t page = SysPageSize();
    const uint64_t rows = written.Count(int64_t(std::min<uint64_t>(height, INT64_MAX)));
    const uint64_t touched = rows * stride + written.Runs().size() * 2 * page;
    return std::min(touched, whole);
}

std::shared_ptr<uint8_t> TBitmap::AllocatePixels(int width, int height, TPixelFormat pf, bool white,
                                                 uint64_t ceiling, const TRowSet& written)
{
    if (width < 0 || height < 0)
        throw EOutOfResources(SysErrorMessage(EINVAL));
    if (width == 0 || height == 0)
        return nullptr;
    const uint64_t stride = RowBytes(width, pf);
    uint64_t bytes = 0;
    // white memory is written whole
    const TRowSet rows = white ? TRowSet() : written;
    if (__builtin_mul_overflow(stride, uint64_t(height), &bytes) || bytes > uint64_t(PTRDIFF_MAX) ||
        PixelMemoryBytes(stride, uint64_t(height), rows) > ceiling)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    std::shared_ptr<uint8_t> memory = LargePixelMemory(size_t(bytes), !rows.All());
    if (!memory) {
        void* p = white ? std::malloc(size_t(bytes)) : std::calloc(1, size_t(bytes));
        if (!p)
            throw EOutOfResources(SysErrorMessage(ENOMEM));
        memory.reset(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
    }
    if (white)
        FillWhite(memory.get(), size_t(bytes), pf);
    return memory;
}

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
    // AllocatePixels sets all bits, the last entry, which is white in the default tables; a
    // palette of the bitmap's own may hold white elsewhere, or not at all (then its nearest)
    const int bpp = BitsPerPixel(format_);
    if (bpp > 8)
        return;
    const size_t last = (size_t(1) << bpp) - 1;
    if (last < palette_.size() && QuadColour(palette_[last]) == clWhite)
        return;
    const auto index = uint8_t(NearestPaletteIndex(palette_, clWhite) & last);
    uint8_t byte = index;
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
        return;
    }
    TBitmap converted(pf);
    converted.requestedWidth_ = image_->width;
    converted.requestedHeight_ = image_->height;
    converted.MakeAnew(image_->width, image_->height);
    std::vector<uint32_t> row(static_cast<size_t>(image_->width));
    for (int y = 0; y < image_->height; ++y) {
        ReadRow(y, 0, image_->width, row.data());
        converted.WriteRow(y, 0, image_->width, row.data());
    }
    converted.transparent_ = transparent_;
    converted.transparentColor_ = transparentColor_;
    *this = std::move(converted);
}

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
    size_t r = image_->bottomUp ? size_t(image_->height - 1 - y) : size_t(y);
    return image_->memory.get() + r * image_->stride;
}

const uint8_t* TBitmap::ScanLine(int y) const { return image_ ? Row(y) : nullptr; }

uint8_t* TBitmap::ScanLine(int y)
{
    if (!image_)
        return nullptr;
    Unshare();
    return Row(y);
}

void TBitmap::Unshare(bool keepPixels)
{
    if (!image_ || (image_.use_count() == 1 && image_->memory.use_count() == 1))
        return;
    auto image = std::make_shared<TImage>(*image_);
    size_t bytes = image->stride * size_t(image->height);
    auto memory = AllocatePixels(image->width, image->height, format_, false, ceiling_);
    if (keepPixels)
        std::memcpy(memory.get(), image_->memory.get(), bytes);
    else
        image->bottomUp = false;  // fresh rows, top-down
    image->memory = std::move(memory);
    image_ = std::move(image);
}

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
        const uint8_t* p = row + size_t(x0) * 3;
        for (int i = 0; i < count; ++i)
            out[i] = RGB(p[3 * i + 2], p[3 * i + 1], p[3 * i]);
        break;
    }
    case pf32bit: Read32BitRow(row + size_t(x0) * 4, count, masks_, out); break;
    }
}

void TBitmap::WriteRow(int y, int x0, int count, const uint32_t* in)
{
    if (!image_ || count <= 0)
        return;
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
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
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
    const int64_t c0 = std::clamp<int64_t>(-shift, x0, x1), c1 = std::clamp<int64_t>(SW - shift, x0, x1);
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
            const size_t bpp = size_t(BitsPerPixel(format_)) / 8;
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

void TBitmap::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t) const
{
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * dstStride);
        ReadRow(y + j, x, w, out);
    }
}

}  // namespace vardolin

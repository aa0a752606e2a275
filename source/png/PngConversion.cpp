// A PNG picture drawn from its own form: the colours of its rows, the cut's bitmap and the screen.

#include "PngImage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace vardolin {

namespace {

// the blend of one channel: s over d with alpha a, all 0..255
inline uint32_t Blend(uint32_t s, uint32_t a, uint32_t d) { return (s * a + (255 - a) * d + 255) >> 8; }

inline uint32_t BlendColour(uint32_t c, uint32_t a, uint32_t d)
{
    return RGB(uint8_t(Blend(RedOf(c), a, RedOf(d))), uint8_t(Blend(GreenOf(c), a, GreenOf(d))),
               uint8_t(Blend(BlueOf(c), a, BlueOf(d))));
}

// Runs fn(first, last) over rows 0..height-1 in up to 8 bands: the first on the caller's thread,
// the others on helpers that the budget gives; small pictures in one band.
template <class F>
void ForRowBands(int height, uint64_t pixels, TThreadBudget* budget, F fn)
{
    constexpr unsigned kMostBands = 8;
    const bool small = pixels < (uint64_t(1) << 20) || height < int(kMostBands);
    TThreadGrant helpers(budget, small ? 0 : kMostBands - 1);
    const unsigned bands = 1 + helpers.Count();
    if (bands == 1) {
        fn(0, height);
        return;
    }
    std::vector<std::thread> pool;
    std::exception_ptr error;
    std::mutex errorMutex;
    auto run = [&](unsigned t) {
        try {
            fn(int(int64_t(height) * t / bands), int(int64_t(height) * (t + 1) / bands));
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex);
            error = std::current_exception();
        }
    };
    for (unsigned t = 1; t < bands; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            run(t);  // the system gives no more threads: this one does the band
        }
    }
    run(0);
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace

TPixelFormat TPNGObject::SourcePixelFormat() const
{
    // A display of more than 8 bits shows any colour: the fixed 1-, 4- and 8-bit tables would
    // only take colours away (a 256-colour photo keeping 66 of them, a red and blue picture
    // turning black), so palette pictures and low-depth greys keep theirs there.
    if (transparency_ == ptAlpha || options_.Display.Depth > 8)
        return pf24bit;
    switch (header_.bitDepth) {
    case 1: return pf1bit;
    case 2:
    case 4: return pf4bit;
    default: return header_.colourType == 3 ? pf8bit : pf24bit;
    }
}

void TPNGObject::ColoursOfRow(int y, int x0, int n, uint32_t background, uint32_t* out) const
{
    if (!pixels_)
        return;
    const uint8_t* p = pixels_.get() + size_t(y) * stride_;
    const uint8_t* a = alpha_ ? alpha_.get() + size_t(y) * alphaStride_ : nullptr;
    const uint32_t key = key_;
    if (header_.Indexed()) {
        p += x0;
        switch (transparency_) {
        case ptNone:
            for (int i = 0; i < n; ++i)
                out[i] = colours_[p[i]];
            break;
        case ptKeyColour:
            for (int i = 0; i < n; ++i) {
                uint32_t c = colours_[p[i]];
                out[i] = c == key ? background : c;
            }
            break;
        case ptAlpha:
            if (a)
                for (int i = 0; i < n; ++i)
                    out[i] = BlendColour(colours_[p[i]], a[x0 + i], background);
            else
                for (int i = 0; i < n; ++i)
                    out[i] = BlendColour(colours_[p[i]], indexAlpha_[p[i]], background);
            break;
        }
        return;
    }
    p += size_t(x0) * 3;
    switch (transparency_) {
    case ptNone:
        for (int i = 0; i < n; ++i, p += 3)
            out[i] = RGB(p[2], p[1], p[0]);
        break;
    case ptKeyColour:
        for (int i = 0; i < n; ++i, p += 3) {
            uint32_t c = RGB(p[2], p[1], p[0]);
            out[i] = c == key ? background : c;
        }
        break;
    case ptAlpha:
        for (int i = 0; i < n; ++i, p += 3)
            out[i] = BlendColour(RGB(p[2], p[1], p[0]), a[x0 + i], background);
        break;
    }
}

void TPNGObject::StraightRow(int y, int x0, int n, uint8_t* out) const
{
    if (!pixels_)
        return;
    const uint8_t* p = pixels_.get() + size_t(y) * stride_;
    const uint8_t* a = alpha_ ? alpha_.get() + size_t(y) * alphaStride_ + x0 : nullptr;
    const bool indexed = header_.Indexed();
    for (int i = 0; i < n; ++i, out += 4) {
        uint32_t c;
        uint8_t alpha = 255;
        if (indexed) {
            const uint8_t v = p[x0 + i];
            c = colours_[v];
            if (transparency_ == ptAlpha)
                alpha = a ? a[i] : indexAlpha_[v];  // grey+alpha's plane, or the palette's tRNS
        } else {
            const uint8_t* q = p + 3 * size_t(x0 + i);
            c = RGB(q[2], q[1], q[0]);
            if (a)
                alpha = a[i];
        }
        if (transparency_ == ptKeyColour && c == key_)
            alpha = 0;
        out[0] = RedOf(c);
        out[1] = GreenOf(c);
        out[2] = BlueOf(c);
        out[3] = alpha;
    }
}

void TPNGObject::AssignTo(TBitmap& dest) const
{
    const TPixelFormat pf = SourcePixelFormat();
    const int w = Width(), h = Height();
    dest.SetPixelFormat(pf);
    if (!pixels_) {
        dest.SetWidth(w);
        dest.SetHeight(h);
        return;
    }
    // The result is what setting the width, then the height (white), and drawing over it gives,
    // made in one step. A colour picture that every pixel covers exactly is shared as it stands:
    // its blue-green-red rows are a 24-bit bitmap's, and the bitmap copies before it changes them.
    if (pf == pf24bit && transparency_ == ptNone && !header_.Indexed()) {
        dest.AdoptPixels(w, h, pf24bit, pixels_, false);
        return;
    }
    if (overWhite_) {
        dest.AdoptPixels(w, h, pf24bit, overWhite_, false);
        return;
    }
    std::shared_ptr<uint8_t> memory =
        options_.Limits.Memory->Allocate(w, h, pf, false, needed_);
    if (pf == pf24bit)
        DrawOverWhite(memory.get());
    else
        MapToFixedTable(memory.get(), pf);
    dest.AdoptPixels(w, h, pf, std::move(memory), false);
    if (pf != pf24bit)
        dest.SetPalette(DefaultPalette(pf));
    if (transparency_ == ptKeyColour)
        dest.SetTransparent(true, key_);
}

void TPNGObject::DrawOverWhite(uint8_t* memory) const
{
    const int w = Width(), h = Height();
    const size_t stride = RowStride(w, pf24bit);
    ForRowBands(h, uint64_t(w) * uint64_t(h), options_.Limits.Threads.get(), [&](int first, int last) {
        std::vector<uint32_t> row(static_cast<size_t>(w));
        for (int y = first; y < last; ++y) {
            if (!needed_.Contains(y))
                continue;  // a row no piece reads: left as it is
            ColoursOfRow(y, 0, w, clWhite, row.data());
            uint8_t* q = memory + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += 3) {
                q[0] = BlueOf(row[size_t(x)]);
                q[1] = GreenOf(row[size_t(x)]);
                q[2] = RedOf(row[size_t(x)]);
            }
        }
    });
}

void TPNGObject::MapToFixedTable(uint8_t* memory, TPixelFormat pf) const
{
    // each stored byte maps to the nearest entry of the fixed table; a key-colour pixel keeps the
    // start value, all bits set (white)
    const int w = Width(), h = Height();
    const size_t stride = RowStride(w, pf);
    const TPalette& table = DefaultPalette(pf);
    const int bits = BitsPerPixel(pf);
    uint8_t map[256];
    for (int k = 0; k < 256; ++k) {
        uint32_t c = colours_[size_t(k)];
        map[k] = (transparency_ == ptKeyColour && c == key_) ? uint8_t((1 << bits) - 1)
                                                              : uint8_t(NearestPaletteIndex(table, c));
    }
    const uint8_t* src = pixels_.get();
    for (int y = 0; y < h; ++y) {
        if (!needed_.Contains(y))
            continue;
        const uint8_t* p = src + size_t(y) * stride_;
        uint8_t* q = memory + size_t(y) * stride;
        if (bits == 8) {
            for (int x = 0; x < w; ++x)
                q[x] = map[p[x]];
        } else {
            const int perByte = 8 / bits;
            for (int x = 0; x < w; ++x)
                q[x / perByte] = uint8_t(q[x / perByte] | (map[p[x]] << (8 - bits * (x % perByte + 1))));
        }
    }
}

void TPNGObject::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t background) const
{
    if (!pixels_ || w <= 0 || h <= 0)
        return;
    // only the part of the area that lies inside the picture
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = int(std::min<int64_t>(int64_t(x) + w, Width())), y1 = int(std::min<int64_t>(int64_t(y) + h, Height()));
    for (int row = y0; row < y1 && x0 < x1; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + (row - y) * dstStride) + (x0 - x);
        ColoursOfRow(row, x0, x1 - x0, background, out);
    }
}

}  // namespace vardolin

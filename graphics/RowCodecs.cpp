/*
 * Converts one row a call between packed bitmap pixels and 32-bit colours. Masked 16- and 32-bit
 * pixels go through TChannel, which scales each channel by its mask; plain layouts use fixed
 * shifts or byte positions. Indexed reads look colours up in the palette, while indexed writes
 * search for the nearest entry through t_nearest, the one state that outlives a call. Nothing here
 * checks buffer sizes: the caller's rows must hold the pixels asked for.
 */
#include "RowCodecs.h"

#include "ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace vardolin {

namespace {

// a mask's channel scaled to 0..255
struct TChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // A zero mask leaves max at 0, which Get and Put test before dividing or shifting. Mask 0x7C00
    // gives shift 10 and max 31.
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
        // Half of max is added to round to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
        // product needs 64 bits because a wide mask's value times 255 overflows 32.
        return uint8_t((uint64_t(x) * 255 + max / 2) / max);
    }
    // The inverse of Get, rounded too: 132 with max 31 gives (4092 + 127) / 255 = 16, the value
    // Get started from.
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
            // Remembered indices belong to the old palette, so a change must forget them all.
            std::fill(entries_.begin(), entries_.end(), 0);
        }
    }
    int Find(uint32_t colour)
    {
        const TPalette& palette = palette_;
        if (palette.empty())
            return 0;
        // The multiplication spreads similar colours over the 16384 slots; colours that share a
        // slot simply replace each other.
        uint32_t slot = (colour * 2654435761u) >> (32 - kBits);
        uint64_t e = entries_[slot];
        // The upper half of an entry is the colour with bit 31 set, so a zeroed slot never
        // matches, not even for black. This relies on colours leaving that bit clear.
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
}  // namespace

void ReadIndexedRow(const uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, uint32_t* out)
{
    auto fromPalette = [&](int index) -> uint32_t {
        return size_t(index) < palette.size() ? QuadColour(palette[size_t(index)]) : 0;
    };
    if (pf == pf1bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            out[i] = fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1);
        }
    } else if (pf == pf4bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            out[i] = fromPalette((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        }
    } else {
        // Filled for all 256 byte values, whatever the palette's length, so the pixel loop needs
        // no range check.
        uint32_t lut[256];
        for (int k = 0; k < 256; ++k)
            lut[k] = fromPalette(k);
        const uint8_t* p = row + x0;
        for (int i = 0; i < count; ++i)
            out[i] = lut[p[i]];
    }
}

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
        // Repeating the top bits makes 31 reach 255 and 16 become 128 | 4 = 132.
        out[i] = RGB(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 3) | (g >> 2)), uint8_t((b << 3) | (b >> 2)));
    }
}

void ReadAlphaRow(const uint8_t* p, int count, bool wide, uint32_t alphaMask, uint8_t* out)
{
    const TChannel alpha(alphaMask);
    for (int i = 0; i < count; ++i)
        out[i] = alpha.Get(wide ? LittleEndian32(p + 4 * size_t(i)) : LittleEndian16(p + 2 * size_t(i)));
}

void Read32BitRow(const uint8_t* p, int count, const TMasks& masks, uint32_t* out)
{
    if (HasMasks(masks)) {
        TChannel r(masks[0]), g(masks[1]), b(masks[2]);
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            // Copied by memcpy since p need not be aligned for a 32-bit read.
            std::memcpy(&v, p + 4 * i, 4);
            out[i] = RGB(r.Get(v), g.Get(v), b.Get(v));
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = RGB(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
}

void WriteIndexedRow(uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, const uint32_t* in)
{
    t_nearest.Use(palette);
    if (pf == pf1bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            int bit = t_nearest.Find(in[i]) & 1;
            uint8_t m = uint8_t(0x80 >> (x & 7));
            // Only this pixel's bit changes, so a row can be written from any x0 without
            // disturbing its neighbours in the byte.
            row[x >> 3] = uint8_t(bit ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
        }
    } else if (pf == pf4bit) {
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            // Indices above 15 would lose their high bits, so the palette should hold no more than
            // 16 entries.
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

void Write16BitRow(uint8_t* p, int count, const TMasks& masks, const uint32_t* in)
{
    const bool masked = HasMasks(masks);
    TChannel r(masks[0]), g(masks[1]), b(masks[2]);
    for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i];
        const uint32_t v = masked ? r.Put(RedOf(c)) | g.Put(GreenOf(c)) | b.Put(BlueOf(c))
                                  : (uint32_t(RedOf(c) >> 3) << 10) | (uint32_t(GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3);
        // Low byte first whatever the host's byte order, matching how Read16BitRow assembles the
        // value.
        p[2 * i] = uint8_t(v);
        p[2 * i + 1] = uint8_t(v >> 8);
    }
}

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

void CopySameLayout(uint8_t* d, const uint8_t* s, int count, size_t bpp, bool opaque)
{
    std::memcpy(d, s, size_t(count) * bpp);
    // Only valid with a bpp of 4, as the loop steps four bytes a pixel.
    if (opaque)
        for (int i = 0; i < count; ++i)
            d[4 * i + 3] = 0xFF;
}

void CopyRgbToRgbx(uint8_t* d, const uint8_t* s, int count)
{
    // Four bytes are written for three read, so the rows must not overlap: in place, the first
    // 0xFF would overwrite the second pixel's blue.
    for (int i = 0; i < count; ++i, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
    }
}

}  // namespace vardolin

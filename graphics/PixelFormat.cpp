/*
 * Supplies the colour tables of the indexed pixel formats, the search for a colour's nearest
 * entry, and the row size and display format calculations. Each table is built once, at its first
 * use, and handed out by const reference, so callers share one copy that lasts until the program
 * ends. An entry's position is its pixel value, so reordering a table changes what existing
 * indexed pixels show.
 */
#include "PixelFormat.h"


namespace vardolin {

bool IsValidPixelFormat(int bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

namespace {

TPalette MakePalette(std::initializer_list<uint32_t> colours)
{
    TPalette p;
    for (uint32_t c : colours)
        p.push_back(ColourQuad(c));
    return p;
}

TPalette MakeHalftone()
{
    TPalette p = MakePalette({RGB(0, 0, 0), RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0),
                              RGB(0, 0, 128), RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
                              RGB(192, 220, 192), RGB(166, 202, 240)});
    static const uint8_t level[6] = {0, 51, 102, 153, 204, 255};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // A corner has 0 or 255 in each channel, such as (255, 0, 0). Skipping the 8
                // leaves 208 cube entries, and 10 + 208 + 28 + 10 makes exactly 256.
                bool corner = (r == 0 || r == 5) && (g == 0 || g == 5) && (b == 0 || b == 5);
                if (!corner)
                    p.push_back(ColourQuad(RGB(level[r], level[g], level[b])));
            }
    for (int k = 1; k <= 28; ++k) {
        // Adding 14, half of 29 rounded down, rounds to nearest: k = 1 gives 269 / 29 = 9, k = 28
        // gives 7154 / 29 = 246.
        auto v = uint8_t((255 * k + 14) / 29);
        p.push_back(ColourQuad(RGB(v, v, v)));
    }
    for (uint32_t c : {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),
                       RGB(0, 255, 0), RGB(255, 255, 0), RGB(0, 0, 255), RGB(255, 0, 255),
                       RGB(0, 255, 255), RGB(255, 255, 255)})
        p.push_back(ColourQuad(c));
    return p;
}

}  // namespace

const TPalette& MonochromePalette()
{
    static const TPalette p = MakePalette({RGB(0, 0, 0), RGB(255, 255, 255)});
    return p;
}

const TPalette& Standard16Palette()
{
    static const TPalette p = MakePalette(
        {RGB(0, 0, 0), RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128),
         RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 0, 0),
         RGB(0, 255, 0), RGB(255, 255, 0), RGB(0, 0, 255), RGB(255, 0, 255), RGB(0, 255, 255),
         RGB(255, 255, 255)});
    return p;
}

const TPalette& HalftonePalette()
{
    static const TPalette p = MakeHalftone();
    return p;
}

const TPalette& GreyRampPalette()
{
    static const TPalette p = [] {
        TPalette ramp(256);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        return ramp;
    }();
    return p;
}

const TPalette& DefaultPalette(TPixelFormat pf)
{
    // An empty table that outlives the call, since the function returns a reference.
    static const TPalette none;
    switch (pf) {
    case pf1bit: return MonochromePalette();
    case pf4bit: return Standard16Palette();
    case pf8bit: return HalftonePalette();
    default: return none;
    }
}

int NearestPaletteIndex(const TPalette& palette, uint32_t colour)
{
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is always
    // taken; an empty palette gives 0.
    int bestDist = 1 << 30;
    int r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = r - palette[i].rgbRed, dg = g - palette[i].rgbGreen, db = b - palette[i].rgbBlue;
        int d = dr * dr + dg * dg + db * db;
        // Strictly less, so that an earlier entry keeps its place against an equal one.
        if (d < bestDist) {
            bestDist = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

uint64_t RowBytes(int width, TPixelFormat pf)
{
    // Bits are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, 16 bytes. Widening before the multiplication keeps the product from overflowing
    // 32 bits.
    return ((uint64_t(uint32_t(width)) * uint64_t(BitsPerPixel(pf)) + 31) / 32) * 4;
}

size_t RowStride(int width, TPixelFormat pf) { return size_t(RowBytes(width, pf)); }

TPixelFormat PixelFormatForDepth(int depth)
{
    // Tested from the deepest down; depths 9 to 14 fall through to 8 bits as well.
    if (depth >= 24)
        return pf32bit;
    if (depth >= 15)
        return pf16bit;
    return pf8bit;
}

}  // namespace vardolin

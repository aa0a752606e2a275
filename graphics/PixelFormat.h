#pragma once
// Pixel formats and palettes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardolin {

// bits per pixel; 16 is 5-5-5 unless a bitmap carries masks
enum TPixelFormat : int { pf1bit = 1, pf4bit = 4, pf8bit = 8, pf16bit = 16, pf24bit = 24, pf32bit = 32 };

inline int BitsPerPixel(TPixelFormat pf) { return int(pf); }
bool IsValidPixelFormat(int bitsPerPixel);

struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
using TPalette = std::vector<TRGBQuad>;

// Colours travel between formats as 0x00RRGGBB: in memory blue, green, red, 0 (QImage's RGB32).
constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
constexpr uint8_t RedOf(uint32_t c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(uint32_t c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(uint32_t c) { return uint8_t(c); }
constexpr uint32_t clWhite = 0xFFFFFF;
inline uint32_t QuadColour(const TRGBQuad& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }
inline TRGBQuad ColourQuad(uint32_t c) { return TRGBQuad{BlueOf(c), GreenOf(c), RedOf(c), 0}; }

// black, white
const TPalette& MonochromePalette();
// the 16 standard colours: (0,0,0), (128,0,0), ... (255,255,255)
const TPalette& Standard16Palette();
// The 8-bit display's palette: the 10 first static colours (0..9), the 6 x 6 x 6 cube of the levels
// 0, 51, 102, 153, 204, 255 without its 8 corners, which the statics hold already (10..217), 28 greys
// 255 * k / 29 rounded, k = 1..28, none of them a cube or static grey (218..245), and the 10 last
// static colours (246..255), white last. No colour appears twice, so every colour has one nearest
// entry, and "all bits set" (255) is white as in the 1- and 4-bit tables.
const TPalette& HalftonePalette();
// the 256 greys, entry i being (i, i, i): an 8-bit bitmap over it holds grey samples as they are
const TPalette& GreyRampPalette();
// the table a new bitmap of that format starts with: the three above for 1, 4 and 8 bits, none above
const TPalette& DefaultPalette(TPixelFormat pf);

// the entry nearest to the colour by red-green-blue distance; the first of equals wins
int NearestPaletteIndex(const TPalette& palette, uint32_t colour);

// bytes in one pixel row, rounded up to a multiple of 4 as in a BMP file; RowBytes in 64 bits,
// which a 32-bit size_t may not hold (check with it before memory is taken)
uint64_t RowBytes(int width, TPixelFormat pf);
size_t RowStride(int width, TPixelFormat pf);

// The pixel format of a display of that depth: 24 or more is 32 bits a pixel, 15 or 16 is 16 bits,
// 8 or less is 8 bits with the halftone palette.
TPixelFormat PixelFormatForDepth(int depth);

}  // namespace vardolin

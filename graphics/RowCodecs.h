#pragma once
// The row codecs of TBitmap: `count` pixels of a row in one of its formats read into colours
// (0x00RRGGBB) or written from them, and the copies between rows of the same layout.

#include "PixelFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vardolin {

// bit masks of a 16- or 32-bit row (red, green, blue); all 0 for the plain layouts
using TMasks = std::array<uint32_t, 3>;
inline bool HasMasks(const TMasks& m) { return (m[0] | m[1] | m[2]) != 0; }

// the colours of `count` pixels of a 1-, 4- or 8-bit row from x0; indices beyond the palette black
void ReadIndexedRow(const uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, uint32_t* out);
// 16 bits a pixel from `p`: by the masks, else 5-5-5 widened by repeating the top bits
void Read16BitRow(const uint8_t* p, int count, const TMasks& masks, uint32_t* out);
// 32 bits a pixel from `p`: by the masks, else blue, green, red, ignored
void Read32BitRow(const uint8_t* p, int count, const TMasks& masks, uint32_t* out);

// the alpha of `count` pixels of 16 (`wide` false) or 32 bits from `p`, little-endian, by
// `alphaMask` (not 0), widened to 0..255
void ReadAlphaRow(const uint8_t* p, int count, bool wide, uint32_t alphaMask, uint8_t* out);

// the nearest palette entries of `count` colours into a 1-, 4- or 8-bit row from x0
void WriteIndexedRow(uint8_t* row, int x0, int count, TPixelFormat pf, const TPalette& palette, const uint32_t* in);
// 16 bits a pixel at `p`: by the masks, else 5-5-5, the low bits dropped
void Write16BitRow(uint8_t* p, int count, const TMasks& masks, const uint32_t* in);
// 32 bits a pixel at `p`: by the masks, else blue, green, red and 0xFF, so that the pixels are
// opaque RGB32 for the screen
void Write32BitRow(uint8_t* p, int count, const TMasks& masks, const uint32_t* in);

// `count` pixels of `bpp` bytes as they are; `opaque`: the fourth byte of each set (plain 32 bits)
void CopySameLayout(uint8_t* d, const uint8_t* s, int count, size_t bpp, bool opaque);
// `count` blue-green-red pixels as blue-green-red-0xFF
void CopyRgbToRgbx(uint8_t* d, const uint8_t* s, int count);

}  // namespace vardolin

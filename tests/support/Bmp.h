#pragma once
// BMP files made in code: a header of any of the known sizes (12, 40, 52, 56, 108, 124, or
// anything a test wants), a colour table, masks and the pixel bytes, all as asked, right or wrong;
// and large 24-bit files written row by row.

#include "Bytes.h"
#include "Pictures.h"

#include <string>
#include <vector>

namespace testkit::bmp {

struct TBmp {
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
    uint32_t pixelsPerMetre = 2835;  // 72 dpi, both ways
    std::vector<uint32_t> palette;   // 0x00RRGGBB; 3 bytes an entry with a 12-byte header
    uint32_t masks[3] = {0, 0, 0};   // red, green, blue: after a 40-byte header or inside a longer one
    bool masksAfterHeader = false;   // for a 40-byte header with bit fields
    // inside a header of 56 bytes or more: the alpha mask; of 60 or more: the colour space
    uint32_t alphaMask = 0, colourSpace = 0;
    Bytes pixels;  // the bytes after the colour table, as they are
};

// the info header, the masks after it and the colour table: a DIB without its pixels
Bytes InfoHeader(const TBmp& b);
// the 14-byte file header ("BM", file size, reserved, offset of the pixels) and the above, for a
// file whose pixel bytes (`pixelBytes` of them) follow
Bytes FileHeader(const TBmp& b, uint64_t pixelBytes);
// the whole file
Bytes File(const TBmp& b);

// Rows of pixel values packed as a BMP stores them (rows padded to 4 bytes), in the order given:
// values[r][x] for the r-th stored row; values of 16 bits and more little-endian.
Bytes PackRows(const std::vector<std::vector<uint32_t>>& values, int bits);

// a 24-bit bottom-up file with a 40-byte info header (no resolution), written row by row
void WriteBmp24(const std::string& path, int width, int height, const TRowFiller& rows);

}  // namespace testkit::bmp

#pragma once
// A piece as a BMP file: 14-byte file header, 40-byte info header, a colour table of 2^depth
// entries for 8 bits or fewer, bottom-up rows padded to 4 bytes, uncompressed.

#include "Bitmap.h"
#include "system/FileStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vardolin {

// The four parts of a piece's file, in the order they are written. Built before any file is
// touched, so that a piece that cannot be written at all fails while the old file is still whole.
struct TBmpFile {
    bool empty = true;  // no pixels: nothing is written
    std::array<uint8_t, 14> fileHeader{};
    std::array<uint8_t, 40> infoHeader{};
    std::vector<uint8_t> colourTable;  // 4 bytes an entry (blue, green, red, 0); none above 8 bits
    std::shared_ptr<uint8_t> rows;     // imageSize bytes, the bottom row first
    size_t imageSize = 0;
};

// The parts of the piece's file. A piece whose file would not fit the format's 32-bit sizes is
// refused with EOutOfResources ("File too large"); the rows' memory comes from `memory` (the
// allocator of the load that the piece was cut from) as a bitmap's.
TBmpFile BuildBmp(const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory = TPixelAllocator::Default());

// the bytes of the file, held to the ceiling of `memory` as a bitmap; empty for an empty piece
std::vector<uint8_t> EncodeBmp(const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory = TPixelAllocator::Default());
// Writes them: the header, the info header, the colour table and the rows, each in one
// WriteBuffer; nothing for an empty piece; "Stream write error" on a short write.
void WriteBmp(TFileStream& stream, const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory = TPixelAllocator::Default());
void WriteBmp(TFileStream& stream, const TBmpFile& file);

}  // namespace vardolin

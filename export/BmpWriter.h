#pragma once
// A piece as a BMP file: 14-byte file header, 40-byte info header, a colour table of 2^depth
// entries for 8 bits or fewer, bottom-up rows padded to 4 bytes, uncompressed.

#include "Bitmap.h"
#include "FileStream.h"

#include <cstdint>
#include <vector>

namespace vardolin {

// the bytes of the file; empty for an empty piece
std::vector<uint8_t> EncodeBmp(const TBitmap& piece);
// writes them; nothing for an empty piece; "Stream write error" on a short write
void WriteBmp(TFileStream& stream, const TBitmap& piece);

}  // namespace vardolin

#pragma once
// A piece as a PNG file (the command line's --format png): 8 bits a channel, RGBA where the
// picture has transparency and RGB where it has none, holding the picture's own colours and alpha
// (never blended over white). Pixels of the rectangle that lie outside the picture are transparent
// in RGBA pieces and white in RGB ones. Written with libpng, not interlaced, zlib's default level.

#include "Bitmap.h"
#include "StraightColours.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vardolin {

// The file's bytes for the piece cut from `rect` (source pixels); empty for a rectangle of width or
// height 0 or less, whose file stays empty as an empty BMP piece's does. Made whole in memory
// before anything is written, so that a piece that cannot be encoded touches no file. libpng's
// own failures are EInvalidGraphic "PNG error: ..." with its text.
std::vector<uint8_t> EncodePngPiece(const TStraightColours& colours, const TRect& rect);

// A picture of `width` x `height` pixels as an 8-bit RGBA PNG file (a nine-patch's), each row
// written by `row(y, rgba)` as width x 4 bytes, R, G, B, A, and deflated at zlib's `level` (0 to
// 9); what `row` throws ends the encoding and is thrown again. Empty for a width or height of 0
// or less.
std::vector<uint8_t> EncodeRgbaPng(int width, int height, int level,
                                   const std::function<void(int y, uint8_t* rgba)>& row);

}  // namespace vardolin

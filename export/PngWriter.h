#pragma once
// Pieces as PNG files (the command line's --format png, and its nine-patches): an exact crop of the picture's own
// samples (ExactSamples.h), in the picture's colour type and bit depth, with its PLTE and tRNS
// and its gAMA, cHRM, sRGB and iCCP chunks copied. Pixels of the rectangle that lie outside the
// picture hold TExactSamples::OutsidePixel. Not interlaced; each row filtered by the filter of
// the least sum of absolute values (libpng's heuristic; none for palettes and depths under 8);
// the image data deflated whole by libdeflate where the build has it, else by zlib, at
// PngPieceLevel; the chunks written by libpng.

#include "Bitmap.h"
#include "ExactSamples.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vardolin {

// the deflate level of the pieces' image data, chosen by measurement (bench CliBatch/PngPieces)
constexpr int PngPieceLevel = 6;

// What encoding the piece cut from `rect` holds at its peak, in bytes, saturated: its filtered
// rows, the compressed data's bound and the file. 0 for a rectangle of width or height 0 or less.
uint64_t PngPieceMemoryBytes(const TSampleFormat& format, const TRect& rect);

// The file's bytes for the piece cut from `rect` (source pixels); empty for a rectangle of width or
// height 0 or less, whose file stays empty as an empty BMP piece's does. Made whole in memory
// before anything is written, so that a piece that cannot be encoded touches no file. libpng's
// own failures are EInvalidGraphic "PNG error: ..." with its text; a piece whose
// PngPieceMemoryBytes `memory` does not admit is EOutOfResources "Cannot allocate memory".
std::vector<uint8_t> EncodePngPiece(const TExactSamples& samples, const TRect& rect, const TPixelAllocator& memory);

class TThreadBudget;

// One zlib stream of data[0, size) at `level` (zlib's levels, 1 to 9), deflated by zlib in
// segments of `segmentBytes` (the last one shorter) at once on the caller's thread and on those
// taken from `threads` (none without one): each a raw deflate stream whose window is primed with
// the 32 KiB before it, ended by a sync flush (the last by the final block), put together after
// the zlib header and followed by the Adler-32 of the whole. The same bytes however many threads
// there are.
std::vector<uint8_t> DeflateInSegments(const uint8_t* data, size_t size, int level, size_t segmentBytes,
                                       TThreadBudget* threads);

// A picture of `width` x `height` pixels as an 8-bit RGBA PNG file (a nine-patch's), each row
// written by `row(y, rgba)` as width x 4 bytes, R, G, B, A, in order on the caller's thread;
// what it throws ends the encoding and is thrown again. Empty for a width or height of 0 or
// less. Filtered as the pieces, deflated at `level` (zlib's levels, 1 to 9): whole where the
// filtered rows are small, else by DeflateInSegments with helpers from `threads`.
std::vector<uint8_t> EncodeRgbaPng(int width, int height, int level, TThreadBudget* threads,
                                   const std::function<void(int y, uint8_t* rgba)>& row);

}  // namespace vardolin

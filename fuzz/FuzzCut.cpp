// libFuzzer target of the cut and the piece files: any eight numbers over any small source bitmap
// of any format (the input's layout: CutInput.h), the middle piece included. Each piece is encoded
// as its BMP file, and once the cut is through, as the command line's PNG piece of the same
// rectangle. Errors derived from vardolin::Exception are outcomes; anything else is a finding.

#include "BmpWriter.h"
#include "Cut.h"
#include "CutInput.h"
#include "system/Errors.h"
#include "PngWriter.h"
#include "ExactSamples.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// pieces of up to 1 MiB each (a 512 x 512 32-bit piece, 8 million pixels at 1 bit): enough for
// every path of the cut and of the refusals, small enough to keep hundreds of runs a second
constexpr uint64_t kCeiling = uint64_t(1) << 20;

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        fuzzinput::TCutInput cut;
        if (!fuzzinput::DecodeCutInput(data, size, cut))
            return 0;
        vardolin::TLoadOptions options;
        options.Cut.PieceFormat = cut.pieceFormat;
        options.Limits.Memory = std::make_shared<vardolin::TPixelAllocator>(kCeiling);
        cut.params.Center = true;
        vardolin::CutPieces(cut.picture, cut.params, options,
                            [](vardolin::TPieceKind, const vardolin::TBitmap& piece) {
                                try {
                                    const std::vector<uint8_t> file = vardolin::EncodeBmp(piece);
                                    if (!piece.Empty() && file.size() < 54)
                                        std::abort();  // a piece with pixels must have a whole file
                                } catch (const vardolin::Exception&) {
                                }
                            });
        // every rectangle passed the cut's size checks, so each PNG piece is small as well (a PNG
        // picture, not loaded with its samples, is refused here)
        const vardolin::TExactSamples samples(cut.picture);
        for (const vardolin::TPieceRect& r : vardolin::CutRects(cut.params, cut.picture.Width(), cut.picture.Height())) {
            const std::vector<uint8_t> file = vardolin::EncodePngPiece(samples, r.rect, *options.Limits.Memory);
            if (r.rect.Width() > 0 && r.rect.Height() > 0 && file.size() < 8)
                std::abort();  // a piece with pixels must have a whole file
        }
    } catch (const vardolin::Exception&) {
        // a size that cannot be held: an outcome
    }
    return 0;
}

// libFuzzer target of the cut and the piece files: any eight numbers over any small source bitmap
// of any format. Input: eight 32-bit little-endian values (TopSize, BottomSize, LeftSize,
// RightSize, TopLen, BottomLen, LeftLen, RightLen), the source's width and height (one byte each),
// its format and the pieces' format (one byte each, an index into the six formats), then pixel
// colours for the source's rows as far as the input goes. Each piece is encoded as its BMP file.
// Errors derived from vardolin::Exception are outcomes; anything else is a finding.

#include "Bitmap.h"
#include "BmpWriter.h"
#include "Cut.h"
#include "Errors.h"
#include "Picture.h"
#include "PixelFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// pieces of up to 16 MiB each: large enough for every path of the cut, small enough to stay fast
constexpr uint64_t kCeiling = uint64_t(16) << 20;
constexpr vardolin::TPixelFormat kFormats[] = {vardolin::pf1bit,  vardolin::pf4bit,  vardolin::pf8bit,
                                               vardolin::pf16bit, vardolin::pf24bit, vardolin::pf32bit};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vardolin::SetBitmapMemoryCeiling(kCeiling);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 36)
        return 0;
    vardolin::TSliceParams p;
    int* fields[] = {&p.TopSize, &p.BottomSize, &p.LeftSize, &p.RightSize,
                     &p.TopLen,  &p.BottomLen,  &p.LeftLen,  &p.RightLen};
    for (int i = 0; i < 8; ++i)
        *fields[i] = int(Le32(data + 4 * i));
    const int width = data[32], height = data[33];
    const vardolin::TPixelFormat sourceFormat = kFormats[data[34] % 6], pieceFormat = kFormats[data[35] % 6];
    data += 36;
    size -= 36;

    try {
        auto source = std::make_unique<vardolin::TBitmap>(sourceFormat);
        source->SetWidth(width);
        source->SetHeight(height);
        std::vector<uint32_t> row(static_cast<size_t>(width));
        for (int y = 0; y < height && size >= 3; ++y) {
            for (int x = 0; x < width; ++x) {
                row[size_t(x)] = size >= 3 ? vardolin::RGB(data[0], data[1], data[2]) : 0;
                if (size >= 3)
                    data += 3, size -= 3;
            }
            source->WriteRow(y, 0, width, row.data());
        }
        vardolin::TPicture picture;
        picture.SetGraphic(std::move(source));
        vardolin::CutPieces(picture, p, pieceFormat, [](vardolin::TPieceKind, const vardolin::TBitmap& piece) {
            try {
                const std::vector<uint8_t> file = vardolin::EncodeBmp(piece);
                if (!piece.Empty() && file.size() < 54)
                    std::abort();  // a piece with pixels must have a whole file
            } catch (const vardolin::Exception&) {
            }
        });
    } catch (const vardolin::Exception&) {
        // a size that cannot be held: an outcome
    }
    return 0;
}

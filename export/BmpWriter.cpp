#include "BmpWriter.h"

#include "ByteOrder.h"
#include "system/Errors.h"

#include <cerrno>
#include <cstring>

namespace vardolin {

namespace {

// bytes of a row that hold pixels; the rest of the stride is filling
size_t UsedRowBytes(int width, int bitsPerPixel) { return (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8; }

// the file header and the 40-byte info header of a bottom-up BI_RGB file of `n` table entries
void WriteHeaders(TBmpFile& file, int width, int height, int depth, uint32_t n, uint64_t offBits,
                  uint64_t imageSize)
{
    uint8_t* h = file.fileHeader.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLittleEndian32(h + 2, uint32_t(offBits + imageSize));
    PutLittleEndian16(h + 6, 0);
    PutLittleEndian16(h + 8, 0);
    PutLittleEndian32(h + 10, uint32_t(offBits));

    uint8_t* i = file.infoHeader.data();
    PutLittleEndian32(i + 0, 40);
    PutLittleEndian32(i + 4, uint32_t(width));
    PutLittleEndian32(i + 8, uint32_t(height));  // positive: bottom-up
    PutLittleEndian16(i + 12, 1);
    PutLittleEndian16(i + 14, uint32_t(depth));
    PutLittleEndian32(i + 16, 0);  // BI_RGB
    PutLittleEndian32(i + 20, uint32_t(imageSize));
    PutLittleEndian32(i + 24, 0);
    PutLittleEndian32(i + 28, 0);
    PutLittleEndian32(i + 32, n);
    PutLittleEndian32(i + 36, 0);
}

}  // namespace

TBmpFile BuildBmp(const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory)
{
    TBmpFile file;
    if (piece.Empty())
        return file;
    file.empty = false;

    const int width = piece.Width(), height = piece.Height();
    const TPixelFormat pf = piece.PixelFormat();
    const int depth = BitsPerPixel(pf);
    const uint32_t n = depth <= 8 ? (uint32_t(1) << depth) : 0;
    const uint64_t stride = RowBytes(width, pf);
    const uint64_t offBits = 54 + 4 * uint64_t(n);
    uint64_t imageSize = 0;
    // bfSize and biSizeImage are 32-bit fields
    if (__builtin_mul_overflow(stride, uint64_t(height), &imageSize) || imageSize > UINT32_MAX - offBits)
        throw EOutOfResources(SysErrorMessage(EFBIG));

    WriteHeaders(file, width, height, depth, n, offBits, imageSize);
    // 2^depth entries of the piece's palette; entries it lacks are black
    file.colourTable.assign(size_t(n) * 4, 0);
    const TPalette& palette = piece.Palette();
    for (size_t k = 0; k < n && k < palette.size(); ++k) {
        file.colourTable[4 * k] = palette[k].rgbBlue;
        file.colourTable[4 * k + 1] = palette[k].rgbGreen;
        file.colourTable[4 * k + 2] = palette[k].rgbRed;
    }

    // BI_RGB knows only 5-5-5 and blue-green-red-x: a piece with bit masks is converted first
    const auto& masks = piece.Masks();
    const TBitmap* rowsOf = &piece;
    TBitmap plain(pf, memory);
    if (masks[0] | masks[1] | masks[2]) {
        plain.SetWidth(width);
        plain.SetHeight(height);
        plain.CopyRect(0, 0, width, height, piece, 0, 0);
        rowsOf = &plain;
    }

    // the piece's rows are already laid out as a BMP's, only their order differs
    file.imageSize = size_t(imageSize);
    file.rows = memory->Allocate(width, height, pf, false);
    const size_t used = UsedRowBytes(width, depth);
    for (int y = 0; y < height; ++y) {
        uint8_t* out = file.rows.get() + size_t(height - 1 - y) * size_t(stride);
        std::memcpy(out, rowsOf->ScanLine(y), used);  // the filling stays 0
    }
    return file;
}

std::vector<uint8_t> EncodeBmp(const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory)
{
    const TBmpFile file = BuildBmp(piece, memory);
    std::vector<uint8_t> bytes;
    if (file.empty)
        return bytes;
    const size_t total = 54 + file.colourTable.size() + file.imageSize;
    // a second copy of the rows: held to the same ceiling as a bitmap
    if (!memory->Admits(total))
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    bytes.reserve(total);
    bytes.insert(bytes.end(), file.fileHeader.begin(), file.fileHeader.end());
    bytes.insert(bytes.end(), file.infoHeader.begin(), file.infoHeader.end());
    bytes.insert(bytes.end(), file.colourTable.begin(), file.colourTable.end());
    bytes.insert(bytes.end(), file.rows.get(), file.rows.get() + file.imageSize);
    return bytes;
}

void WriteBmp(TFileStream& stream, const TBmpFile& file)
{
    if (file.empty)
        return;
    stream.WriteBuffer(file.fileHeader.data(), file.fileHeader.size());
    stream.WriteBuffer(file.infoHeader.data(), file.infoHeader.size());
    if (!file.colourTable.empty())
        stream.WriteBuffer(file.colourTable.data(), file.colourTable.size());
    stream.WriteBuffer(file.rows.get(), file.imageSize);
}

void WriteBmp(TFileStream& stream, const TBitmap& piece, const std::shared_ptr<const TPixelAllocator>& memory)
{
    WriteBmp(stream, BuildBmp(piece, memory));
}

}  // namespace vardolin

/*
 * Builds BMP files for the tests, in memory or on disk. InfoHeader lays out the header, masks and
 * palette, FileHeader puts the 14-byte file header before them, and File adds the pixel bytes,
 * which PackRows can make. WriteBmp24 shares FileHeader but writes its rows one at a time, so it
 * never holds the whole picture.
 */
#include "Bmp.h"

#include "Files.h"

#include <cstdio>
#include <stdexcept>

namespace testkit::bmp {

Bytes InfoHeader(const TBmp& b)
{
    Bytes h;
    Put32(h, b.headerSize);
    if (b.headerSize == 12) {
        Put16(h, uint32_t(b.width));
        Put16(h, uint32_t(b.height));
        Put16(h, b.planes);
        Put16(h, b.bits);
    } else {
        Put32(h, uint32_t(b.width));
        Put32(h, uint32_t(b.height));
        Put16(h, b.planes);
        Put16(h, b.bits);
        Put32(h, b.compression);
        Put32(h, b.sizeImage);
        Put32(h, b.pixelsPerMetre);
        Put32(h, b.pixelsPerMetre);
        Put32(h, b.clrUsed);
        Put32(h, 0);
        // The fields so far take 40 bytes, and each further one goes in only if headerSize has
        // room: 52 takes the three masks, 56 the alpha mask too.
        for (uint32_t v : {b.masks[0], b.masks[1], b.masks[2], b.alphaMask, b.colourSpace})
            if (h.size() + 4 <= b.headerSize)
                Put32(h, v);
        h.resize(b.headerSize, 0);
    }
    if (b.masksAfterHeader)
        for (uint32_t m : b.masks)
            Put32(h, m);
    // Blue goes first: 0x112233 becomes 33 22 11, then a zero byte except under the 12-byte
    // header.
    for (uint32_t c : b.palette) {
        h.push_back(uint8_t(c));
        h.push_back(uint8_t(c >> 8));
        h.push_back(uint8_t(c >> 16));
        if (b.headerSize != 12)
            h.push_back(0);
    }
    return h;
}

Bytes FileHeader(const TBmp& b, uint64_t pixelBytes)
{
    const Bytes info = InfoHeader(b);
    Bytes f = {'B', 'M'};
    Put32(f, uint32_t(14 + info.size() + pixelBytes));
    Put32(f, 0);
    Put32(f, uint32_t(14 + info.size()));
    Append(f, info);
    return f;
}

Bytes File(const TBmp& b)
{
    Bytes f = FileHeader(b, b.pixels.size());
    Append(f, b.pixels);
    return f;
}

// Rows keep the order given. Below 8 bits the first value takes the high bits; bits must divide 8,
// and each value must fit, as nothing masks it. At 4 bits the row 1, 2, 3 gives 12 30 00 00.
Bytes PackRows(const std::vector<std::vector<uint32_t>>& values, int bits)
{
    Bytes out;
    for (const auto& row : values) {
        Bytes r;
        uint32_t acc = 0;
        int filled = 0;
        for (uint32_t v : row) {
            if (bits < 8) {
                acc = (acc << bits) | v;
                filled += bits;
                if (filled == 8) {
                    r.push_back(uint8_t(acc));
                    acc = 0;
                    filled = 0;
                }
            } else {
                for (int k = 0; k < bits / 8; ++k)
                    r.push_back(uint8_t(v >> (8 * k)));
            }
        }
        if (filled)
            r.push_back(uint8_t(acc << (8 - filled)));
        while (r.size() % 4)
            r.push_back(0);
        Append(out, r);
    }
    return out;
}

void WriteBmp24(const std::string& path, int width, int height, const TRowFiller& rows)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15, so 16.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const uint64_t imageSize = uint64_t(stride) * uint64_t(height);
    TBmp b;
    b.width = width;
    b.height = height;
    b.sizeImage = uint32_t(imageSize);
    b.pixelsPerMetre = 0;
    const Bytes header = FileHeader(b, imageSize);

    FILE* file = OpenFile(path, "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    Bytes rgb(size_t(width) * 3), row(stride, 0);
    for (int y = height - 1; y >= 0 && written; --y) {  // bottom-up
        rows(y, rgb.data());
        for (int x = 0; x < width; ++x) {
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
        written = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    // fclose stands first so that the file is closed even after a failed write; its result also
    // reveals a failed flush.
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace testkit::bmp

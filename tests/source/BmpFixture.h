#pragma once
// BMP files made in code for the reader's tests: a header of any of the known sizes, a colour
// table, masks and the pixel bytes, all as the test asks, right or wrong.

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct TBmp {
    uint32_t headerSize = 40;  // 12, 40, 52, 56, 108, 124, or anything a test wants
    int32_t width = 0, height = 0;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB; 3 bytes an entry with a 12-byte header
    uint32_t masks[3] = {0, 0, 0};  // written after a 40-byte header or inside a longer one
    bool masksAfterHeader = false;  // for a 40-byte header with bit fields
    std::vector<uint8_t> pixels;    // the bytes after the colour table, as they are
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

inline std::vector<uint8_t> InfoHeader(const TBmp& b)
{
    std::vector<uint8_t> h;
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
        Put32(h, 2835);  // 72 dpi
        Put32(h, 2835);
        Put32(h, b.clrUsed);
        Put32(h, 0);
        for (int i = 0; i < 3 && h.size() + 4 <= b.headerSize; ++i)
            Put32(h, b.masks[i]);
        h.resize(b.headerSize, 0);
    }
    if (b.masksAfterHeader)
        for (uint32_t m : b.masks)
            Put32(h, m);
    for (uint32_t c : b.palette) {
        h.push_back(uint8_t(c));
        h.push_back(uint8_t(c >> 8));
        h.push_back(uint8_t(c >> 16));
        if (b.headerSize != 12)
            h.push_back(0);
    }
    return h;
}

// the whole file: "BM", file size, reserved, offset of the pixels; then the rest
inline std::vector<uint8_t> File(const TBmp& b)
{
    std::vector<uint8_t> info = InfoHeader(b);
    std::vector<uint8_t> f = {'B', 'M'};
    Put32(f, uint32_t(14 + info.size() + b.pixels.size()));
    Put32(f, 0);
    Put32(f, uint32_t(14 + info.size()));
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), b.pixels.begin(), b.pixels.end());
    return f;
}

// Rows of pixel values packed as a BMP stores them (rows padded to 4 bytes), in the order given:
// values[r][x] for the r-th stored row.
inline std::vector<uint8_t> PackRows(const std::vector<std::vector<uint32_t>>& values, int bits)
{
    std::vector<uint8_t> out;
    for (const auto& row : values) {
        std::vector<uint8_t> r;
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
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

}  // namespace fixture

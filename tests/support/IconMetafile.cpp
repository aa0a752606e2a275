/*
 * Builds icons, WMF and EMF pieces field by field with the little-endian Put16 and Put32. An icon
 * image becomes a DIB through the BMP helpers, and File places such images behind a directory
 * whose offsets it works out from the data sizes. The metafile functions return separate pieces
 * for the caller to join, and sizes passed in are written unchecked, so a test can make them
 * disagree with the data.
 */
#include "IconMetafile.h"

#include "Bmp.h"

namespace testkit::ico {

Bytes TImage::Bytes() const
{
    bmp::TBmp b;
    b.width = width;
    // One DIB header covers both the XOR and the AND rows, hence twice the height. It stays
    // doubled with cutMask, so the header then promises rows that the data lacks.
    b.height = 2 * height;
    b.bits = uint16_t(bits);
    b.palette = palette;
    testkit::Bytes dib = bmp::InfoHeader(b);
    auto bottomUp = [](const std::vector<std::vector<uint32_t>>& rows) {
        return std::vector<std::vector<uint32_t>>(rows.rbegin(), rows.rend());
    };
    Append(dib, bmp::PackRows(bottomUp(xor_), bits));
    if (!cutMask)
        Append(dib, bmp::PackRows(bottomUp(mask), 1));
    return dib;
}

Bytes File(const std::vector<TEntry>& entries, uint16_t type)
{
    Bytes f;
    Put16(f, 0);
    Put16(f, type);
    Put16(f, uint32_t(entries.size()));
    // The data begins after 6 bytes of directory and 16 an entry. With two entries the first image
    // lies at 38; if it has 100 bytes, the second lies at 138.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const TEntry& e : entries) {
        // The cast turns 256 into 0, which is how the directory stores that size.
        f.push_back(uint8_t(e.width));
        f.push_back(uint8_t(e.height));
        f.push_back(0);  // colours
        f.push_back(0);  // reserved
        Put16(f, 1);     // planes
        Put16(f, uint32_t(e.bits));
        Put32(f, uint32_t(e.data.size()));
        Put32(f, offset);
        offset += uint32_t(e.data.size());
    }
    for (const TEntry& e : entries)
        Append(f, e.data);
    return f;
}

}  // namespace testkit::ico

namespace testkit::wmf {

Bytes Header(uint16_t type, uint16_t version, uint32_t words)
{
    Bytes h;
    Put16(h, type);
    Put16(h, 9);  // the header's size in words
    Put16(h, version);
    Put32(h, words);
    Put16(h, 0);  // objects
    Put32(h, 5);  // the largest record
    Put16(h, 0);
    return h;
}

Bytes Record(uint16_t function, const std::vector<int16_t>& params)
{
    Bytes r;
    // Three words come before the parameters: two for this size and one for the function. Two
    // parameters give 5.
    Put32(r, uint32_t(3 + params.size()));
    Put16(r, function);
    for (int16_t p : params)
        Put16(r, uint16_t(p));
    return r;
}

Bytes Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch, int checksumError)
{
    Bytes h;
    Put32(h, 0x9AC6CDD7);
    Put16(h, 0);  // handle
    for (int16_t v : {left, top, right, bottom})
        Put16(h, uint16_t(v));
    Put16(h, inch);
    Put32(h, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten 16-bit words written so far, so it has to come last; a
    // nonzero checksumError spoils it.
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(h[i] | (h[i + 1] << 8));
    Put16(h, uint16_t(sum ^ checksumError));
    return h;
}

}  // namespace testkit::wmf

namespace testkit::emf {

Bytes Header(const THeader& h)
{
    Bytes e;
    Put32(e, 1);  // EMR_HEADER
    // Only written down: the bytes made here stay 88 whatever size is claimed.
    Put32(e, h.size);
    for (int32_t v : h.bounds)
        Put32(e, uint32_t(v));
    for (int32_t v : h.frame)
        Put32(e, uint32_t(v));
    Put32(e, h.signature);
    Put32(e, 0x10000);  // version
    Put32(e, h.bytes);
    Put32(e, h.records);
    Put16(e, h.handles);
    Put16(e, 0);
    for (int i = 0; i < 3; ++i)  // description (count, offset), palette entries
        Put32(e, 0);
    for (uint32_t v : {h.device[0], h.device[1], h.millimetres[0], h.millimetres[1]})
        Put32(e, v);
    return e;
}

Bytes Eof()
{
    Bytes r;
    // Five values of 4 bytes make the 20 that THeader::bytes adds to its 88 by default.
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})  // type, size, palette entries, their offset, size again
        Put32(r, v);
    return r;
}

}  // namespace testkit::emf

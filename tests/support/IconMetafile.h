#pragma once
// Icons and metafiles made in code: icon directories over bitmap or PNG images, an icon's bitmap
// image with its mask; WMF records, the placeable header, the EMF header and its end record.

#include "Bytes.h"

#include <cstdint>
#include <vector>

namespace testkit::ico {

// An icon's bitmap image: a DIB without file header, its height doubled, the XOR rows and the AND
// rows, both bottom-up. `xor_` and `mask` are given top row first.
struct TImage {
    int width = 0, height = 0, bits = 8;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::vector<uint32_t>> xor_, mask;
    bool cutMask = false;  // the data ends where the mask would begin

    testkit::Bytes Bytes() const;
};

// one directory entry and its data (a bitmap image or a whole PNG file); `bits` is the entry's
// bit count, the width and height its bytes (0 for 256)
struct TEntry {
    int width, height, bits;
    testkit::Bytes data;
};

// ICONDIR (type 1 icon, 2 cursor), its entries, then their data in the same order
Bytes File(const std::vector<TEntry>& entries, uint16_t type = 1);

}  // namespace testkit::ico

namespace testkit::wmf {

// the 18-byte METAHEADER: type 1 memory or 2 disk, version, the file's size in words
Bytes Header(uint16_t type = 1, uint16_t version = 0x0300, uint32_t words = 12);
// a record: its size in words, the function, the parameters
Bytes Record(uint16_t function, const std::vector<int16_t>& params);
// the 22-byte placeable header: the box in metafile units, the units an inch, its checksum (XORed
// with `checksumError`)
Bytes Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch, int checksumError = 0);

}  // namespace testkit::wmf

namespace testkit::emf {

// EMR_HEADER, 88 bytes; every field as given
struct THeader {
    int32_t bounds[4] = {0, 0, 100, 100};  // device units
    int32_t frame[4] = {0, 0, 0, 0};       // hundredths of a millimetre
    uint32_t signature = 0x464D4520;       // " EMF"
    uint32_t size = 88;                    // the record's size
    uint32_t bytes = 88 + 20;              // the file's size
    uint32_t records = 2;
    uint16_t handles = 0;
    uint32_t device[2] = {0, 0};       // pixels
    uint32_t millimetres[2] = {0, 0};
};
Bytes Header(const THeader& h);
// EMR_EOF, 20 bytes
Bytes Eof();

}  // namespace testkit::emf

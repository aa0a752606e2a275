// The chunk CRC (isa-l's where the build has it) equals zlib's crc32, whole and continued across
// any split, at every length around the vector widths and alignments.
#include "PngChunkReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

using namespace vardolin;

namespace {

TEST(PngCrc, EqualsZlibWholeAndContinued)
{
    std::mt19937 r(25);
    std::vector<uint8_t> bytes(70000);
    for (uint8_t& b : bytes)
        b = uint8_t(r());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {size_t(1023), size_t(4096), size_t(4097), size_t(65535), size_t(70000)})
        lengths.push_back(n);
    for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(13)}) {
        for (size_t n : lengths) {
            if (offset + n > bytes.size())
                continue;
            const uint8_t* p = bytes.data() + offset;
            const uint32_t zlib = uint32_t(crc32(0, p, uInt(n)));
            ASSERT_EQ(PngCrc(0, p, n), zlib) << "offset " << offset << ", " << n << " bytes";
            // continued from any split, and from zlib's own partial CRC
            const size_t split = n == 0 ? 0 : r() % (n + 1);
            ASSERT_EQ(PngCrc(PngCrc(0, p, split), p + split, n - split), zlib) << n << " split at " << split;
            ASSERT_EQ(PngCrc(uint32_t(crc32(0, p, uInt(split))), p + split, n - split), zlib);
        }
    }
    // a chunk's type alone: IEND's CRC as every PNG file holds it
    EXPECT_EQ(PngCrc(0, reinterpret_cast<const uint8_t*>("IEND"), 4), 0xAE426082u);
}

}  // namespace

// The vector forms of the row filters against the byte-at-a-time reference, for every filter type
// and pixel size, on random rows and on the rows where Paeth's ties and wrap-arounds lie.
#include "PngUnfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vardolin;

namespace {

TEST(PngUnfilter, VectorFormsEqualTheReference)
{
    std::mt19937 r(3);
    for (int bpp : {1, 2, 3, 4, 6, 8}) {
        for (int type = 0; type <= 4; ++type) {
            for (size_t pixels : {size_t(1), size_t(2), size_t(5), size_t(17), size_t(333)}) {
                const size_t n = pixels * size_t(bpp);
                for (int round = 0; round < 20; ++round) {
                    std::vector<uint8_t> in(n), prior(n);
                    // random bytes, or only a few values so that predictors tie often
                    const int spread = round % 3 == 0 ? 256 : round % 3 == 1 ? 3 : 2;
                    for (size_t i = 0; i < n; ++i) {
                        in[i] = uint8_t(round % 3 == 2 ? 255 * (r() % spread) : r() % spread);
                        prior[i] = uint8_t(round % 3 == 2 ? 255 * (r() % spread) : r() % spread);
                    }
                    std::vector<uint8_t> fast(n, 0xCD), slow(n, 0xCD);
                    PngUnfilterRow(type, in.data(), fast.data(), prior.data(), n, bpp);
                    PngUnfilterRowScalar(type, in.data(), slow.data(), prior.data(), n, bpp);
                    ASSERT_EQ(fast, slow) << "filter " << type << ", " << bpp << " bytes a pixel, " << pixels << " pixels";
                }
            }
        }
    }
}

TEST(PngUnfilter, PaethPrefersLeftThenAboveThenUpperLeft)
{
    // second pixel: a = 1, b = 3, c = 2, so p = 2 and the upper left is nearest (pc = 0)
    for (int bpp : {3, 4, 6, 8}) {
        std::vector<uint8_t> prior(size_t(2 * bpp)), in(size_t(2 * bpp), 0), out(size_t(2 * bpp));
        for (int k = 0; k < bpp; ++k) {
            prior[size_t(k)] = 2;           // c
            prior[size_t(bpp + k)] = 3;     // b
            in[size_t(k)] = uint8_t(1 - 2); // the first pixel: predictor b = 2, unfiltered 1
        }
        PngUnfilterRow(4, in.data(), out.data(), prior.data(), out.size(), bpp);
        for (int k = 0; k < bpp; ++k) {
            EXPECT_EQ(out[size_t(k)], 1);
            EXPECT_EQ(out[size_t(bpp + k)], 2) << "c wins";
        }
    }
}

}  // namespace

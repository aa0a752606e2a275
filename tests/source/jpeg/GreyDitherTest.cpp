// TGreyDither against libjpeg's one-pass quantizer: the same file decoded by libjpeg to plain grey
// samples, which the quantizer turns into indices, and decoded by libjpeg with its own quantizer
// (236 colours, Floyd-Steinberg) must give the same indices, for both kernels and every width
// parity, and also with rows that only carry the errors on.

#include "Jpeg.h"
#include "JpegReference.h"

#include "GreyDither.h"

#include <gtest/gtest.h>

#include <random>

using testkit::Bytes;
using testkit::jpeg::TSamples;
using vardolin::TGreyDither;

namespace {

// samples of white noise with flat runs at 0 and 255 (where the clamp acts), and the steps of a
// ramp, at quality 100: libjpeg's decoding adds its own ringing, reaching both ends too
TSamples RandomSamples(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    TSamples s{width, height, 1, Bytes(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t r = random();
            uint8_t v = uint8_t(r >> 8);
            if ((r & 15) == 0)
                v = (r & 16) ? 255 : 0;
            else if ((r & 15) == 1)
                v = uint8_t((x + y) & 255);
            s.At(x, y)[0] = v;
        }
    return s;
}

struct TDitherCase {
    const char* name;
    friend void PrintTo(const TDitherCase& c, std::ostream* os) { *os << c.name; }
    int width, height;
};

class GreyDitherMatches : public testing::TestWithParam<std::tuple<TDitherCase, TGreyDither::TKernel>> {};

TEST_P(GreyDitherMatches, LibjpegsOnePassQuantizer)
{
    const auto& [c, kernel] = GetParam();
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth waves" : "noise");
        const TSamples samples = smooth ? testkit::jpeg::NoisySamples(c.width, c.height, 1, 7)
                                        : RandomSamples(c.width, c.height, uint32_t(c.width * 131 + c.height));
        testkit::jpeg::TEncodeOptions options;
        options.inputSpace = JCS_GRAYSCALE;
        options.quality = 100;
        const Bytes file = testkit::jpeg::Encode(samples, options);
        const jpegtest::TReference plain = jpegtest::DecodeReference(file, JCS_GRAYSCALE);
        const jpegtest::TReference quantized = jpegtest::DecodeReference(file, JCS_GRAYSCALE, {236, false});
        ASSERT_EQ(plain.error, 0);
        ASSERT_EQ(quantized.error, 0);
        ASSERT_EQ(quantized.colourMap.size(), size_t(TGreyDither::Levels));
        for (int j = 0; j < TGreyDither::Levels; ++j)
            ASSERT_EQ(quantized.colourMap[size_t(j)] & 0xFF, TGreyDither::Level(j)) << "level " << j;

        // in place, and into rows of their own whose ends are watched
        TGreyDither inPlace(c.width, kernel), apart(c.width, kernel);
        TSamples rows = plain.pixels;
        int differ = 0;
        for (int y = 0; y < c.height; ++y) {
            uint8_t* row = rows.At(0, y);
            Bytes out(size_t(c.width) + 2, 0xA5);
            apart.Row(row, out.data() + 1);
            inPlace.Row(row, row);
            ASSERT_EQ(out.front(), 0xA5);
            ASSERT_EQ(out.back(), 0xA5) << "row " << y << " written past its end";
            for (int x = 0; x < c.width; ++x) {
                const uint8_t want = quantized.pixels.At(x, y)[0];
                differ += (row[x] != want) + (out[size_t(x) + 1] != want);
            }
        }
        EXPECT_EQ(differ, 0);
    }
}

// Rows that only carry the errors on leave the rows after them as a full run gives them: the
// command line decodes rows it does not keep.
TEST_P(GreyDitherMatches, RowsWithoutIndicesCarryTheErrorsOn)
{
    const auto& [c, kernel] = GetParam();
    const TSamples samples = RandomSamples(c.width, c.height, 99);
    TGreyDither full(c.width, kernel), some(c.width, kernel);
    int differ = 0;
    for (int y = 0; y < c.height; ++y) {
        Bytes a(size_t(c.width)), b(size_t(c.width));
        full.Row(samples.At(0, y), a.data());
        const bool kept = y % 3 == 2;
        some.Row(samples.At(0, y), kept ? b.data() : nullptr);
        if (kept)
            differ += a != b;
    }
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GreyDitherMatches,
    testing::Combine(testing::Values(TDitherCase{"onePixel", 1, 1}, TDitherCase{"onePixelWide", 1, 40},
                                     TDitherCase{"onePixelTall", 203, 1}, TDitherCase{"two", 2, 9},
                                     TDitherCase{"odd15", 15, 12}, TDitherCase{"vector16", 16, 11},
                                     TDitherCase{"odd17", 17, 10}, TDitherCase{"word64", 64, 9},
                                     TDitherCase{"odd65", 65, 8}, TDitherCase{"even130", 130, 33},
                                     TDitherCase{"odd1001", 1001, 21}, TDitherCase{"even1024", 1024, 20}),
                     testing::Values(TGreyDither::TKernel::Vector, TGreyDither::TKernel::Plain)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TGreyDither::TKernel::Vector ? "Vector" : "Plain");
    });

}  // namespace

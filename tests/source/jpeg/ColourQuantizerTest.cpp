// The two-pass colour quantizer against libjpeg's: the same file decoded by libjpeg to plain RGB
// samples, which our histogram, colour selection and dither turn into a map and indices, and
// decoded by libjpeg through its own two-pass quantizer (236 colours, Floyd-Steinberg) must give
// the same map and the same indices, at every width parity, for noise, smooth waves, a flat
// colour and pictures of fewer colours than the map can hold.

#include "Corpora.h"
#include "Files.h"
#include "Jpeg.h"
#include "JpegReference.h"

#include "ColourQuantizer.h"

#include <gtest/gtest.h>

#include <random>

using testkit::Bytes;
using testkit::jpeg::TEncodeOptions;
using testkit::jpeg::TSamples;
using vardolin::TColourCounter;
using vardolin::TColourDither;
using vardolin::TColourHistogram;
using vardolin::TMapColour;
using vardolin::TSampleOrder;

namespace {

constexpr int kColours = 236;

enum class TKind { Noise, Smooth, Flat, FewColours };

// White noise with runs at both ends of each sample (where the clamps act); smooth waves with a
// little noise; one colour; or flat 8 x 8 blocks of five colours, which decode to a few colours
// only, so that the map has fewer than it may.
TSamples Samples(TKind kind, int width, int height, uint32_t seed)
{
    TSamples s{width, height, 3, Bytes(size_t(width) * size_t(height) * 3)};
    if (kind == TKind::Smooth)
        return testkit::jpeg::NoisySamples(width, height, 3, seed);
    static constexpr uint8_t kFew[5][3] = {{250, 10, 10}, {10, 200, 30}, {20, 30, 240}, {255, 255, 255}, {0, 0, 0}};
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t& v = s.At(x, y)[c];
                if (kind == TKind::Flat) {
                    v = uint8_t(90 + 40 * c);
                } else if (kind == TKind::FewColours) {
                    v = kFew[((x / 8) * 3 + (y / 8) * 2) % 5][c];
                } else {
                    const uint32_t r = random();
                    v = (r & 15) == 0 ? ((r & 16) ? 255 : 0) : uint8_t(r >> 8);
                }
            }
    return s;
}

const char* KindName(TKind kind)
{
    switch (kind) {
    case TKind::Noise:
        return "noise";
    case TKind::Smooth:
        return "smooth";
    case TKind::Flat:
        return "flat";
    default:
        return "fewColours";
    }
}

// Our map and indices of `file` against libjpeg's: the map equal, and the rows that differ
// counted (none expected). The samples come in blue, green, red order when `bgr`.
void ExpectLibjpegs(const Bytes& file, bool bgr, size_t* mapSize = nullptr)
{
    const jpegtest::TReference plain = jpegtest::DecodeReference(file, JCS_RGB);
    const jpegtest::TReference quantized = jpegtest::DecodeReference(file, JCS_RGB, {kColours, true});
    ASSERT_EQ(plain.error, 0);
    ASSERT_EQ(quantized.error, 0);
    TSamples samples = plain.pixels;
    if (bgr)
        for (size_t i = 0; i < samples.values.size(); i += 3)
            std::swap(samples.values[i], samples.values[i + 2]);
    const TSampleOrder order = bgr ? TSampleOrder::Bgr : TSampleOrder::Rgb;

    TColourHistogram histogram;
    for (int y = 0; y < samples.height; ++y)
        histogram.Count(samples.At(0, y), size_t(samples.width), order);
    const std::vector<TMapColour> map = histogram.SelectColours(kColours);
    ASSERT_EQ(map.size(), quantized.colourMap.size());
    for (size_t i = 0; i < map.size(); ++i) {
        const uint32_t ours = (uint32_t(map[i].red) << 16) | (uint32_t(map[i].green) << 8) | map[i].blue;
        ASSERT_EQ(ours, quantized.colourMap[i]) << "colour " << i;
    }
    if (mapSize)
        *mapSize = map.size();

    TColourDither dither(map, samples.width, order);
    int differ = 0;
    for (int y = 0; y < samples.height; ++y) {
        // into a row of its own whose ends are watched
        Bytes out(size_t(samples.width) + 2, 0xA5);
        dither.Row(samples.At(0, y), out.data() + 1);
        ASSERT_EQ(out.front(), 0xA5);
        ASSERT_EQ(out.back(), 0xA5) << "row " << y << " written past its end";
        differ += !std::equal(out.begin() + 1, out.end() - 1, quantized.pixels.At(0, y));
    }
    EXPECT_EQ(differ, 0) << "rows that differ of " << samples.height;
}

struct TSizeCase {
    const char* name;
    friend void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.name; }
    int width, height;
};

class ColourQuantizerMatches : public testing::TestWithParam<std::tuple<TSizeCase, TKind>> {};

TEST_P(ColourQuantizerMatches, LibjpegsTwoPassQuantizer)
{
    const auto& [c, kind] = GetParam();
    TEncodeOptions options;
    options.quality = kind == TKind::Noise ? 100 : 92;
    const Bytes file = testkit::jpeg::Encode(Samples(kind, c.width, c.height, uint32_t(c.width * 31 + c.height)), options);
    for (const bool bgr : {true, false}) {
        SCOPED_TRACE(bgr ? "blue, green, red" : "red, green, blue");
        size_t colours = 0;
        ExpectLibjpegs(file, bgr, &colours);
        if (kind == TKind::Flat || kind == TKind::FewColours) {
            EXPECT_LT(colours, size_t(kColours)) << "the picture has fewer cells in use than colours";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ColourQuantizerMatches,
    testing::Combine(testing::Values(TSizeCase{"onePixel", 1, 1}, TSizeCase{"onePixelWide", 1, 40},
                                     TSizeCase{"onePixelTall", 203, 1}, TSizeCase{"two", 2, 9},
                                     TSizeCase{"odd15", 15, 12}, TSizeCase{"even16", 16, 11},
                                     TSizeCase{"odd17", 17, 10}, TSizeCase{"even64", 64, 30},
                                     TSizeCase{"odd65", 65, 33}, TSizeCase{"odd1001", 1001, 21},
                                     // a cell of more than 65535 pixels: its count is kept to 16 bits
                                     TSizeCase{"large", 300, 260}),
                     testing::Values(TKind::Noise, TKind::Smooth, TKind::Flat, TKind::FewColours)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + KindName(std::get<1>(info.param)); });

// The histogram of a picture counted in parts and added equals the one counted whole, also where
// a count passes 16 bits: the parts of a decode may be counted on different threads.
TEST(ColourHistogram, PartsAddedEqualTheWhole)
{
    TSamples flat = Samples(TKind::Flat, 400, 400, 1);
    const TSamples noise = Samples(TKind::Noise, 400, 100, 2);
    std::copy(noise.values.begin(), noise.values.end(), flat.values.begin());
    TColourHistogram whole, top, bottom;
    whole.Count(flat.At(0, 0), size_t(400) * 400, TSampleOrder::Rgb);
    top.Count(flat.At(0, 0), size_t(400) * 150, TSampleOrder::Rgb);
    bottom.Count(flat.At(0, 150), size_t(400) * 250, TSampleOrder::Rgb);
    top.Add(bottom);
    EXPECT_EQ(top.SelectColours(kColours), whole.SelectColours(kColours));
    EXPECT_TRUE(TColourHistogram().SelectColours(kColours).empty()) << "nothing counted, no colours";
}

// The counter on a thread of its own counts what the histogram counts at once, the pixels handed
// over in blocks of every size, also after a wait for the counts part-way.
TEST(ColourCounter, OnItsThreadEqualsTheHistogramAlone)
{
    const TSamples noise = Samples(TKind::Noise, 501, 300, 9);
    const size_t pixels = size_t(501) * 300;
    TColourHistogram alone;
    alone.Count(noise.values.data(), pixels, TSampleOrder::Bgr);
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "at once");
        TColourCounter counter(noise.values.data(), TSampleOrder::Bgr, threaded);
        EXPECT_EQ(counter.Threaded(), threaded);
        size_t decoded = 0;
        for (size_t block = 1; decoded < pixels; block = block * 3 + 7) {
            decoded = std::min(pixels, decoded + block);
            counter.Decoded(decoded);
            if (block == 10) {
                EXPECT_NE(counter.Histogram().SelectColours(kColours), alone.SelectColours(kColours));
            }
        }
        counter.Decoded(decoded / 2);  // fewer than before: nothing changes
        EXPECT_EQ(counter.Histogram().SelectColours(kColours), alone.SelectColours(kColours));
    }
}

// libjpeg-turbo's colour test images through both quantizers
TEST(ColourQuantizerCorpus, EveryColourFileAsLibjpegQuantizesIt)
{
    const std::string folder = testkit::Corpus("jpeg/");
    VARDOLIN_REQUIRE_CORPUS(folder + "testorig.jpg");
    int files = 0;
    for (const std::string& path : jpegtest::JpegFilesIn(folder)) {
        SCOPED_TRACE(path);
        const Bytes file = testkit::ReadFile(path);
        if (jpegtest::DecodeReference(file, JCS_GRAYSCALE).error != 0)
            continue;  // the 12-bit file: refused by the reader too
        if (path.ends_with("testimggray.jpg"))
            continue;  // grey: the one-pass grey quantizer's
        ExpectLibjpegs(file, true);
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace

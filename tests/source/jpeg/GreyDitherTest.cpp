// TGreyDither against libjpeg's one-pass quantizer: the same file decoded by libjpeg to plain grey
// samples, which the quantizer turns into indices, and decoded by libjpeg with its own quantizer
// (236 colours, Floyd-Steinberg) must give the same indices, for both kernels and every width
// parity, and also with rows that only carry the errors on; then TJPEGImage's grey loads against
// the same reference: the window's whole load, the command line's rows alone, files of several
// scans, with the quantizer on a thread of its own and without one.

#include "Corpora.h"
#include "Files.h"
#include "Jpeg.h"
#include "JpegReference.h"

#include "Bitmap.h"
#include "GreyDither.h"
#include "GreyDitherPipe.h"
#include "JpegImage.h"

#include <gtest/gtest.h>

#include <random>

using testkit::Bytes;
using testkit::jpeg::TSamples;
using testkit::jpeg::TEncodeOptions;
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

// Rows dithered after the rows above were forgotten: once settled, each row's indices are those
// of a run over every row, and a picture like a photograph settles within a few rows; a flat grey
// whose two values differ in error never does.
TEST_P(GreyDitherMatches, ForgottenRowsSettleOnLibjpegsIndices)
{
    const auto& [c, kernel] = GetParam();
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth waves" : "noise");
        const int height = c.height + 40;
        const TSamples samples = smooth ? testkit::jpeg::NoisySamples(c.width, height, 1, 7)
                                        : RandomSamples(c.width, height, uint32_t(c.width * 7 + c.height));
        for (const int from : {1, 2, 5}) {
            TGreyDither full(c.width, kernel), forgot(c.width, kernel);
            forgot.Forget(from);
            int settledAt = -1, differ = 0;
            for (int y = 0; y < height; ++y) {
                Bytes a(size_t(c.width)), b(size_t(c.width));
                full.Row(samples.At(0, y), a.data());
                if (y < from)
                    continue;
                const bool settled = forgot.Settled();
                forgot.Row(samples.At(0, y), b.data());
                if (settled) {
                    settledAt = settledAt < 0 ? y : settledAt;
                    differ += a != b;
                }
            }
            EXPECT_EQ(differ, 0) << "from row " << from;
            EXPECT_GE(settledAt, from + 1);
            EXPECT_GE(settledAt, 0) << "never settled";
        }
    }
}

TEST(GreyDitherForget, FlatGreyBetweenErrorsNeverSettles)
{
    // 121 has error 1 and 122 error 0: every correction leaves the error unknown
    TSamples flat{64, 1, 1, Bytes(64, 121)};
    TGreyDither dither(64);
    dither.Forget(3);
    for (int y = 0; y < 100; ++y)
        dither.Row(flat.At(0, 0), nullptr);
    EXPECT_FALSE(dither.Settled());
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

// libjpeg-turbo's test images as libjpeg decodes them to grey (the colour ones through its
// luminance): its quantizer and ours over the same samples
TEST(GreyDitherCorpus, EveryFileAsLibjpegQuantizesIt)
{
    const std::string folder = testkit::Corpus("jpeg/");
    VARDOLIN_REQUIRE_CORPUS(folder + "testimggray.jpg");
    int files = 0;
    for (const std::string& path : jpegtest::JpegFilesIn(folder)) {
        SCOPED_TRACE(path);
        const Bytes file = testkit::ReadFile(path);
        const jpegtest::TReference plain = jpegtest::DecodeReference(file, JCS_GRAYSCALE);
        if (plain.error != 0)
            continue;  // the 12-bit file: refused by the reader too
        const jpegtest::TReference quantized = jpegtest::DecodeReference(file, JCS_GRAYSCALE, {236, false});
        ASSERT_EQ(quantized.error, 0);
        for (const auto kernel : {TGreyDither::TKernel::Vector, TGreyDither::TKernel::Plain}) {
            TGreyDither dither(plain.pixels.width, kernel);
            Bytes out(size_t(plain.pixels.width));
            int differ = 0;
            for (int y = 0; y < plain.pixels.height; ++y) {
                dither.Row(plain.pixels.At(0, y), out.data());
                differ += !std::equal(out.begin(), out.end(), quantized.pixels.At(0, y));
            }
            EXPECT_EQ(differ, 0) << "rows that differ";
        }
        ++files;
    }
    EXPECT_GE(files, 4);
}

// The pipe on a thread gives what the quantizer gives on the caller's, kept rows and passed ones
// mixed, and blocks of every size up to its largest.
TEST(GreyDitherPipe, OnItsThreadEqualsTheQuantizerAlone)
{
    constexpr int width = 333, height = 400;
    const TSamples samples = RandomSamples(width, height, 5);
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "at once");
        TSamples rows = samples;
        std::vector<bool> kept(static_cast<size_t>(height));
        {
            vardolin::TGreyDitherPipe pipe(width, threaded);
            EXPECT_EQ(pipe.Threaded(), threaded);
            int y = 0;
            for (int block = 1; y < height; block = block % vardolin::TGreyDitherPipe::BlockRows + 1) {
                const int n = std::min(block, height - y);
                if ((y / 50) % 2 == 0) {
                    uint8_t* keep[vardolin::TGreyDitherPipe::BlockRows];
                    for (int i = 0; i < n; ++i) {
                        keep[i] = rows.At(0, y + i);
                        kept[size_t(y + i)] = true;
                    }
                    pipe.Keep(keep, n);
                } else {
                    uint8_t* const* scratch = pipe.Scratch();
                    for (int i = 0; i < n; ++i)
                        std::copy_n(samples.At(0, y + i), width, scratch[i]);
                    pipe.Pass(n);
                }
                y += n;
            }
            pipe.Finish();
        }
        TGreyDither alone(width);
        int differ = 0;
        for (int y = 0; y < height; ++y) {
            Bytes out(static_cast<size_t>(width));
            alone.Row(samples.At(0, y), out.data());
            if (kept[size_t(y)])
                differ += !std::equal(out.begin(), out.end(), rows.At(0, y));
        }
        EXPECT_EQ(differ, 0);
    }
}

// ---- TJPEGImage's grey loads --------------------------------------------------------------------

struct TLoadCase {
    const char* name;
    friend void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.name; }
    int width, height;
    bool progressive;
    std::vector<std::pair<int64_t, int64_t>> rows;  // the command line's rows; none: the whole load
    unsigned threads;  // the budget's helpers: 0 leaves the quantizer on the decoding thread
    // a flat grey 121, which libjpeg decodes unchanged and whose skipped rows' errors never
    // settle (the picture is decoded again with every row); else noise
    bool flat = false;
};

class GreyJpegLoad : public testing::TestWithParam<TLoadCase> {};

TEST_P(GreyJpegLoad, EqualsLibjpegsQuantizedDecode)
{
    const TLoadCase& c = GetParam();
    TEncodeOptions encode;
    encode.inputSpace = JCS_GRAYSCALE;
    encode.progressive = c.progressive;
    encode.quality = 92;
    encode.quality = c.flat ? 100 : encode.quality;
    const Bytes file = testkit::jpeg::Encode(c.flat ? testkit::jpeg::ConstantSamples(c.width, c.height, 1, 121)
                                                    : RandomSamples(c.width, c.height, uint32_t(c.width + c.height)),
                                             encode);
    const jpegtest::TReference ref = jpegtest::DecodeReference(file, JCS_GRAYSCALE, {236, false});
    ASSERT_EQ(ref.error, 0);

    const vardolin::TLoadOptions options = jpegtest::CutLoadOptions({}, c.rows, c.width, c.height, c.threads);
    vardolin::TJPEGImage jpeg;
    jpeg.LoadFromFile(testkit::WriteFile(std::string(c.name) + ".jpg", file), options);
    vardolin::TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    EXPECT_EQ(options.Limits.Threads->Free(), c.threads) << "the helper is given back";
    ASSERT_EQ(bitmap.PixelFormat(), vardolin::pf8bit);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    int compared = 0;
    EXPECT_EQ(jpegtest::KeptRowsThatDiffer(bitmap, options, ref, compared), 0) << "rows that differ of " << compared;
}

// 640 x 410 and up: the quantizer on a thread of its own when the budget has one
INSTANTIATE_TEST_SUITE_P(
    Loads, GreyJpegLoad,
    testing::Values(TLoadCase{"wholeOddThreaded", 641, 411, false, {}, 4},
                    TLoadCase{"wholeEvenOnTheDecodingThread", 640, 410, false, {}, 0},
                    TLoadCase{"onePixelWide", 1, 300, false, {}, 4},
                    TLoadCase{"onePixelTall", 300, 1, false, {}, 4},
                    TLoadCase{"small", 37, 23, false, {}, 4},
                    TLoadCase{"progressiveThreaded", 700, 400, true, {}, 4},
                    TLoadCase{"progressiveOnTheDecodingThread", 701, 401, true, {}, 0},
                    TLoadCase{"rowsAloneThreaded", 703, 400, false, {{0, 20}, {190, 213}, {380, 400}}, 4},
                    TLoadCase{"rowsAloneOnTheDecodingThread", 702, 400, false, {{0, 20}, {190, 213}, {380, 400}}, 0},
                    TLoadCase{"rowsAloneProgressive", 701, 400, true, {{5, 7}, {399, 400}}, 4},
                    TLoadCase{"rowsAloneNoneFirst", 640, 420, false, {{300, 301}}, 4},
                    TLoadCase{"rowsAloneNeverSettled", 650, 420, false, {{0, 3}, {300, 310}}, 4, true},
                    TLoadCase{"rowsAloneNeverSettledProgressive", 65, 420, true, {{300, 310}}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A grey file cut short decodes as libjpeg's quantized decode of it; one whose data breaks after
// every row keeps those rows quantized, with one message.
TEST(GreyJpegLoad, BrokenFilesKeepWhatLibjpegDecodes)
{
    for (const unsigned threads : {4u, 0u}) {
        SCOPED_TRACE(threads ? "threaded" : "on the decoding thread");
        TEncodeOptions encode;
        encode.inputSpace = JCS_GRAYSCALE;
        Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(800, 600, 1, 3), encode);
        const auto segments = testkit::jpeg::Segments(file);
        const size_t data = testkit::jpeg::FindSegment(segments, 0xDA)->end;
        Bytes cut(file.begin(), file.begin() + long(data - (data - segments[segments.size() - 2].offset) / 2));
        const jpegtest::TReference ref = jpegtest::DecodeReference(cut, JCS_GRAYSCALE, {236, false});
        ASSERT_EQ(ref.error, 0);
        ASSERT_GT(ref.warnings, 0);

        vardolin::TLoadOptions options;
        options.Limits.Threads = std::make_shared<vardolin::TThreadBudget>(threads);
        vardolin::TJPEGImage jpeg;
        jpeg.LoadFromFile(testkit::WriteFile("grey-cut.jpg", cut), options);
        vardolin::TBitmap bitmap;
        jpeg.AssignTo(bitmap);
        int differ = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            differ += !std::equal(bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width(), ref.pixels.At(0, y));
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace

// TJPEGImage: the header at load, one decode at first use with the reader's settings, the grey
// quantization, the 8-bit display, four-component files, and every failure with its message.

#include "Files.h"
#include "SystemText.h"
#include "Jpeg.h"
#include "Memory.h"
#include "JpegReference.h"

#include "Bitmap.h"
#include "system/FileStream.h"
#include "JpegDecoder.h"
#include "JpegImage.h"
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <tuple>

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace vardolin;
using testkit::Bytes;
using testkit::jpeg::TEncodeOptions;
using testkit::jpeg::TSamples;

namespace {

// the codes of jerror.h are the 6b numbering: the two that the messages name
static_assert(JERR_NO_SOI == 53 && JERR_INPUT_EMPTY == 42);

TJPEGImage Load(const std::string& name, const Bytes& bytes, const TLoadOptions& options = TLoadOptions())
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(testkit::WriteFile(name, bytes), options);
    return jpeg;
}

std::string DecodeMessage(const TJPEGImage& jpeg, TBitmap& out)
{
    try {
        jpeg.AssignTo(out);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// pixels of a 24-bit bitmap that differ from the reference's RGB samples; the first one is named
int CountDifferences(const TBitmap& bitmap, const TSamples& rgb, std::string* first)
{
    int differ = 0;
    for (int y = 0; y < rgb.height; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < rgb.width; ++x) {
            const uint8_t* want = rgb.At(x, y);
            const uint8_t* got = row + 3 * x;
            if (got[2] == want[0] && got[1] == want[1] && got[0] == want[2])
                continue;
            if (differ++ == 0 && first)
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return differ;
}

void ExpectPixelsOf(const TBitmap& bitmap, const TSamples& rgb)
{
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), rgb.width);
    ASSERT_EQ(bitmap.Height(), rgb.height);
    std::string first;
    EXPECT_EQ(CountDifferences(bitmap, rgb, &first), 0) << "first at " << first;
}

// an 8-bit bitmap holding libjpeg's quantized output: its colour map as the palette, its indices
void ExpectIndicesOf(const TBitmap& bitmap, const jpegtest::TReference& ref)
{
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Width(), ref.pixels.width);
    ASSERT_EQ(bitmap.Height(), ref.pixels.height);
    ASSERT_EQ(bitmap.Palette().size(), ref.colourMap.size());
    for (size_t i = 0; i < ref.colourMap.size(); ++i)
        EXPECT_EQ(QuadColour(bitmap.Palette()[i]), ref.colourMap[i]) << "entry " << i;
    int differ = 0;
    for (int y = 0; y < ref.pixels.height; ++y)
        for (int x = 0; x < ref.pixels.width; ++x)
            differ += bitmap.PixelIndex(x, y) != ref.pixels.At(x, y)[0];
    EXPECT_EQ(differ, 0);
}

bool AllWhite(const TBitmap& bitmap)
{
    std::vector<uint32_t> row(size_t(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRow(y, 0, bitmap.Width(), row.data());
        if (std::any_of(row.begin(), row.end(), [](uint32_t c) { return c != clWhite; }))
            return false;
    }
    return true;
}

// a load on a display of that depth
TLoadOptions Display(int depth) { return TLoadOptions::ForDisplay(depth); }
// a load whose bitmaps may take that many bytes at most (0: the machine's own ceiling)
// under a memory ceiling of `bytes` (0: the machine's own) and no pixel limit: the decoder's own
// bounds, as --max-pixels 0 loads
TLoadOptions Ceiling(uint64_t bytes)
{
    TLoadOptions options;
    options.Limits.MaxPixels = 0;
    if (bytes)
        options.Limits.Memory = std::make_shared<TPixelAllocator>(bytes);
    return options;
}

// ---- colour files: libjpeg's own float-DCT RGB, byte for byte -----------------------------------

struct TColourCase {
    const char* name;
    friend void PrintTo(const TColourCase& c, std::ostream* os) { *os << c.name; }
    int width, height;
    TEncodeOptions options;
};

class ColourDecode : public testing::TestWithParam<TColourCase> {};

TEST_P(ColourDecode, EqualsLibjpegFloatOutput)
{
    const TColourCase& c = GetParam();
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(c.width, c.height, 3), c.options);
    const jpegtest::TReference ref = jpegtest::DecodeReference(file);
    ASSERT_EQ(ref.error, 0);

    TJPEGImage jpeg = Load(std::string(c.name) + ".jpg", file);
    EXPECT_EQ(jpeg.Width(), c.width);
    EXPECT_EQ(jpeg.Height(), c.height);
    EXPECT_FALSE(jpeg.Grayscale());
    EXPECT_FALSE(jpeg.Decoded()) << "the load parses the header only";

    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    ExpectPixelsOf(bitmap, ref.pixels);

    // the screen gets the same colours
    std::vector<uint32_t> screen(size_t(c.width) * size_t(c.height));
    jpeg.Draw(0, 0, c.width, c.height, screen.data(), ptrdiff_t(c.width) * 4, 0x123456);
    const uint8_t* last = ref.pixels.At(c.width - 1, c.height - 1);
    EXPECT_EQ(screen.back(), RGB(last[0], last[1], last[2]));
    EXPECT_EQ(screen.front(), RGB(ref.pixels.At(0, 0)[0], ref.pixels.At(0, 0)[1], ref.pixels.At(0, 0)[2]));
}

TEST_P(ColourDecode, EqualsLibjpegOutputAfterDrawingFirst)
{
    const TColourCase& c = GetParam();
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(c.width, c.height, 3, 7), c.options);
    TJPEGImage jpeg = Load(std::string(c.name) + "-drawn.jpg", file);
    uint32_t pixel = 0;
    jpeg.Draw(0, 0, 1, 1, &pixel, 4, 0);
    EXPECT_TRUE(jpeg.Decoded());
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    ExpectPixelsOf(bitmap, jpegtest::DecodeReference(file).pixels);
}

TEncodeOptions Options(std::function<void(TEncodeOptions&)> set)
{
    TEncodeOptions o;
    set(o);
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ColourDecode,
    testing::Values(
        TColourCase{"baseline420", 64, 48, {}},
        // 37 * 3 = 111 bytes: the bitmap's rows are padded to 112, libjpeg's are not
        TColourCase{"oddSize", 37, 23, {}},
        TColourCase{"onePixel", 1, 1, {}},
        TColourCase{"sampling444", 40, 40, Options([](auto& o) { o.hSampling = 1, o.vSampling = 1; })},
        TColourCase{"sampling422", 50, 30, Options([](auto& o) { o.hSampling = 2, o.vSampling = 1; })},
        TColourCase{"sampling411", 70, 20, Options([](auto& o) { o.hSampling = 4, o.vSampling = 1; })},
        // block smoothing applies to progressive files only
        TColourCase{"progressive", 96, 72, Options([](auto& o) { o.progressive = true, o.quality = 40; })},
        TColourCase{"arithmetic", 48, 40, Options([](auto& o) { o.arithmetic = true; })},
        TColourCase{"restartIntervals", 64, 64, Options([](auto& o) { o.restartRows = 1; })},
        TColourCase{"storedAsRgb", 33, 17, Options([](auto& o) { o.setStoredSpace = true, o.storedSpace = JCS_RGB; })},
        // more rows than one batch handed to libjpeg
        TColourCase{"tallNarrow", 3, 300, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegImage, DecodesOnceAndSharesTheBitmap)
{
    TJPEGImage jpeg = Load("shared.jpg", testkit::jpeg::Encode(testkit::jpeg::NoisySamples(20, 10, 3)));
    TBitmap first, second;
    jpeg.AssignTo(first);
    jpeg.AssignTo(second);
    EXPECT_TRUE(first.SharesPixelsWith(second));
}

TEST(JpegImage, LoadKeepsTheWholeFile)
{
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, 3));
    EXPECT_EQ(Load("whole.jpg", file).Data(), file);
}

// ---- grey files: 236 levels, dithered ---------------------------------------------------------

TEST(JpegGrey, PaletteHoldsThe236LevelsAndLacksTwentyGreys)
{
    TJPEGImage jpeg = Load("grey-ramp.jpg", testkit::jpeg::Encode(testkit::jpeg::NoisySamples(64, 8, 1),
                                                             {.inputSpace = JCS_GRAYSCALE}));
    EXPECT_TRUE(jpeg.Grayscale());
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    const TPalette& palette = bitmap.Palette();
    ASSERT_EQ(palette.size(), 236u);
    std::set<int> present;
    for (size_t j = 0; j < palette.size(); ++j) {
        const int grey = (255 * int(j) + 117) / 235;
        EXPECT_EQ(palette[j], (TRGBQuad{uint8_t(grey), uint8_t(grey), uint8_t(grey), 0})) << "entry " << j;
        present.insert(palette[j].rgbRed);
    }
    std::vector<int> missing;
    for (int g = 0; g < 256; ++g)
        if (!present.count(g))
            missing.push_back(g);
    EXPECT_EQ(missing, (std::vector<int>{6, 19, 32, 45, 57, 70, 83, 96, 108, 121, 134, 147, 159, 172, 185, 198,
                                         210, 223, 236, 249}));
}

struct TGreyCase {
    const char* name;
    friend void PrintTo(const TGreyCase& c, std::ostream* os) { *os << c.name; }
    uint8_t grey;
    std::set<int> entries;  // the palette entries the area is made of
};

class GreyConstant : public testing::TestWithParam<TGreyCase> {};

TEST_P(GreyConstant, AreaBecomesLibjpegsDitheredEntries)
{
    const TGreyCase& c = GetParam();
    // quality 100 and a flat area: the DC term is exact, libjpeg decodes the grey unchanged
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::ConstantSamples(32, 32, 1, c.grey),
                                        {.quality = 100, .inputSpace = JCS_GRAYSCALE});
    const jpegtest::TReference plain = jpegtest::DecodeReference(file, JCS_GRAYSCALE);
    ASSERT_TRUE(std::all_of(plain.pixels.values.begin(), plain.pixels.values.end(),
                            [&](uint8_t v) { return v == c.grey; }));

    TBitmap bitmap;
    Load(std::string(c.name) + ".jpg", file).AssignTo(bitmap);
    ExpectIndicesOf(bitmap, jpegtest::DecodeReference(file, JCS_GRAYSCALE, {236, false}));
    std::set<int> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            used.insert(bitmap.PixelIndex(x, y));
    EXPECT_EQ(used, c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, GreyConstant,
    testing::Values(TGreyCase{"grey121BetweenEntries", 121, {111, 112}},  // greys 120 and 122
                    // Entry 118 is grey 128, but libjpeg's one-pass table sends input 128 to entry
                    // 117 (127.46 before rounding lies nearer than 128.54): the first row and the
                    // first pixel of each later row take 117 before the diffused error lifts the
                    // rest to 118.
                    TGreyCase{"grey128MostlyOnItsEntry", 128, {117, 118}},
                    TGreyCase{"black", 0, {0}},
                    TGreyCase{"white", 255, {235}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegGrey, Grey128IsEntry118BelowTheFirstRow)
{
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::ConstantSamples(64, 64, 1, 128),
                                        {.quality = 100, .inputSpace = JCS_GRAYSCALE});
    TBitmap bitmap;
    Load("grey128.jpg", file).AssignTo(bitmap);
    int other = 0;
    for (int y = 1; y < 64; ++y)
        for (int x = 1; x < 63; ++x)
            other += bitmap.PixelIndex(x, y) != 118;
    EXPECT_EQ(other, 0);
}

TEST(JpegGrey, DitheringKeepsTheLevelsOfEachRow)
{
    // a slow ramp crosses many of the missing greys: each row's mean stays that of libjpeg's greys
    TSamples ramp{256, 16, 1, Bytes(256 * 16)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.At(x, y)[0] = uint8_t((x + y * 16) & 255);
    const Bytes file = testkit::jpeg::Encode(ramp, {.quality = 95, .inputSpace = JCS_GRAYSCALE});
    const TSamples ref = jpegtest::DecodeReference(file, JCS_GRAYSCALE).pixels;
    TBitmap bitmap;
    Load("grey-dither.jpg", file).AssignTo(bitmap);
    for (int y = 0; y < 16; ++y) {
        double want = 0, got = 0;
        for (int x = 0; x < 256; ++x) {
            want += ref.At(x, y)[0];
            got += RedOf(bitmap.Pixel(x, y));
            EXPECT_LE(std::abs(int(RedOf(bitmap.Pixel(x, y))) - int(ref.At(x, y)[0])), 3) << x << ", " << y;
        }
        EXPECT_NEAR(got / 256, want / 256, 1.0) << "row " << y;
    }
}

// ---- a display of 8 bits or fewer: colour through the two-pass quantizer ------------------------

TEST(JpegEightBitDisplay, ColourFileBecomesLibjpegsTwoPassBitmap)
{
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(80, 60, 3));
    TBitmap bitmap;
    Load("eight-bit-display.jpg", file, Display(8)).AssignTo(bitmap);
    const jpegtest::TReference ref = jpegtest::DecodeReference(file, JCS_RGB, {236, true});
    ExpectIndicesOf(bitmap, ref);
    EXPECT_LE(bitmap.Palette().size(), 236u);

    // and the colours are those of the picture, near enough
    const TSamples rgb = jpegtest::DecodeReference(file).pixels;
    double error = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint32_t c = bitmap.Pixel(x, y);
            const uint8_t* want = rgb.At(x, y);
            error += std::abs(RedOf(c) - want[0]) + std::abs(GreenOf(c) - want[1]) + std::abs(BlueOf(c) - want[2]);
        }
    EXPECT_LT(error / (80 * 60 * 3), 6.0) << "mean error per sample";
}

// Our two-pass quantizer in the reader: the window's whole load, the command line's rows alone
// (the rows between and below them decoded, or not, as the dither needs), files of several scans,
// with a thread of the budget to be had and without one; the palette and every kept row as
// libjpeg's two-pass quantized decode of the file.
struct TEightBitCase {
    const char* name;
    friend void PrintTo(const TEightBitCase& c, std::ostream* os) { *os << c.name; }
    int width, height;
    bool progressive;
    std::vector<std::pair<int64_t, int64_t>> rows;  // the command line's rows; none: the whole load
    unsigned threads;
};

class EightBitColourLoad : public testing::TestWithParam<TEightBitCase> {};

TEST_P(EightBitColourLoad, EqualsLibjpegsTwoPassDecode)
{
    const TEightBitCase& c = GetParam();
    TEncodeOptions encode;
    encode.progressive = c.progressive;
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(c.width, c.height, 3, 5), encode);
    const jpegtest::TReference ref = jpegtest::DecodeReference(file, JCS_RGB, {236, true});
    ASSERT_EQ(ref.error, 0);

    const TLoadOptions options = jpegtest::CutLoadOptions(Display(8), c.rows, c.width, c.height, c.threads);
    TBitmap bitmap;
    Load(std::string(c.name) + ".jpg", file, options).AssignTo(bitmap);
    EXPECT_EQ(options.Limits.Threads->Free(), c.threads) << "the helper is given back";
    if (c.rows.empty()) {
        ExpectIndicesOf(bitmap, ref);
        return;
    }
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Height(), c.height);
    ASSERT_EQ(bitmap.Palette().size(), ref.colourMap.size());
    for (size_t i = 0; i < ref.colourMap.size(); ++i)
        EXPECT_EQ(QuadColour(bitmap.Palette()[i]), ref.colourMap[i]) << "entry " << i;
    int compared = 0;
    EXPECT_EQ(jpegtest::KeptRowsThatDiffer(bitmap, options, ref, compared), 0) << "rows that differ of " << compared;
}

INSTANTIATE_TEST_SUITE_P(
    Loads, EightBitColourLoad,
    testing::Values(TEightBitCase{"wholeOddThreaded", 641, 411, false, {}, 4},
                    TEightBitCase{"wholeEvenOnTheDecodingThread", 640, 410, false, {}, 0},
                    TEightBitCase{"onePixelWide", 1, 300, false, {}, 4},
                    TEightBitCase{"onePixelTall", 300, 1, false, {}, 4},
                    TEightBitCase{"progressiveThreaded", 700, 400, true, {}, 4},
                    TEightBitCase{"progressiveOnTheDecodingThread", 701, 401, true, {}, 0},
                    TEightBitCase{"rowsAloneThreaded", 703, 400, false, {{0, 20}, {190, 213}, {380, 400}}, 4},
                    TEightBitCase{"rowsAloneOnTheDecodingThread", 702, 400, false, {{0, 20}, {190, 213}}, 0},
                    TEightBitCase{"rowsAloneProgressive", 701, 400, true, {{5, 7}, {399, 400}}, 4},
                    TEightBitCase{"rowsAloneNoneFirst", 640, 420, false, {{300, 301}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Code(int code);
Bytes ProgressiveWithBadTableBetweenScans();
Bytes BaselineWithBadTableAfterScan();

// A colour file cut short decodes at 8 bits as libjpeg's two-pass decode of it; a file broken
// after its scan keeps every row; one broken before its last scan keeps nothing (white), as
// libjpeg's quantizer, which read every row before its first was handed out, left it.
TEST(JpegEightBitDisplay, BrokenFilesKeepWhatLibjpegsQuantizerKept)
{
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(400, 300, 3, 3));
    const auto segments = testkit::jpeg::Segments(file);
    const size_t data = testkit::jpeg::FindSegment(segments, 0xDA)->end;
    const Bytes cut(file.begin(), file.begin() + long(data - (data - segments[segments.size() - 2].offset) / 2));
    for (const unsigned threads : {4u, 0u}) {
        SCOPED_TRACE(threads ? "threaded" : "on the decoding thread");
        TLoadOptions options = Display(8);
        options.Limits.Threads = std::make_shared<TThreadBudget>(threads);
        const jpegtest::TReference ref = jpegtest::DecodeReference(cut, JCS_RGB, {236, true});
        ASSERT_EQ(ref.error, 0);
        ASSERT_GT(ref.warnings, 0);
        TJPEGImage jpeg = Load("eight-bit-cut.jpg", cut, options);
        TBitmap bitmap;
        EXPECT_EQ(DecodeMessage(jpeg, bitmap), "");
        ExpectIndicesOf(bitmap, ref);
        EXPECT_FALSE(jpeg.Warnings().empty());

        const Bytes afterScan = BaselineWithBadTableAfterScan();
        const jpegtest::TReference broken = jpegtest::DecodeReference(afterScan, JCS_RGB, {236, true});
        ASSERT_EQ(broken.error, JERR_BAD_HUFF_TABLE);
        TJPEGImage after = Load("eight-bit-after-scan.jpg", afterScan, options);
        EXPECT_EQ(DecodeMessage(after, bitmap), Code(JERR_BAD_HUFF_TABLE));
        EXPECT_EQ(DecodeMessage(after, bitmap), "") << "the picture left, with one message";
        ExpectIndicesOf(bitmap, broken);

        TJPEGImage between = Load("eight-bit-between-scans.jpg", ProgressiveWithBadTableBetweenScans(), options);
        EXPECT_EQ(DecodeMessage(between, bitmap), Code(JERR_BAD_HUFF_TABLE));
        EXPECT_EQ(DecodeMessage(between, bitmap), "");
        EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
        EXPECT_TRUE(AllWhite(bitmap));
    }
}

// The samples the quantizer holds from the first pass to the second, 3 bytes a pixel, come out of
// the ceiling beside the 1-byte bitmap: a ceiling that holds the bitmap but not them refuses the
// picture with the system's memory message.
TEST(JpegEightBitDisplay, HeldSamplesCountAgainstTheCeiling)
{
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(1000, 1000, 3));
    for (const auto& [ceiling, message] : {std::pair<uint64_t, std::string>{uint64_t(3) << 20, "Cannot allocate memory"},
                                           std::pair<uint64_t, std::string>{uint64_t(8) << 20, ""}}) {
        SCOPED_TRACE(ceiling);
        TLoadOptions options = Ceiling(ceiling);
        options.Display = Display(8).Display;
        TBitmap bitmap;
        EXPECT_EQ(DecodeMessage(Load("eight-bit-ceiling.jpg", file, options), bitmap),
                  message.empty() ? message : testkit::Sys(message));
    }
}

TEST(JpegEightBitDisplay, ColourFileBecomes24BitOnADeeperDisplay)
{
    TBitmap bitmap;
    Load("sixteen-bit-display.jpg", testkit::jpeg::Encode(testkit::jpeg::NoisySamples(8, 8, 3)), Display(16)).AssignTo(bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
}

TEST(JpegEightBitDisplay, GreyFileKeepsTheGreyLevels)
{
    TBitmap bitmap;
    Load("eight-bit-grey.jpg",
         testkit::jpeg::Encode(testkit::jpeg::ConstantSamples(16, 16, 1, 128), {.quality = 100, .inputSpace = JCS_GRAYSCALE}),
         Display(8))
        .AssignTo(bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.Palette().size(), 236u);
    EXPECT_EQ(bitmap.PixelIndex(5, 5), 118);
}

// ---- four components: CMYK and YCCK to RGB -----------------------------------------------------

struct TCmykCase {
    const char* name;
    friend void PrintTo(const TCmykCase& c, std::ostream* os) { *os << c.name; }
    J_COLOR_SPACE stored;
    bool adobe;     // an Adobe marker: the inks are stored inverted (255 = none)
};

class CmykDecode : public testing::TestWithParam<TCmykCase> {};

TEST_P(CmykDecode, BecomesRgb)
{
    const TCmykCase& c = GetParam();
    // four flat 8 x 8 blocks of known inks (cyan, magenta, yellow, black amounts, 255 = full)
    const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 128, 255, 0}, {0, 0, 0, 128}, {64, 32, 16, 100}};
    TSamples s{32, 8, 4, Bytes(32 * 8 * 4)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            for (int k = 0; k < 4; ++k)
                s.At(x, y)[k] = c.adobe ? uint8_t(255 - inks[x / 8][k]) : inks[x / 8][k];
    TEncodeOptions o;
    o.quality = 100;
    o.inputSpace = JCS_CMYK;
    o.setStoredSpace = true;
    o.storedSpace = c.stored;
    o.adobeMarker = c.adobe;
    o.hSampling = o.vSampling = 1;

    TJPEGImage jpeg = Load(std::string(c.name) + ".jpg", testkit::jpeg::Encode(s, o));
    EXPECT_FALSE(jpeg.Grayscale());
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), 32);
    for (int block = 0; block < 4; ++block) {
        const uint8_t* ink = inks[block];
        auto light = [&](int channel) { return (255 - ink[channel]) * (255 - ink[3]) / 255.0; };
        const uint32_t got = bitmap.Pixel(block * 8 + 4, 4);
        EXPECT_NEAR(RedOf(got), light(0), 2.0) << "block " << block;
        EXPECT_NEAR(GreenOf(got), light(1), 2.0) << "block " << block;
        EXPECT_NEAR(BlueOf(got), light(2), 2.0) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, CmykDecode,
                         testing::Values(TCmykCase{"plainCmyk", JCS_CMYK, false},
                                         TCmykCase{"adobeInvertedCmyk", JCS_CMYK, true},
                                         TCmykCase{"ycck", JCS_YCCK, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures at load --------------------------------------------------------------------------

struct TLoadFailure {
    const char* name;
    friend void PrintTo(const TLoadFailure& c, std::ostream* os) { *os << c.name; }
    Bytes bytes;
    std::string message;
};

class LoadFailure : public testing::TestWithParam<TLoadFailure> {};

TEST_P(LoadFailure, RaisesJpegErrorAndKeepsThePicture)
{
    const TLoadFailure& c = GetParam();
    TJPEGImage jpeg = Load("before.jpg", testkit::jpeg::Encode(testkit::jpeg::NoisySamples(9, 7, 3)));
    const std::string path = testkit::WriteFile(std::string(c.name) + ".jpg", c.bytes);
    try {
        jpeg.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), testkit::Sys(c.message));
    }
    EXPECT_EQ(jpeg.Width(), 9);
    EXPECT_EQ(jpeg.Height(), 7);
}

Bytes PngHeader()
{
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
}

Bytes HeaderCutAt(size_t keep)
{
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, 3));
    file.resize(keep);
    return file;
}

std::string Code(int code) { return "JPEG error #" + std::to_string(code); }

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailure,
    testing::Values(TLoadFailure{"pngData", PngHeader(), Code(53)},
                    TLoadFailure{"text", {'h', 'e', 'l', 'l', 'o'}, Code(JERR_NO_SOI)},
                    TLoadFailure{"oneByte", {0xFF}, Code(JERR_NO_SOI)},
                    // a start-of-image marker and nothing after: libjpeg ends the input, no frame
                    TLoadFailure{"startMarkerOnly", {0xFF, 0xD8}, Code(JERR_NO_IMAGE)},
                    TLoadFailure{"headerCutShort", HeaderCutAt(40), Code(JERR_NO_IMAGE)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegLoad, MissingFileCannotBeOpened)
{
    const std::string path = testkit::WriteFile("exists.jpg", {}) + ".missing";
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), testkit::Sys("Cannot open file \"" + path + "\". No such file or directory"));
    }
}

// ---- failures at the first use -----------------------------------------------------------------

enum class TFirstUse { Draw, AssignTo };

class EmptyFile : public testing::TestWithParam<TFirstUse> {};

TEST_P(EmptyFile, IsZeroByZeroAndFailsOnceAtFirstUse)
{
    TJPEGImage jpeg = Load("empty.jpg", {});
    EXPECT_EQ(jpeg.Width(), 0);
    EXPECT_EQ(jpeg.Height(), 0);
    EXPECT_FALSE(jpeg.Decoded());

    uint32_t pixel = 0;
    TBitmap bitmap;
    auto use = [&] {
        if (GetParam() == TFirstUse::Draw)
            jpeg.Draw(0, 0, 0, 0, &pixel, 4, 0);
        else
            jpeg.AssignTo(bitmap);
    };
    try {
        use();
        FAIL() << "no error at the first use";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG error #42");
        EXPECT_EQ(e.Code(), JERR_INPUT_EMPTY);
    }
    EXPECT_NO_THROW(use());
    EXPECT_NO_THROW(jpeg.Draw(0, 0, 0, 0, &pixel, 4, 0));
    EXPECT_NO_THROW(jpeg.AssignTo(bitmap));
    EXPECT_TRUE(bitmap.Empty());
}

INSTANTIATE_TEST_SUITE_P(Uses, EmptyFile, testing::Values(TFirstUse::Draw, TFirstUse::AssignTo),
                         [](const auto& info) { return info.param == TFirstUse::Draw ? "draw" : "assign"; });

struct TCutCase {
    const char* name;
    friend void PrintTo(const TCutCase& c, std::ostream* os) { *os << c.name; }
    bool progressive;
    double keep;  // the share of the entropy-coded data kept
};

class CutShort : public testing::TestWithParam<TCutCase> {};

TEST_P(CutShort, DecodesAsLibjpegDoesWithoutMessage)
{
    const TCutCase& c = GetParam();
    TEncodeOptions o;
    o.progressive = c.progressive;
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(64, 64, 3), o);
    const auto segments = testkit::jpeg::Segments(file);
    const testkit::jpeg::TSegment* sos = testkit::jpeg::FindSegment(segments, 0xDA);
    ASSERT_NE(sos, nullptr);
    const size_t data = sos->offset + 2 + sos->length;
    file.resize(data + size_t(double(file.size() - data) * c.keep));

    const jpegtest::TReference ref = jpegtest::DecodeReference(file);
    ASSERT_EQ(ref.error, 0);
    ASSERT_GT(ref.warnings, 0) << "the cut must be one that libjpeg notices";

    TBitmap bitmap;
    EXPECT_EQ(DecodeMessage(Load(std::string(c.name) + ".jpg", file), bitmap), "");
    ExpectPixelsOf(bitmap, ref.pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, CutShort,
                         testing::Values(TCutCase{"baselineHalf", false, 0.5},
                                         TCutCase{"baselineNoData", false, 0.0},
                                         TCutCase{"progressiveHalf", true, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files whose header reads well and whose decode then meets a libjpeg error.
struct TBrokenCase {
    const char* name;
    friend void PrintTo(const TBrokenCase& c, std::ostream* os) { *os << c.name; }
    std::function<Bytes()> make;
    int code;
    bool rowsDecoded;  // all rows came before the error (else none did)
};

// the counts of a Huffman table summing to more than 256 codes
void BreakTable(Bytes& file, const testkit::jpeg::TSegment& dht)
{
    for (size_t i = 0; i < 16; ++i)
        file[dht.offset + 5 + i] = 0xFF;
}

Bytes ProgressiveWithBadTableBetweenScans()
{
    TEncodeOptions o;
    o.progressive = true;
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(64, 64, 3), o);
    const auto segments = testkit::jpeg::Segments(file);
    // the first table after the first scan
    const testkit::jpeg::TSegment* firstScan = testkit::jpeg::FindSegment(segments, 0xDA);
    for (const auto& s : segments)
        if (s.marker == 0xC4 && s.offset > firstScan->offset) {
            BreakTable(file, s);
            return file;
        }
    return {};
}

// the file with a broken Huffman table after its one scan, where the end-of-image marker was
Bytes WithBadTableAfterScan(Bytes file)
{
    const auto segments = testkit::jpeg::Segments(file);
    Bytes table(file.begin() + long(testkit::jpeg::FindSegment(segments, 0xC4)->offset),
                file.begin() + long(testkit::jpeg::FindSegment(segments, 0xC4)->end));
    // in place of the end-of-image marker
    file.resize(testkit::jpeg::FindSegment(segments, 0xD9)->offset);
    const size_t at = file.size();
    file.insert(file.end(), table.begin(), table.end());
    BreakTable(file, testkit::jpeg::TSegment{at, 0xC4, 0, 0});
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}

Bytes BaselineWithBadTableAfterScan() { return WithBadTableAfterScan(testkit::jpeg::Encode(testkit::jpeg::NoisySamples(64, 64, 3))); }

Bytes TwoComponents()
{
    TEncodeOptions o;
    o.inputSpace = JCS_UNKNOWN;
    return testkit::jpeg::Encode(testkit::jpeg::NoisySamples(24, 16, 2), o);
}

class BrokenAfterHeader : public testing::TestWithParam<TBrokenCase> {};

TEST_P(BrokenAfterHeader, KeepsWhatWasDecodedWithOneMessage)
{
    const TBrokenCase& c = GetParam();
    const Bytes file = c.make();
    ASSERT_FALSE(file.empty());
    const jpegtest::TReference ref = jpegtest::DecodeReference(file);
    ASSERT_EQ(ref.error, c.code) << "libjpeg itself fails so";

    TJPEGImage jpeg = Load(std::string(c.name) + ".jpg", file);
    ASSERT_GT(jpeg.Width(), 0);
    std::vector<uint32_t> screen(size_t(jpeg.Width()) * size_t(jpeg.Height()));
    const ptrdiff_t stride = ptrdiff_t(jpeg.Width()) * 4;
    try {
        jpeg.Draw(0, 0, jpeg.Width(), jpeg.Height(), screen.data(), stride, 0);
        FAIL() << "no error at the first drawing";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), Code(c.code));
    }

    // from now on the picture is what the decode left, without a second message
    TBitmap bitmap;
    EXPECT_EQ(DecodeMessage(jpeg, bitmap), "");
    EXPECT_NO_THROW(jpeg.Draw(0, 0, jpeg.Width(), jpeg.Height(), screen.data(), stride, 0));
    ASSERT_EQ(bitmap.Width(), jpeg.Width());
    ASSERT_EQ(bitmap.Height(), jpeg.Height());
    if (c.rowsDecoded) {
        ExpectPixelsOf(bitmap, ref.pixels);
    } else {
        EXPECT_TRUE(AllWhite(bitmap));
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint32_t p) { return p == clWhite; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenAfterHeader,
    testing::Values(TBrokenCase{"progressiveBadTableBetweenScans", ProgressiveWithBadTableBetweenScans,
                                JERR_BAD_HUFF_TABLE, false},
                    TBrokenCase{"baselineBadTableAfterScan", BaselineWithBadTableAfterScan, JERR_BAD_HUFF_TABLE, true},
                    // neither grey, YCbCr, RGB nor CMYK: no conversion to RGB
                    TBrokenCase{"twoComponents", TwoComponents, JERR_CONVERSION_NOTIMPL, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a large picture's pages faulted ahead of the rows ------------------------------------------

// A picture of more than 4 MiB loaded as the window loads it (every row) faults its pages in on a
// thread of the budget, which is back when the decode ends, however it ends; the command line's
// rows alone, or a budget without a thread, start none (and so does every load where the system
// maps memory whole). The pixels are libjpeg's in every case.
struct TAheadCase {
    const char* name;
    friend void PrintTo(const TAheadCase& c, std::ostream* os) { *os << c.name; }
    std::function<Bytes(const Bytes& whole)> file;
    bool fails;             // the first use raises an error, all rows decoded before it
    unsigned threads;       // the budget's
    bool rowsOnly;          // the command line's cut: rows 0..99 alone
    unsigned prefaulting;   // threads taken at once at the most
};

class PrefaultedDecode : public testing::TestWithParam<TAheadCase> {};

TEST_P(PrefaultedDecode, EndsItsThreadAndKeepsLibjpegsPixels)
{
    const TAheadCase& c = GetParam();
    constexpr int kWidth = 1600, kHeight = 1200;  // 5.76 MB at 24 bits
    static const Bytes whole = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(kWidth, kHeight, 3, 5));
    const Bytes file = c.file(whole);
    const jpegtest::TReference ref = jpegtest::DecodeReference(file);

    TLoadOptions options;
    options.Limits.Threads = std::make_shared<TThreadBudget>(c.threads);
    if (c.rowsOnly) {
        options.Cut.Rows = TRowSet({{0, 100}}, kHeight);
        options.Cut.PictureWidth = kWidth;
        options.Cut.PictureHeight = kHeight;
    }
    const TJPEGImage jpeg = Load(std::string(c.name) + ".jpg", file, options);
    TBitmap bitmap;
    const std::string message = DecodeMessage(jpeg, bitmap);
    EXPECT_EQ(message.empty(), !c.fails) << message;
    if (c.fails)
        EXPECT_EQ(DecodeMessage(jpeg, bitmap), "");
    EXPECT_EQ(options.Limits.Threads->Free(), c.threads) << "the thread is back";
    EXPECT_EQ(options.Limits.Threads->MostTaken(), TPrefault::Available() ? c.prefaulting : 0u);
    ASSERT_EQ(bitmap.Width(), kWidth);
    std::string first;
    const int rows = c.rowsOnly ? 100 : kHeight;
    TSamples top = ref.pixels;
    top.height = rows;
    EXPECT_EQ(CountDifferences(bitmap, top, &first), 0) << "first at " << first;
}

Bytes Whole(const Bytes& whole) { return whole; }

INSTANTIATE_TEST_SUITE_P(
    Ends, PrefaultedDecode,
    testing::Values(TAheadCase{"everyRow", Whole, false, 2, false, 1},
                    // libjpeg's warning: the rows beyond the data are made up, all of them stored
                    TAheadCase{"cutShort", [](const Bytes& w) { return Bytes(w.begin(), w.begin() + long(w.size() / 2)); },
                               false, 2, false, 1},
                    TAheadCase{"errorAfterTheRows", WithBadTableAfterScan, true, 2, false, 1},
                    TAheadCase{"noThreadFree", Whole, false, 0, false, 0},
                    TAheadCase{"rowsOnly", Whole, false, 2, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sizes that cannot be held -----------------------------------------------------------------

struct THugeCase {
    const char* name;
    friend void PrintTo(const THugeCase& c, std::ostream* os) { *os << c.name; }
    int components;
    TEncodeOptions options;
    uint64_t ceiling;  // 0: the machine's own
    std::string message;
};

class HugeHeader : public testing::TestWithParam<THugeCase> {};

// a 16 x 16 file whose frame header claims 65500 x 65500
TEST_P(HugeHeader, IsRefusedBeforeTheMemoryIsTaken)
{
    const THugeCase& c = GetParam();
    TEncodeOptions o = c.options;
    o.inputSpace = c.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, c.components), o);
    testkit::jpeg::SetFrameSize(file, 65500, 65500);

    TJPEGImage jpeg = Load(std::string(c.name) + ".jpg", file, Ceiling(c.ceiling));
    EXPECT_EQ(jpeg.Width(), 65500);
    EXPECT_EQ(jpeg.Height(), 65500);
    TBitmap bitmap;
    EXPECT_EQ(DecodeMessage(jpeg, bitmap), testkit::Sys(c.message));
    EXPECT_EQ(DecodeMessage(jpeg, bitmap), "") << "one message";
    EXPECT_TRUE(bitmap.Empty());
    uint32_t area[4] = {0, 0, 0, 0};
    EXPECT_NO_THROW(jpeg.Draw(100, 100, 2, 2, area, 8, 0));
    EXPECT_EQ(area[3], clWhite);
}

TEncodeOptions Arithmetic()
{
    TEncodeOptions o;
    o.arithmetic = true;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HugeHeader,
    testing::Values(
        // a few hundred bytes of Huffman-coded data cannot be a complete picture of that size
        THugeCase{"colourNearlyAllMissing", 3, {}, 0, Code(JERR_INPUT_EOF)},
        THugeCase{"greyNearlyAllMissing", 1, {}, 0, Code(JERR_INPUT_EOF)},
        THugeCase{"progressiveNearlyAllMissing", 3, Options([](auto& o) { o.progressive = true; }), 0,
                  Code(JERR_INPUT_EOF)},
        // arithmetic coding may be that small: the memory ceiling refuses the bitmap
        THugeCase{"arithmeticColourOverCeiling", 3, Arithmetic(), uint64_t(256) << 20, "Cannot allocate memory"},
        THugeCase{"arithmeticGreyOverCeiling", 1, Arithmetic(), uint64_t(256) << 20, "Cannot allocate memory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegMemory, LargeFlatPictureWithLittleDataDecodes)
{
    // 1025 x 1025 blocks of one grey: a few bits a block, a complete file; and the same cut to a
    // tenth, still far above the bit a block that a complete file needs at the least
    const Bytes file = testkit::jpeg::Encode(testkit::jpeg::ConstantSamples(8200, 8200, 1, 200),
                                        {.quality = 50, .inputSpace = JCS_GRAYSCALE});
    Bytes cut = file;
    cut.resize(file.size() / 10);
    for (const Bytes* f : std::initializer_list<const Bytes*>{&file, &cut}) {
        TBitmap bitmap;
        EXPECT_EQ(DecodeMessage(Load("large-flat.jpg", *f), bitmap), "");
        ASSERT_EQ(bitmap.Width(), 8200);
        EXPECT_EQ(bitmap.PixelIndex(100, 100), bitmap.PixelIndex(101, 100));
    }
}

// Arithmetic coding holds a flat picture of any size in a few bytes, so a large one that is
// nearly all missing looks like a real one; it is refused at libjpeg's first warning that its
// data is corrupt or cut short, and keeps nothing.
TEST(JpegMemory, LargeArithmeticPictures)
{
    TEncodeOptions o{.quality = 50, .inputSpace = JCS_GRAYSCALE};
    o.arithmetic = true;
    // 1025 x 1025 blocks of one grey in 127 bytes: complete, it decodes
    const Bytes flat = testkit::jpeg::Encode(testkit::jpeg::ConstantSamples(8200, 8200, 1, 200), o);
    TBitmap bitmap;
    EXPECT_EQ(DecodeMessage(Load("flat-arithmetic.jpg", flat), bitmap), "");
    ASSERT_EQ(bitmap.Width(), 8200);
    EXPECT_EQ(bitmap.PixelIndex(8199, 8199), bitmap.PixelIndex(0, 0));

    // its coded data cut in half, the end-of-image marker with it: "Premature end of JPEG file"
    const auto segments = testkit::jpeg::Segments(flat);
    const testkit::jpeg::TSegment* scan = testkit::jpeg::FindSegment(segments, 0xDA);
    ASSERT_NE(scan, nullptr);
    const size_t data = scan->offset + 2 + scan->length;
    const Bytes cut(flat.begin(), flat.begin() + ptrdiff_t(data + (scan->end - data) / 2));
    // the data of 16 x 16 colours claiming 30000 x 30000 (21 million blocks): "bad arithmetic
    // code" after a few rows; claiming 4000 x 4000 (375000 blocks), the warning is dropped
    TEncodeOptions colour;
    colour.arithmetic = true;
    Bytes bogus = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, 3), colour);
    Bytes small = bogus;
    testkit::jpeg::SetFrameSize(bogus, 30000, 30000);
    testkit::jpeg::SetFrameSize(small, 4000, 4000);

    struct TRow {
        const char* name;
        const Bytes* file;
        std::string message;
    };
    for (const TRow& row : {TRow{"cut.jpg", &cut, Code(JWRN_JPEG_EOF)}, TRow{"bogus.jpg", &bogus, Code(JWRN_ARITH_BAD_CODE)},
                            TRow{"small.jpg", &small, ""}}) {
        testkit::TPeakGrowth memory;
        TBitmap decoded;
        const std::string message = DecodeMessage(Load(row.name, *row.file, Ceiling(uint64_t(8) << 30)), decoded);
        // a 32-bit process cannot hold a 30000 x 30000 picture: refused there before decoding
        if (sizeof(void*) == 4 && row.file == &bogus)
            EXPECT_EQ(message, testkit::Sys("Cannot allocate memory")) << row.name;
        else
            EXPECT_EQ(message, row.message) << row.name;
        EXPECT_EQ(decoded.Empty(), !row.message.empty()) << row.name;
        if (memory.Resettable() && !testkit::kAddressSanitizer && !row.message.empty())
            EXPECT_LT(memory.Growth(), uint64_t(200) << 20) << row.name << ": refused, not filled in";
    }
}

// Work bounded for any file: a file of more scans than its size allows (TJpegDecoder::ScanLimit)
// is refused as the scan past the limit begins, with a message naming the limit, and keeps
// nothing; up to the limit it decodes. The hostile form: ~2,000 tiny scans claiming 20000 x 20000
// (a minute of passes over a 1.2 GB coefficient buffer without the limit).
TEST(JpegBounded, ScansBeyondTheLimitAreRefused)
{
    const auto finest = testkit::jpeg::FinestProgression(3);
    ASSERT_GT(finest.size(), size_t(2000));
    // each coefficient in one scan, whole: the data of a full picture early on
    const auto spectral = testkit::jpeg::FinestProgression(3, 0);
    const auto refusal = [](int limit) {
        return "The JPEG file has more than " + std::to_string(limit) + " scans, the most that is read of a picture of its size.";
    };
    const size_t most = size_t(TJpegDecoder::MaxScans), large = size_t(TJpegDecoder::LargePictureScans);
    struct TRow {
        const char* name;
        const std::vector<jpeg_scan_info>* script;
        size_t scans;  // the first so many of it
        int claimedSize;  // 0: the encoded 16 x 16; else 512 x 512 of noise, data enough for a
                          // large picture's row of blocks (no "nearly all missing" refusal)
        std::string message;
    };
    for (const TRow& row : {TRow{"at-the-limit.jpg", &finest, most, 0, ""},
                            TRow{"one-beyond.jpg", &finest, most + 1, 0, refusal(TJpegDecoder::MaxScans)},
                            TRow{"large-one-beyond.jpg", &spectral, large + 1, 20000, refusal(TJpegDecoder::LargePictureScans)},
                            TRow{"thousands-claiming-20000.jpg", &finest, finest.size(), 20000,
                                 refusal(TJpegDecoder::LargePictureScans)}}) {
        TEncodeOptions o;
        o.scans.assign(row.script->begin(), row.script->begin() + ptrdiff_t(row.scans));
        const int side = row.claimedSize ? 512 : 16;
        Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(side, side, 3), o);
        if (row.claimedSize)
            testkit::jpeg::SetFrameSize(file, uint16_t(row.claimedSize), uint16_t(row.claimedSize));
        TBitmap bitmap;
        const std::string message = DecodeMessage(Load(row.name, file, Ceiling(uint64_t(8) << 30)), bitmap);
        // a 32-bit process cannot hold the coefficients of a 20000 x 20000 picture
        if (sizeof(void*) == 4 && row.claimedSize)
            EXPECT_NE(message, "") << row.name;
        else
            EXPECT_EQ(message, row.message) << row.name;
        EXPECT_EQ(bitmap.Empty(), !row.message.empty()) << row.name;
    }
}

// The bitmap fits the ceiling; libjpeg's coefficients of a progressive file (2 bytes a sample)
// do not fit in what the bitmap leaves. The refusal is the one memory message of every other
// path (libjpeg names it "no backing store"), at each display depth the window may have.
TEST(JpegMemory, MultiScanBuffersShareTheCeiling)
{
    struct TRow {
        const char* name;
        int components, depth;
        uint64_t ceiling;  // 4000 x 4000: grey bitmap 16 MB and 32 MB of coefficients, colour 48 and 96
    };
    for (const TRow& row : {TRow{"grey", 1, 24, uint64_t(24) << 20}, TRow{"colour at 16 bits", 3, 16, uint64_t(64) << 20},
                            TRow{"colour at 24 bits", 3, 24, uint64_t(64) << 20}}) {
        TEncodeOptions o;
        o.inputSpace = row.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        o.progressive = true;
        Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, row.components), o);
        testkit::jpeg::SetFrameSize(file, 4000, 4000);
        TLoadOptions options = Ceiling(row.ceiling);
        options.Display.Depth = row.depth;
        TJPEGImage jpeg = Load("working-memory.jpg", file, options);
        TBitmap bitmap;
        EXPECT_EQ(DecodeMessage(jpeg, bitmap), testkit::Sys("Cannot allocate memory")) << row.name;
        jpeg.AssignTo(bitmap);
        EXPECT_EQ(bitmap.Width(), 4000) << row.name;
        EXPECT_EQ(RedOf(bitmap.Pixel(3999, 3999)), 255) << row.name;
    }
}

// The header peek walks the markers as libjpeg's reader does, so that it states the size the
// load then gives (the slicer reserves memory from it before the load): libjpeg passes over bytes
// before a marker, fill bytes and a stuffed 0xFF 0x00, reads no length for RSTn and TEM, takes a
// length under two as no payload, and reads any number of segments ahead of the frame; RSTn and
// TEM are passed over even right after SOI, ahead of APP0.
struct TPeekCase {
    const char* name;
    friend void PrintTo(const TPeekCase& c, std::ostream* os) { *os << c.name; }
    Bytes beforeFrame;  // put just ahead of the frame header
    bool atStart = false;  // put just after SOI instead, ahead of APP0
};

class PeekedSize : public testing::TestWithParam<TPeekCase> {};

TEST_P(PeekedSize, IsTheSizeTheLoadGives)
{
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(24, 16, 3));
    const auto segments = testkit::jpeg::Segments(file);
    const testkit::jpeg::TSegment* sof = testkit::jpeg::FindSegment(segments, 0xC0);
    ASSERT_NE(sof, nullptr);
    ASSERT_GT(segments.size(), 1u);
    ASSERT_EQ(segments[1].marker, 0xE0);  // the encoder's JFIF APP0 follows SOI
    file.insert(file.begin() + ptrdiff_t(GetParam().atStart ? 2 : sof->offset), GetParam().beforeFrame.begin(),
                GetParam().beforeFrame.end());

    TMemoryStream stream(file.data(), file.size());
    const THeaderPeek peek = TJPEGImage::PeekHeader(stream, TLoadOptions());
    TBitmap bitmap;
    ASSERT_EQ(DecodeMessage(Load(std::string(GetParam().name) + ".jpg", file), bitmap), "");
    EXPECT_EQ(bitmap.Width(), 24);
    EXPECT_EQ(bitmap.Height(), 16);
    EXPECT_EQ(peek.Width, 24u);
    EXPECT_EQ(peek.Height, 16u);
    EXPECT_EQ(peek.Planes.size(), 1u);
}

Bytes Repeated(const Bytes& bytes, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, PeekedSize,
    testing::Values(TPeekCase{"adjacent", {}},
                    TPeekCase{"bytesBeforeTheMarker", {0x33, 0x34, 0x30, 0x32}},
                    TPeekCase{"fillAndStuffedZero", {0xFF, 0x00, 0x12, 0xFF, 0xFF}},
                    TPeekCase{"markersWithoutLength", {0xFF, 0xD3, 0xFF, 0x01}},
                    TPeekCase{"restartBeforeApp0", {0xFF, 0xD0}, true},
                    TPeekCase{"restartsAndTemBeforeApp0", {0xFF, 0xD7, 0xFF, 0xD3, 0xFF, 0x01}, true},
                    TPeekCase{"commentOfLengthZero", {0xFF, 0xFE, 0x00, 0x00}},
                    TPeekCase{"fiveThousandComments", Repeated({0xFF, 0xFE, 0x00, 0x02}, 5000)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

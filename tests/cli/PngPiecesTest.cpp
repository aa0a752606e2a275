// --format png: every piece read back with libpng (as stored, no transformation) must hold the
// source's own samples of its rectangle, alpha included, never blended over white; transparent
// outside the picture where the piece has alpha, white where it has none.
#include "Cut.h"
#include "SliceCommand.h"

#include "Bmp.h"
#include "Files.h"
#include "Jpeg.h"
#include "Pictures.h"
#include "Png.h"
#include "PngFile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace vardolin {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::png::TSamples;
using testkit::ReadPng;
using testkit::TPngFile;

using TRgba = std::array<uint8_t, 4>;

struct TPngCase {
    const char* name;
    std::function<Bytes(TSamples&)> source;              // writes the samples it uses
    std::function<TRgba(const TSamples&, int, int)> at;  // the straight colour of a pixel
    bool alpha;                                          // the pieces are RGBA
    const char* extension = ".png";
};

void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.name; }

constexpr int W = 61, H = 47;

TSamples Samples(int colourType, int depth, uint32_t seed)
{
    return testkit::png::RandomSamples(W, H, colourType, depth, seed);
}

Bytes Palette(int entries)
{
    Bytes plte;
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            plte.push_back(uint8_t(i * (37 + 50 * c) + 11 * c));
    return plte;
}

Bytes Transparency(int entries)
{
    Bytes trns;
    for (int i = 0; i < entries; ++i)
        trns.push_back(uint8_t(i * 29 % 256));  // 0 at entry 0, then every degree of alpha
    return trns;
}

const TPngCase kCases[] = {
    {"Rgba8VaryingAlpha",
     [](TSamples& s) { s = Samples(6, 8, 1); return testkit::png::Encode(s); },
     [](const TSamples& s, int x, int y) {
         return TRgba{uint8_t(s.values[(size_t(y) * W + x) * 4]), uint8_t(s.values[(size_t(y) * W + x) * 4 + 1]),
                      uint8_t(s.values[(size_t(y) * W + x) * 4 + 2]), uint8_t(s.values[(size_t(y) * W + x) * 4 + 3])};
     },
     true},
    {"Rgba16TheHighBytes",
     [](TSamples& s) { s = Samples(6, 16, 2); return testkit::png::Encode(s); },
     [](const TSamples& s, int x, int y) {
         const size_t at = (size_t(y) * W + x) * 4;
         return TRgba{uint8_t(s.values[at] >> 8), uint8_t(s.values[at + 1] >> 8), uint8_t(s.values[at + 2] >> 8),
                      uint8_t(s.values[at + 3] >> 8)};
     },
     true},
    {"GreyAlpha",
     [](TSamples& s) { s = Samples(4, 8, 3); return testkit::png::Encode(s); },
     [](const TSamples& s, int x, int y) {
         const size_t at = (size_t(y) * W + x) * 2;
         const uint8_t g = uint8_t(s.values[at]);
         return TRgba{g, g, g, uint8_t(s.values[at + 1])};
     },
     true},
    {"PaletteWithAlphaTable",
     [](TSamples& s) {
         s = Samples(3, 8, 4);
         for (auto& v : s.values)
             v %= 40;  // indices 0..39 of 40 entries; tRNS covers the first 30
         testkit::png::TEncodeOptions options;
         const Bytes plte = Palette(40), trns = Transparency(30);
         options.beforeIdat = testkit::png::Chunk("PLTE", plte);
         const Bytes t = testkit::png::Chunk("tRNS", trns);
         options.beforeIdat.insert(options.beforeIdat.end(), t.begin(), t.end());
         return testkit::png::Encode(s, options);
     },
     [](const TSamples& s, int x, int y) {
         const int i = s.values[size_t(y) * W + x];
         const Bytes plte = Palette(40), trns = Transparency(30);
         return TRgba{plte[size_t(3 * i)], plte[size_t(3 * i + 1)], plte[size_t(3 * i + 2)],
                      uint8_t(i < 30 ? trns[size_t(i)] : 255)};
     },
     true},
    {"RgbKeyColourIsTransparent",
     [](TSamples& s) {
         s = Samples(2, 8, 5);
         for (size_t p = 0; p < s.values.size() / 3; p += 3)  // every third pixel the key colour
             s.values[3 * p] = 0, s.values[3 * p + 1] = 255, s.values[3 * p + 2] = 0;
         testkit::png::TEncodeOptions options;
         options.beforeIdat = testkit::png::Chunk("tRNS", Bytes{0, 0, 0, 255, 0, 0});
         return testkit::png::Encode(s, options);
     },
     [](const TSamples& s, int x, int y) {
         const size_t at = (size_t(y) * W + x) * 3;
         const TRgba c{uint8_t(s.values[at]), uint8_t(s.values[at + 1]), uint8_t(s.values[at + 2]), 255};
         return c[0] == 0 && c[1] == 255 && c[2] == 0 ? TRgba{0, 255, 0, 0} : c;
     },
     true},
    // gAMA 100000: the colours through the reader's gamma table, alpha as it is
    {"Rgba8WithGamma",
     [](TSamples& s) {
         s = Samples(6, 8, 10);
         testkit::png::TEncodeOptions options;
         options.beforeIdat = testkit::png::Chunk("gAMA", Bytes{0, 1, 0x86, 0xA0});
         return testkit::png::Encode(s, options);
     },
     [](const TSamples& s, int x, int y) {
         const auto gamma = [](uint16_t v) { return uint8_t(std::nearbyint(255 * std::pow(v / 255.0, 1 / 2.2))); };
         const size_t at = (size_t(y) * W + x) * 4;
         return TRgba{gamma(s.values[at]), gamma(s.values[at + 1]), gamma(s.values[at + 2]), uint8_t(s.values[at + 3])};
     },
     true},
    {"RgbWithoutAlpha",
     [](TSamples& s) { s = Samples(2, 8, 6); return testkit::png::Encode(s); },
     [](const TSamples& s, int x, int y) {
         const size_t at = (size_t(y) * W + x) * 3;
         return TRgba{uint8_t(s.values[at]), uint8_t(s.values[at + 1]), uint8_t(s.values[at + 2]), 255};
     },
     false},
    {"Grey16",
     [](TSamples& s) { s = Samples(0, 16, 7); return testkit::png::Encode(s); },
     [](const TSamples& s, int x, int y) {
         const uint8_t g = uint8_t(s.values[size_t(y) * W + x] >> 8);
         return TRgba{g, g, g, 255};
     },
     false},
    {"Bmp24",
     [](TSamples& s) {
         s = Samples(2, 8, 8);
         std::vector<uint8_t> rgb(size_t(W) * 3);
         const std::string path = testkit::TempDir() + "/bmp24-fixture.bmp";
         testkit::bmp::WriteBmp24(path, W, H, [&](int y, uint8_t* row) {
             for (int i = 0; i < W * 3; ++i)
                 row[i] = uint8_t(s.values[size_t(y) * W * 3 + size_t(i)]);
         });
         return testkit::ReadFile(path);
     },
     [](const TSamples& s, int x, int y) {
         const size_t at = (size_t(y) * W + x) * 3;
         return TRgba{uint8_t(s.values[at]), uint8_t(s.values[at + 1]), uint8_t(s.values[at + 2]), 255};
     },
     false, ".bmp"},
};

class PngPieces : public testing::TestWithParam<TPngCase> {};

TEST_P(PngPieces, HoldTheSourcesOwnSamplesOfTheirRectangles)
{
    const TPngCase& c = GetParam();
    testkit::TTempFolder tmp;
    TSamples samples;
    const std::string source = tmp / (std::string("source") + c.extension);
    testkit::WriteFileAt(source, c.source(samples));

    // uneven bands, the middle piece, and pieces reaching past the right and bottom edges
    TSliceParams params{7, 9, 11, 5, 80, 20, 60, 13};
    params.Center = true;
    std::ostringstream out, err;
    const int status = TSliceCommand::Run({"--format", "png", "--center", "--top-size", "7", "--bottom-size", "9",
                                           "--left-size", "11", "--right-size", "5", "--top-len", "80",
                                           "--bottom-len", "20", "--left-len", "60", "--right-len", "13", source,
                                           tmp / "out"},
                                          out, err);
    ASSERT_EQ(status, 0) << err.str();

    for (const TPieceRect& r : CutRects(params, W, H)) {
        const std::string name = std::string(PieceName(r.kind)) + ".png";
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(tmp / ("out/" + std::string(PieceFileName(r.kind))))) << "no BMP beside it";
        const TPngFile piece = ReadPng(tmp / ("out/" + name));
        ASSERT_TRUE(piece.ok);
        ASSERT_EQ(piece.width, r.rect.Width());
        ASSERT_EQ(piece.height, r.rect.Height());
        ASSERT_EQ(piece.depth, 8);
        ASSERT_EQ(piece.colourType, c.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
        const int channels = c.alpha ? 4 : 3;
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x) {
                const int sx = r.rect.Left + x, sy = r.rect.Top + y;
                const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                const TRgba want = inside ? c.at(samples, sx, sy) : TRgba{255, 255, 255, uint8_t(c.alpha ? 0 : 255)};
                const uint8_t* got = &piece.rows[size_t(y)][size_t(x * channels)];
                for (int k = 0; k < channels; ++k)
                    ASSERT_EQ(int(got[k]), int(want[size_t(k)]))
                        << "channel " << k << " at " << x << ", " << y << " (source " << sx << ", " << sy << ")";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PngPieces, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngPiecesTest, EmptyPiecesAreEmptyFilesAndJsonNamesThePngs)
{
    testkit::TTempFolder tmp;
    TSamples s = Samples(6, 8, 9);
    const std::string source = tmp / "skin.png";
    testkit::WriteFileAt(source, testkit::png::Encode(s));
    std::ostringstream out, err;
    // no middle (the bands meet) and a top edge of length 0
    ASSERT_EQ(TSliceCommand::Run({"--format=png", "--center", "--json", "--left-size", "40", "--right-size", "30",
                                  "--top-len", "0", source, tmp / "out"},
                                 out, err),
              0)
        << err.str();
    EXPECT_EQ(testkit::ReadFile(tmp / "out/center.png").size(), 0u);
    EXPECT_EQ(testkit::ReadFile(tmp / "out/top.png").size(), 0u);
    EXPECT_TRUE(ReadPng(tmp / "out/topleft.png").ok);
    const Bytes json = testkit::ReadFile(tmp / "out/slices.json");
    const std::string text(json.begin(), json.end());
    EXPECT_NE(text.find("\"file\": \"center.png\""), std::string::npos) << text;
    EXPECT_EQ(text.find(".bmp"), std::string::npos) << text;
}

// each piece through the whole-file writer: a piece that cannot be written is reported, the ones
// before it are written, the ones after it untouched, and no temporary file stays behind
TEST(PngPiecesTest, APieceThatCannotBeWrittenStopsTheSourceAfterTheEarlierOnes)
{
#ifdef _WIN32
    GTEST_SKIP() << "/dev/full: Linux only";
#endif
    testkit::TTempFolder tmp;
    const std::string source = tmp / "skin.png";
    testkit::WriteFileAt(source, testkit::png::Encode(Samples(6, 8, 11)));
    fs::create_directories(tmp / "out");
    fs::create_symlink("/dev/full", tmp / "out/left.png");
    testkit::WriteFileAt(tmp / "out/right.png", Bytes{'o', 'l', 'd'});
    std::ostringstream out, err;
    EXPECT_EQ(TSliceCommand::Run({"--format", "png", source, tmp / "out"}, out, err), 1);
    EXPECT_NE(err.str().find(source + ": Stream write error"), std::string::npos) << err.str();
    for (const char* name : {"topleft.png", "top.png", "topright.png"})
        EXPECT_TRUE(ReadPng(tmp / (std::string("out/") + name)).ok) << name;
    EXPECT_EQ(testkit::ReadFile(tmp / "out/right.png"), (Bytes{'o', 'l', 'd'}));
    for (const auto& entry : fs::directory_iterator(tmp / "out"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

// a JPEG's PNG pieces hold its decode: the colours of the 24-bit BMP pieces of the same cut
TEST(PngPiecesTest, JpegPiecesHoldTheSameDecodeAsItsBmpPieces)
{
    testkit::TTempFolder tmp;
    const std::string source = tmp / "photo.jpg";
    testkit::jpeg::WriteJpeg(source, 90, 70, testkit::PlasmaRows(90, 12));
    const std::vector<std::string> values = {"--center", "--top-size", "13", "--left-size", "17", "--top-len", "90",
                                             source};
    std::ostringstream out, err;
    std::vector<std::string> png = {"--format", "png"}, bmp = {"--depth", "24"};
    png.insert(png.end(), values.begin(), values.end());
    bmp.insert(bmp.end(), values.begin(), values.end());
    png.push_back(tmp / "png");
    bmp.push_back(tmp / "bmp");
    ASSERT_EQ(TSliceCommand::Run(png, out, err), 0) << err.str();
    ASSERT_EQ(TSliceCommand::Run(bmp, out, err), 0) << err.str();
    for (TPieceKind kind : {pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom, pkCenter}) {
        const std::string name = PieceName(kind);
        SCOPED_TRACE(name);
        const TPngFile piece = ReadPng(tmp / ("png/" + name + ".png"));
        ASSERT_TRUE(piece.ok);
        ASSERT_EQ(piece.colourType, PNG_COLOR_TYPE_RGB);
        const Bytes file = testkit::ReadFile(tmp / ("bmp/" + name + ".bmp"));
        ASSERT_GE(file.size(), 54u);
        const int width = int(file[18] | file[19] << 8), height = int(file[22] | file[23] << 8);
        ASSERT_EQ(piece.width, width);
        ASSERT_EQ(piece.height, height);
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* bgr = &file[54 + size_t(height - 1 - y) * stride + size_t(x) * 3];
                const uint8_t* rgb = &piece.rows[size_t(y)][size_t(x) * 3];
                ASSERT_TRUE(rgb[0] == bgr[2] && rgb[1] == bgr[1] && rgb[2] == bgr[0]) << "at " << x << ", " << y;
            }
    }
}

TEST(PngPiecesTest, FormatNotOfferedIsAUsageError)
{
    std::ostringstream out, err;
    EXPECT_EQ(TSliceCommand::Run({"--format", "gif", "a.png", "out"}, out, err), 2);
    EXPECT_NE(err.str().find("'--format' takes bmp, png or 9png, not 'gif'"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vardolin

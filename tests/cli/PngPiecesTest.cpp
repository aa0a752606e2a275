// --format png: every piece is an exact crop of the source's own samples. Each piece, read back
// with libpng (no transformation but sub-byte samples one a byte), must hold libpng's own decode of
// the source over its rectangle, in the source's colour type and depth, with its PLTE, tRNS and
// colour chunks; the pixels outside the picture transparent where the piece can say so, else
// white. BMP and JPEG sources give 8-bit RGB, RGBA (a BMP's alpha mask) or grey (a grey JPEG,
// libjpeg's plain decode).
#include "Cut.h"
#include "SliceCommand.h"

#include "Bmp.h"
#include "Corpora.h"
#include "Files.h"
#include "Jpeg.h"
#include "LibjpegReference.h"
#include "Pictures.h"
#include "Png.h"
#include "PngFile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace vardolin {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::png::TSamples;
using testkit::ReadPng;
using testkit::TPngFile;

// the chunks of a PNG file in order, each as its type and data (the CRCs unchecked: libpng checks them)
std::vector<std::pair<std::string, Bytes>> ChunksOf(const Bytes& file)
{
    std::vector<std::pair<std::string, Bytes>> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        if (at + 12 + length > file.size())
            break;
        chunks.emplace_back(std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                            Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length)));
        at += 12 + length;
    }
    return chunks;
}

// The pieces of `params` in `dir` against the source as libpng decodes it: the same colour type,
// depth, palette and transparency; inside the picture the source's bytes; outside `outside` (a
// pixel's bytes; not checked when empty).
void ExpectExactCrops(const TPngFile& source, const std::string& dir, const TSliceParams& params, const Bytes& outside)
{
    ASSERT_TRUE(source.ok) << source.error;
    const size_t size = size_t(source.PixelBytes());
    for (const TPieceRect& r : CutRects(params, source.width, source.height)) {
        const std::string name = std::string(PieceName(r.kind)) + ".png";
        SCOPED_TRACE(name);
        if (r.rect.Width() <= 0 || r.rect.Height() <= 0) {
            EXPECT_EQ(testkit::ReadFile(dir + "/" + name).size(), 0u);
            continue;
        }
        const TPngFile piece = ReadPng(dir + "/" + name);
        ASSERT_TRUE(piece.ok) << piece.error;
        ASSERT_EQ(piece.width, r.rect.Width());
        ASSERT_EQ(piece.height, r.rect.Height());
        ASSERT_EQ(piece.colourType, source.colourType);
        ASSERT_EQ(piece.depth, source.depth);
        if (source.colourType == 3) {
            EXPECT_EQ(piece.palette, source.palette);
            EXPECT_EQ(piece.transparency, source.transparency);
        } else if (source.colourType == 0 || source.colourType == 2) {
            EXPECT_EQ(piece.transparency, source.transparency);
        }
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x) {
                const int64_t sx = int64_t(r.rect.Left) + x, sy = int64_t(r.rect.Top) + y;
                const bool inside = sx >= 0 && sx < source.width && sy >= 0 && sy < source.height;
                if (!inside && outside.empty())
                    continue;
                const uint8_t* want = inside ? &source.rows[size_t(sy)][size_t(sx) * size] : outside.data();
                const uint8_t* got = &piece.rows[size_t(y)][size_t(x) * size];
                ASSERT_TRUE(std::equal(got, got + size, want))
                    << "at " << x << ", " << y << " (source " << sx << ", " << sy << ")";
            }
    }
}

constexpr int W = 61, H = 47;
// uneven bands, the middle piece, and pieces reaching past the right and bottom edges
const std::vector<std::string> kValues = {"--center", "--top-size", "7", "--bottom-size", "9", "--left-size", "11",
                                          "--right-size", "5", "--top-len", "80", "--bottom-len", "20",
                                          "--left-len", "60", "--right-len", "13"};
TSliceParams Values()
{
    TSliceParams params{7, 9, 11, 5, 80, 20, 60, 13};
    params.Center = true;
    return params;
}

// vardolin-slice --format png with kValues; its exit status, standard error in `err`
int SlicePng(const std::string& source, const std::string& out, std::string& err,
             std::vector<std::string> values = kValues)
{
    std::vector<std::string> args = {"--format", "png"};
    args.insert(args.end(), values.begin(), values.end());
    args.push_back(source);
    args.push_back(out);
    std::ostringstream o, e;
    const int status = TSliceCommand::Run(args, o, e);
    err = e.str();
    return status;
}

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

// a PNG of random samples with these chunks before its image data
Bytes Encode(int colourType, int depth, uint32_t seed, const std::vector<std::pair<std::string, Bytes>>& chunks = {},
             int interlace = 0, int indexLimit = 0)
{
    TSamples s = Samples(colourType, depth, seed);
    if (indexLimit)
        for (auto& v : s.values)
            v = uint16_t(v % indexLimit);
    testkit::png::TEncodeOptions options;
    options.interlace = interlace;
    for (const auto& [type, data] : chunks) {
        const Bytes c = testkit::png::Chunk(type, data);
        options.beforeIdat.insert(options.beforeIdat.end(), c.begin(), c.end());
    }
    return testkit::png::Encode(s, options);
}

struct TPngCase {
    const char* name;
    std::function<Bytes()> source;
    Bytes outside;  // a pixel's bytes where a piece lies outside the picture
};

void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.name; }

const Bytes kGamma100000 = {0, 1, 0x86, 0xA0};

const TPngCase kCases[] = {
    {"Rgba8", [] { return Encode(6, 8, 1); }, {255, 255, 255, 0}},
    {"Rgba16KeepsItsLowBytes", [] { return Encode(6, 16, 2); }, {255, 255, 255, 255, 255, 255, 0, 0}},
    {"Rgb16Interlaced", [] { return Encode(2, 16, 3, {}, 1); }, {255, 255, 255, 255, 255, 255}},
    {"Rgb8WithGammaKeepsItsSamples", [] { return Encode(2, 8, 4, {{"gAMA", kGamma100000}}); }, {255, 255, 255}},
    {"Rgb8KeyColourOutsideIsTheKey",
     [] { return Encode(2, 8, 5, {{"tRNS", Bytes{0, 0, 0, 255, 0, 0}}}); },
     {0, 255, 0}},
    {"Rgb16KeyColour", [] { return Encode(2, 16, 6, {{"tRNS", Bytes{0x12, 0x34, 0, 255, 0xAB, 0xCD}}}); },
     {0x12, 0x34, 0, 255, 0xAB, 0xCD}},
    {"Grey16", [] { return Encode(0, 16, 7); }, {255, 255}},
    {"Grey8KeyColour", [] { return Encode(0, 8, 8, {{"tRNS", Bytes{0, 7}}}); }, {7}},
    {"Grey4", [] { return Encode(0, 4, 9); }, {15}},
    {"Grey2Interlaced", [] { return Encode(0, 2, 10, {}, 1); }, {3}},
    {"Grey1", [] { return Encode(0, 1, 11); }, {1}},
    {"GreyAlpha8", [] { return Encode(4, 8, 12); }, {255, 0}},
    {"GreyAlpha16", [] { return Encode(4, 16, 13); }, {255, 255, 0, 0}},
    {"Palette8WithAlphaTable",
     [] { return Encode(3, 8, 14, {{"PLTE", Palette(40)}, {"tRNS", Transparency(30)}}, 0, 40); },
     {0}},  // entry 0 is fully transparent
    {"Palette4NearestWhiteOutside",
     [] {
         Bytes plte = Palette(16);
         plte[15] = plte[16] = plte[17] = 250;  // entry 5, nearest to white
         return Encode(3, 4, 15, {{"PLTE", plte}});
     },
     {5}},
    {"Palette2Interlaced", [] { return Encode(3, 2, 16, {{"PLTE", Palette(4)}}, 1); }, {}},
    {"Palette1", [] { return Encode(3, 1, 17, {{"PLTE", Bytes{0, 0, 0, 255, 255, 255}}}); }, {1}},
};

class PngPieces : public testing::TestWithParam<TPngCase> {};

TEST_P(PngPieces, AreExactCropsOfTheSourcesSamples)
{
    const TPngCase& c = GetParam();
    testkit::TTempFolder tmp;
    const std::string source = tmp / "source.png";
    testkit::WriteFileAt(source, c.source());
    std::string err;
    ASSERT_EQ(SlicePng(source, tmp / "out", err), 0) << err;
    for (TPieceKind kind : CutPieceKinds(Values()))
        EXPECT_FALSE(fs::exists(tmp / ("out/" + std::string(PieceFileName(kind))))) << "no BMP beside it";
    ExpectExactCrops(ReadPng(source), tmp / "out", Values(), c.outside);
}

INSTANTIATE_TEST_SUITE_P(Sources, PngPieces, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// gAMA, cHRM, sRGB and iCCP as the source holds them, in its order and before PLTE; a gAMA that
// comes after the image data (where it counts for nothing) is not copied
TEST(PngPiecesTest, ColourChunksAreCopiedIntoEveryPiece)
{
    testkit::TTempFolder tmp;
    Bytes cHRM;
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        cHRM.insert(cHRM.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    Bytes profile(300);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 7);
    Bytes iCCP = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const Bytes compressed = testkit::png::Compress(profile);
    iCCP.insert(iCCP.end(), compressed.begin(), compressed.end());
    const std::vector<std::pair<std::string, Bytes>> colour = {
        {"gAMA", kGamma100000}, {"cHRM", cHRM}, {"sRGB", Bytes{1}}, {"iCCP", iCCP}};
    std::vector<std::pair<std::string, Bytes>> chunks = colour;
    chunks.push_back({"PLTE", Palette(16)});
    Bytes file = Encode(3, 4, 20, chunks);
    // a second gAMA after IDAT, before IEND
    const Bytes late = testkit::png::Chunk("gAMA", Bytes{0, 0, 0xB1, 0x8F});
    file.insert(file.end() - 12, late.begin(), late.end());
    const std::string source = tmp / "source.png";
    testkit::WriteFileAt(source, file);
    std::string err;
    ASSERT_EQ(SlicePng(source, tmp / "out", err), 0) << err;
    for (TPieceKind kind : CutPieceKinds(Values())) {
        const std::string name = std::string(PieceName(kind)) + ".png";
        SCOPED_TRACE(name);
        const Bytes piece = testkit::ReadFile(tmp / ("out/" + name));
        if (piece.empty())
            continue;
        ASSERT_TRUE(ReadPng(tmp / ("out/" + name)).ok);
        std::vector<std::pair<std::string, Bytes>> before;  // between IHDR and PLTE
        for (const auto& chunk : ChunksOf(piece)) {
            if (chunk.first == "PLTE")
                break;
            if (chunk.first != "IHDR")
                before.push_back(chunk);
        }
        EXPECT_EQ(before, colour);
        size_t gammas = 0;
        for (const auto& chunk : ChunksOf(piece))
            gammas += chunk.first == "gAMA";
        EXPECT_EQ(gammas, 1u);
    }
    ExpectExactCrops(ReadPng(source), tmp / "out", Values(), {});
}

// A 32-bit BMP whose V5 header names an alpha mask: RGBA pieces of its colours and alpha as they
// are (never blended); a 24-bit one: RGB. Both against the file's own pixel bytes.
TEST(PngPiecesTest, BmpPiecesHoldTheFilesColoursAndItsAlphaMask)
{
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "V5, 32 bits, alpha mask" : "24 bits");
        testkit::TTempFolder tmp;
        testkit::bmp::TBmp b;
        b.width = W;
        b.height = -H;  // top-down
        b.bits = alpha ? 32 : 24;
        if (alpha) {
            b.headerSize = 124;
            b.compression = 3;  // bit fields
            b.masks[0] = 0x0000FF00, b.masks[1] = 0x00FF0000, b.masks[2] = 0xFF000000;
            b.alphaMask = 0x000000FF;
        }
        std::vector<std::vector<uint32_t>> values(H, std::vector<uint32_t>(W));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                values[size_t(y)][size_t(x)] = uint32_t(x * 2654435761u + y * 40503u) & (alpha ? 0xFFFFFFFF : 0xFFFFFF);
        b.pixels = testkit::bmp::PackRows(values, b.bits);
        const std::string source = tmp / "source.bmp";
        testkit::WriteFileAt(source, testkit::bmp::File(b));
        std::string err;
        ASSERT_EQ(SlicePng(source, tmp / "out", err), 0) << err;

        // the picture as the expected decode: red, green, blue (and alpha) bytes
        TPngFile expected;
        expected.ok = true;
        expected.width = W;
        expected.height = H;
        expected.colourType = alpha ? 6 : 2;
        expected.depth = 8;
        for (int y = 0; y < H; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < W; ++x) {
                const uint32_t v = values[size_t(y)][size_t(x)];
                if (alpha)
                    row.insert(row.end(), {uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), uint8_t(v)});
                else
                    row.insert(row.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
            }
            expected.rows.push_back(row);
        }
        ExpectExactCrops(expected, tmp / "out", Values(), alpha ? Bytes{255, 255, 255, 0} : Bytes{255, 255, 255});
    }
}

// libjpeg's decode with the reader's settings and nothing after it: a grey file stays 8-bit grey
TPngFile LibjpegDecode(const Bytes& file)
{
    std::vector<uint8_t> memory;
    testkit::jpeg::LibjpegDecode(file, [&memory](size_t bytes) {
        memory.resize(bytes);
        return memory.data();
    });
    TPngFile out;
    out.ok = true;
    out.width = W;
    out.height = H;
    out.colourType = 0;
    out.depth = 8;
    const size_t stride = (size_t(W) + 3) & ~size_t(3);
    for (int y = 0; y < H; ++y)
        out.rows.emplace_back(memory.begin() + long(size_t(y) * stride), memory.begin() + long(size_t(y) * stride + W));
    return out;
}

// a grey JPEG's pieces are 8-bit grey, libjpeg's own samples (the window dithers them to 236
// greys); a progressive one too, which decodes every row before the first
TEST(PngPiecesTest, GreyJpegPiecesHoldLibjpegsPlainDecode)
{
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        testkit::TTempFolder tmp;
        const std::string source = tmp / "grey.jpg";
        testkit::jpeg::TEncodeOptions options;
        options.inputSpace = JCS_GRAYSCALE;
        options.progressive = progressive;
        options.hSampling = options.vSampling = 1;
        testkit::jpeg::WriteJpeg(source, W, H, 1, [](int y, uint8_t* row) {
            for (int x = 0; x < W; ++x)
                row[x] = uint8_t(x * 7 + y * 13 + ((x * y) & 31));  // 121 and 128 among them
        }, options);
        std::string err;
        ASSERT_EQ(SlicePng(source, tmp / "out", err), 0) << err;
        ExpectExactCrops(LibjpegDecode(testkit::ReadFile(source)), tmp / "out", Values(), {255});
    }
}

// --auto with PNG pieces: the suggestion reads the picture's source bitmap (which a load of the
// exact samples alone does not make), so it is the one the BMP pieces get
TEST(PngPiecesTest, TheSuggestedBorderIsTheSameAsForBmpPieces)
{
    testkit::TTempFolder tmp;
    TSamples s = Samples(6, 8, 30);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 12 && x < W - 15 && y >= 9 && y < H - 11;
            const uint16_t frame[4] = {uint16_t(x < 12 && x % 3 == 0 ? 20 * x : 0), 0, 255, 255};
            const uint16_t middle[4] = {250, 250, 250, 200};
            for (int c = 0; c < 4; ++c)
                s.At(uint32_t(x), uint32_t(y), c) = inside ? middle[c] : frame[c];
        }
    const std::string source = tmp / "frame.png";
    testkit::WriteFileAt(source, testkit::png::Encode(s));
    std::ostringstream out, err;
    ASSERT_EQ(TSliceCommand::Run({"--auto", "--json", source, tmp / "bmp"}, out, err), 0) << err.str();
    ASSERT_EQ(TSliceCommand::Run({"--auto", "--json", "--format", "png", source, tmp / "png"}, out, err), 0)
        << err.str();
    const auto margins = [](const Bytes& json) {
        const std::string text(json.begin(), json.end());
        const size_t at = text.find("\"margins\"");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('}', at) - at);
    };
    const std::string bmp = margins(testkit::ReadFile(tmp / "bmp/slices.json"));
    EXPECT_NE(bmp, "");
    EXPECT_EQ(margins(testkit::ReadFile(tmp / "png/slices.json")), bmp);
}

// Every PngSuite file that libpng reads: each piece is libpng's own decode of its rectangle, as
// stored; with bands that reach past the picture, and the middle piece. The files that libpng
// refuses (the x* ones) are refused too.
TEST(PngPiecesTest, PngSuiteEveryPieceIsLibpngsDecodeOfItsRectangle)
{
    const std::string suite = testkit::Corpus("pngsuite");
    VARDOLIN_REQUIRE_CORPUS(suite);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (entry.path().extension() != ".png")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const TPngFile source = ReadPng(entry.path().string());
        testkit::TTempFolder tmp;
        std::string err;
        const std::vector<std::string> values = {"--center", "--top-size", "5", "--bottom-size", "3", "--left-size",
                                                 "6", "--right-size", "4", "--top-len", "40", "--bottom-len",
                                                 "40", "--left-len", "7", "--right-len", "7"};
        const int status = SlicePng(entry.path().string(), tmp / "out", err, values);
        if (!source.ok) {
            EXPECT_EQ(status, 1) << "libpng refuses it: " << source.error;
            continue;
        }
        ASSERT_EQ(status, 0) << err;
        TSliceParams params{5, 3, 6, 4, 40, 40, 7, 7};
        params.Center = true;
        ExpectExactCrops(source, tmp / "out", params, {});
        ++files;
    }
    EXPECT_GE(files, 150u);
}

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

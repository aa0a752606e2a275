// The command line's load of only the rows its pieces read (LoadForCut: TCutOptions::Rows from
// CutRows) against the window's whole load: the pieces (and the picture's own samples that PNG
// pieces are made of) are the same bytes, for every format, over
// random values (negative, huge, pieces outside the picture) and over the corpora.
#include "Cut.h"
#include "system/Errors.h"
#include "ExactSamples.h"

#include "Bmp.h"
#include "Files.h"
#include "Jpeg.h"
#include "Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>

using namespace vardolin;
using namespace testkit;

namespace {

// every piece of a cut as bytes; a refused cut as its message
std::vector<std::string> Pieces(const std::string& path, const TSliceParams& params, bool rowsOnly, int depth)
{
    TLoadOptions options = TLoadOptions::ForDisplay(depth);
    options.Limits.Memory = std::make_shared<TPixelAllocator>(64 << 20);  // a huge value is refused, in both loads alike
    std::vector<std::string> out;
    try {
        TPicture picture;
        if (rowsOnly)
            LoadForCut(picture, path, params, options);
        else
            picture.LoadFromFile(path, options);
        CutPieces(picture, params, options, [&](TPieceKind kind, const TBitmap& piece) {
            std::string bytes = std::to_string(kind) + ":" + std::to_string(piece.Width()) + "x" +
                                std::to_string(piece.Height()) + ":";
            for (int y = 0; y < piece.Height() && !piece.Empty(); ++y)
                bytes.append(reinterpret_cast<const char*>(piece.ScanLine(y)), piece.RowStride());
            out.push_back(bytes);
        });
        // the command line's PNG pieces: the picture's own samples over the same rectangles
        TLoadOptions exact = options;
        exact.Cut.ExactSamples = true;
        TPicture own;
        if (rowsOnly)
            LoadForCut(own, path, params, exact);
        else
            own.LoadFromFile(path, exact);
        const TExactSamples samples(own);
        const size_t pixelBytes = size_t(samples.Format().PixelBytes());
        for (const TPieceRect& r : CutRects(params, picture.Width(), picture.Height())) {
            const int64_t x0 = std::max<int64_t>(r.rect.Left, 0), y0 = std::max<int64_t>(r.rect.Top, 0);
            const int64_t x1 = std::min<int64_t>(int64_t(r.rect.Left) + r.rect.Width(), samples.Width());
            const int64_t y1 = std::min<int64_t>(int64_t(r.rect.Top) + r.rect.Height(), samples.Height());
            if (r.rect.Width() <= 0 || r.rect.Height() <= 0 || x0 >= x1 || y0 >= y1)
                continue;
            std::string row(size_t(x1 - x0) * pixelBytes, '\0');
            for (int64_t y = y0; y < y1; ++y) {
                samples.ReadRow(int(y), int(x0), int(x1 - x0), reinterpret_cast<uint8_t*>(row.data()));
                out.push_back(row);
            }
        }
    } catch (const Exception& e) {
        out.push_back("error: " + e.Message());
    }
    return out;
}

TSliceParams RandomParams(std::mt19937& r, int W, int H)
{
    auto value = [&](int side) {
        switch (r() % 6) {
        case 0: return int(r() % 4);
        case 1: return int(r() % uint32_t(side + 3));
        case 2: return -int(r() % 5);
        case 3: return side + int(r() % 9);
        case 4: return int(r() % 3) == 0 ? INT_MAX - int(r() % 3) : INT_MIN + int(r() % 3);
        default: return int(r() % uint32_t(side / 2 + 1));
        }
    };
    TSliceParams p;
    p.TopSize = value(H);
    p.BottomSize = value(H);
    p.LeftSize = value(W);
    p.RightSize = value(W);
    p.TopLen = value(W);
    p.BottomLen = value(W);
    p.LeftLen = value(H);
    p.RightLen = value(H);
    p.Center = r() % 3 == 0;  // the middle piece reads the rows between the bands
    return p;
}

void ExpectSamePieces(const std::string& path, int W, int H, uint32_t seed)
{
    std::mt19937 r(seed);
    for (int round = 0; round < 12; ++round) {
        TSliceParams p = round == 0 ? TSliceParams() : RandomParams(r, W, H);
        const int depth = round % 4 == 3 ? 8 : round % 4 == 2 ? 24 : 32;
        ASSERT_EQ(Pieces(path, p, true, depth), Pieces(path, p, false, depth)) << path << " round " << round;
    }
}

TEST(RowsNeeded, CutRowsAreThoseOfThePiecesInsideThePicture)
{
    TSliceParams p;  // 20 everywhere
    auto rows = CutRows(p, 100, 80);
    std::vector<bool> needed(80, false);
    for (auto [a, b] : rows)
        for (int64_t y = a; y < b; ++y)
            needed[size_t(y)] = true;
    for (int y = 0; y < 80; ++y)
        EXPECT_EQ(needed[size_t(y)], y < 40 || y >= 60) << y;
    // pieces of no width (the left and right bands 0) read no rows: only the top and bottom ones
    TSliceParams narrow;
    narrow.LeftSize = narrow.RightSize = 0;
    std::vector<bool> narrowRows(80, false);
    for (auto [a, b] : CutRows(narrow, 100, 80))
        for (int64_t y = a; y < b; ++y)
            narrowRows[size_t(y)] = true;
    for (int y = 0; y < 80; ++y)
        EXPECT_EQ(narrowRows[size_t(y)], y < 20 || y >= 60) << "no width: " << y;
    p.TopSize = INT_MAX;  // a piece reaching past the picture reads to its last row, no further
    for (auto [a, b] : CutRows(p, 100, 80)) {
        EXPECT_GE(a, 0);
        EXPECT_LE(b, 80);
    }
}

// The rows are found for the size the header states; a picture that loads at any other size, or
// a header that states none, reads every row.
TEST(RowsNeeded, TheRowsAreThoseOfTheHeadersSizeAlone)
{
    THeaderPeek peek;
    peek.Width = 100, peek.Height = 80;
    const TLoadOptions load = CutLoadOptions(TLoadOptions(), TSliceParams{}, peek);
    const TRowSet rows = load.Cut.RowsFor(100, 80);
    EXPECT_FALSE(rows.All());
    EXPECT_EQ(rows.Count(80), 60u);
    EXPECT_TRUE(load.Cut.RowsFor(100, 81).All());
    EXPECT_TRUE(load.Cut.RowsFor(101, 80).All());
    EXPECT_TRUE(CutLoadOptions(TLoadOptions(), TSliceParams{}, THeaderPeek()).Cut.RowsFor(100, 80).All());
}

TEST(RowsNeeded, PngPiecesEqualAWholeLoads)
{
    struct TKind {
        int colourType, depth, interlace;
    };
    const TKind kinds[] = {{2, 8, 0}, {6, 8, 0}, {2, 16, 1}, {0, 16, 0}, {4, 8, 1}, {3, 8, 0}, {0, 2, 1}, {6, 16, 0}};
    uint32_t seed = 1;
    for (const TKind& k : kinds) {
        png::TSamples s = png::RandomSamples(37, 29, k.colourType, k.depth, seed);
        png::TEncodeOptions o;
        o.interlace = k.interlace;
        if (k.colourType == 3) {
            Bytes plte;
            for (int i = 0; i < 256; ++i)
                plte.insert(plte.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
            o.beforeIdat = png::Chunk("PLTE", plte);
            const Bytes trns = png::Chunk("tRNS", {0, 128, 255, 7});
            o.beforeIdat.insert(o.beforeIdat.end(), trns.begin(), trns.end());
        }
        std::string path = WriteFile("rows" + std::to_string(seed) + ".png", png::Encode(s, o));
        ExpectSamePieces(path, 37, 29, seed++);
    }
}

TEST(RowsNeeded, JpegPiecesEqualAWholeLoads)
{
    for (int components : {3, 1}) {
        for (int h : {2, 1}) {
            jpeg::TEncodeOptions o;
            o.hSampling = h;
            o.vSampling = h;
            if (components == 1)
                o.inputSpace = JCS_GRAYSCALE;
            std::string path = WriteFile("rows" + std::to_string(components) + std::to_string(h) + ".jpg",
                                         jpeg::Encode(jpeg::NoisySamples(61, 83, components, uint32_t(h)), o));
            ExpectSamePieces(path, 61, 83, uint32_t(components * 10 + h));
        }
    }
}

TEST(RowsNeeded, BmpPiecesEqualAWholeLoads)
{
    // bottom-up and top-down, every depth, and a file shorter than its rows (the rest 0)
    std::mt19937 r(9);
    uint32_t seed = 200;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        for (int topDown : {0, 1}) {
            for (int cutShort : {0, 1}) {
                bmp::TBmp b;
                b.width = 23;
                b.height = topDown ? -19 : 19;
                b.bits = uint16_t(bits);
                if (bits <= 8)
                    for (int i = 0; i < (1 << bits); ++i)
                        b.palette.push_back(uint32_t(r()) & 0xFFFFFF);
                std::vector<std::vector<uint32_t>> values(19, std::vector<uint32_t>(23));
                for (auto& row : values)
                    for (auto& v : row)
                        v = uint32_t(r()) & (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
                b.pixels = bmp::PackRows(values, bits);
                if (cutShort)
                    b.pixels.resize(b.pixels.size() / 3);
                std::string path = WriteFile("rows" + std::to_string(seed) + ".bmp", bmp::File(b));
                ExpectSamePieces(path, 23, 19, seed++);
            }
        }
    }
}

// Run-length data for a picture `width` wide and `height` tall, bottom row first: random encoded
// and absolute runs (past the right edge too, where they are clipped), deltas and ends of line,
// the end of the bitmap before the top row or not at all.
Bytes RandomRunLength(std::mt19937& r, bool four, int width, int height)
{
    Bytes data;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width + 4;) {
            const int kind = int(r() % 8), count = 1 + int(r() % 12);
            if (kind < 4) {  // an encoded run
                data.insert(data.end(), {uint8_t(count), uint8_t(r())});
            } else if (kind < 7) {  // an absolute run of at least 3, padded to 16 bits
                const int n = count + 2, bytes = four ? (n + 1) / 2 : n;
                data.insert(data.end(), {0, uint8_t(n)});
                for (int i = 0; i < bytes; ++i)
                    data.push_back(uint8_t(r()));
                if (bytes & 1)
                    data.push_back(0);
            } else {  // a delta: right, and now and then up
                const int up = r() % 4 == 0 ? 1 : 0;
                data.insert(data.end(), {0, 2, uint8_t(count), uint8_t(up)});
                row += up;
            }
            x += kind < 7 ? count + (kind >= 4 ? 2 : 0) : count;
        }
        data.insert(data.end(), {0, 0});
    }
    if (r() % 2)
        data.insert(data.end(), {0, 1});
    return data;
}

TEST(RowsNeeded, RunLengthBmpPiecesEqualAWholeLoads)
{
    std::mt19937 r(31);
    uint32_t seed = 300;
    for (int bits : {8, 4}) {
        for (int round = 0; round < 3; ++round) {
            bmp::TBmp b;
            b.width = 29;
            b.height = 31;
            b.bits = uint16_t(bits);
            b.compression = bits == 8 ? 1 : 2;
            for (int i = 0; i < (1 << bits); ++i)
                b.palette.push_back(uint32_t(r()) & 0xFFFFFF);
            b.pixels = RandomRunLength(r, bits == 4, b.width, b.height);
            std::string path = WriteFile("rows" + std::to_string(seed) + ".bmp", bmp::File(b));
            ExpectSamePieces(path, 29, 31, seed++);
        }
    }
}

TEST(RowsNeeded, CorporaPiecesEqualAWholeLoads)
{
    const std::filesystem::path corpora(VARDOLIN_CORPORA);
    if (!std::filesystem::is_directory(corpora))
        GTEST_SKIP() << "no corpora at " << corpora;
    uint32_t seed = 100;
    for (const char* folder : {"jpeg", "pngsuite", "bmpsuite/g", "bmpsuite/q", "bmpsuite/b"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(corpora / folder, ec)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".png" && ext != ".jpg" && ext != ".bmp")
                continue;
            TPicture probe;
            int W = 32, H = 32;
            try {
                probe.LoadFromFile(e.path().string());
                W = probe.Width();
                H = probe.Height();
            } catch (const Exception&) {
            }
            ExpectSamePieces(e.path().string(), W, H, seed++);
        }
    }
}

}  // namespace

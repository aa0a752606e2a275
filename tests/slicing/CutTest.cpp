// The piece table and the cut: sizes, exact pixels, white where there is no source pixel, pieces
// that stay as they were handed over, and failures that stop the cut part-way.
#include "Cut.h"
#include "SystemText.h"
#include "system/Errors.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace vardolin;
using namespace vardolin::test;

namespace {

// never white (blue 0x55), different at every position of a picture up to 256 x 256
uint32_t SourceColour(int x, int y) { return RGB(uint8_t(x), uint8_t(y), 0x55); }

TPicture MakePicture(int W, int H, TPixelFormat pf = pf24bit)
{
    TPicture picture;
    picture.SetGraphic(std::make_unique<TBitmap>(MakeBitmap(pf, W, H, SourceColour)));
    return picture;
}

TSliceParams Params(std::initializer_list<std::pair<int TSliceParams::*, int>> changes)
{
    TSliceParams p;
    for (auto [field, value] : changes)
        p.*field = value;
    return p;
}

// what an empty piece reports as its height: the absolute value, wrapping at the most negative
int AbsoluteHeight(int h) { return h < 0 ? int(0u - uint32_t(h)) : h; }

using TPieces = std::map<TPieceKind, TBitmap>;

// The cut, keeping copies of what it hands over; stops rethrowing whatever the cut raised.
TLoadOptions PieceOptions(TPixelFormat pf, uint64_t ceiling = DefaultMemoryCeiling())
{
    TLoadOptions options;
    options.Cut.PieceFormat = pf;
    options.Limits.Memory = std::make_shared<TPixelAllocator>(ceiling);
    return options;
}

TPieces Cut(const TPicture& picture, const TSliceParams& params, TPixelFormat pf = pf32bit,
            uint64_t ceiling = DefaultMemoryCeiling())
{
    TPieces pieces;
    CutPieces(picture, params, PieceOptions(pf, ceiling), [&](TPieceKind kind, const TBitmap& piece) {
        EXPECT_EQ(pieces.count(kind), 0u) << "handed over twice";
        EXPECT_EQ(pieces.size(), size_t(kind)) << "out of order";
        pieces.emplace(kind, piece);
    });
    return pieces;
}

// Every piece has its rectangle's size and holds, pixel for pixel, the source where the rectangle
// lies inside the W x H picture and white everywhere else (never an earlier piece's pixels).
void ExpectPieces(const TPieces& pieces, size_t count, const TPicture& picture, const TSliceParams& params,
                  TPixelFormat pf)
{
    ASSERT_EQ(pieces.size(), count);
    const int W = picture.Width(), H = picture.Height();
    // the colours as the source holds them (a paletted source holds its nearest entries)
    const auto* source = dynamic_cast<const TBitmap*>(picture.Graphic());
    for (const auto& [kind, piece] : pieces) {
        SCOPED_TRACE(PieceFileName(kind));
        const TRect r = PieceRect(kind, params, W, H);
        EXPECT_EQ(piece.Width(), r.Width());
        EXPECT_EQ(piece.Height(), AbsoluteHeight(r.Height()));
        EXPECT_EQ(piece.PixelFormat(), pf);
        EXPECT_EQ(piece.Palette(), DefaultPalette(pf));
        EXPECT_EQ(piece.Empty(), r.Width() == 0 || r.Height() == 0);
        if (piece.Empty())
            continue;
        EXPECT_FALSE(piece.BottomUp());
        for (int y = 0; y < piece.Height(); ++y)
            for (int x = 0; x < piece.Width(); ++x) {
                const int64_t sx = int64_t(r.Left) + x, sy = int64_t(r.Top) + y;
                const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                const uint32_t expected = inside ? source->Pixel(int(sx), int(sy)) : clWhite;
                ASSERT_EQ(piece.Pixel(x, y), AsHeldBy(pf, expected)) << "at " << x << "," << y;
                if (pf == pf32bit) {  // opaque RGB32 for the window
                    ASSERT_EQ(piece.ScanLine(y)[4 * x + 3], 0xFF);
                }
            }
    }
}

// ---- the piece table ------------------------------------------------------------------------

struct TTableCase {
    const char* name;
    TSliceParams params;
    int W, H;
    std::array<TRect, PieceCount> rects;
};

const TTableCase kTableCases[] = {
    {"Defaults100x80", {}, 100, 80,
     {{{0, 0, 20, 20}, {20, 0, 40, 20}, {80, 0, 100, 20}, {0, 20, 20, 40},
       {80, 20, 100, 40}, {0, 60, 20, 80}, {20, 60, 40, 80}, {80, 60, 100, 80}}}},
    {"TopSize10LeftSize30TopLen50", Params({{&TSliceParams::TopSize, 10}, {&TSliceParams::LeftSize, 30},
                                            {&TSliceParams::TopLen, 50}}), 200, 100,
     {{{0, 0, 30, 10}, {30, 0, 80, 10}, {180, 0, 200, 10}, {0, 10, 30, 30},
       {180, 10, 200, 30}, {0, 80, 30, 100}, {30, 80, 50, 100}, {180, 80, 200, 100}}}},
    {"AllDifferent", {1, 2, 3, 4, 5, 6, 7, 8}, 50, 40,
     {{{0, 0, 3, 1}, {3, 0, 8, 1}, {46, 0, 50, 1}, {0, 1, 3, 8},
       {46, 1, 50, 9}, {0, 38, 3, 40}, {3, 38, 9, 40}, {46, 38, 50, 40}}}},
    {"WrapsAt32Bits", Params({{&TSliceParams::LeftSize, INT_MAX}, {&TSliceParams::TopLen, 2},
                              {&TSliceParams::RightSize, INT_MIN}}), 10, 10,
     {{{0, 0, INT_MAX, 20}, {INT_MAX, 0, INT_MIN + 1, 20}, {INT_MIN + 10, 0, 10, 20}, {0, 20, INT_MAX, 40},
       {INT_MIN + 10, 20, 10, 40}, {0, -10, INT_MAX, 10}, {INT_MAX, -10, INT_MIN + 19, 10},
       {INT_MIN + 10, -10, 10, 10}}}},
};

class PieceTable : public ::testing::TestWithParam<TTableCase> {};

TEST_P(PieceTable, GivesEachPieceItsRectangle)
{
    const TTableCase& c = GetParam();
    for (TPieceKind kind : AllPieces)
        EXPECT_EQ(PieceRect(kind, c.params, c.W, c.H), c.rects[kind]) << PieceFileName(kind);
    // the rectangle's size is the piece's size
    EXPECT_EQ(PieceRect(pkTop, c.params, c.W, c.H).Width(), c.params.TopLen);
    EXPECT_EQ(PieceRect(pkRightBottom, c.params, c.W, c.H).Width(), c.params.RightSize);
    EXPECT_EQ(PieceRect(pkRight, c.params, c.W, c.H).Height(), c.params.RightLen);
}

INSTANTIATE_TEST_SUITE_P(Cases, PieceTable, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- cuts that complete ---------------------------------------------------------------------

struct TCutCase {
    const char* name;
    TSliceParams params;
    int W, H;
    TPixelFormat sourceFormat, pieceFormat;
};

using P = TSliceParams;
const TCutCase kCutCases[] = {
    {"Defaults100x80", {}, 100, 80, pf24bit, pf32bit},
    {"Defaults100x80At16Bits", {}, 100, 80, pf24bit, pf16bit},
    {"Defaults100x80At8Bits", {}, 100, 80, pf24bit, pf8bit},
    {"From32BitSource", {}, 100, 80, pf32bit, pf32bit},
    {"FromPalettedSource", {}, 100, 80, pf8bit, pf32bit},
    {"TopSize10LeftSize30TopLen50", Params({{&P::TopSize, 10}, {&P::LeftSize, 30}, {&P::TopLen, 50}}), 200, 100,
     pf24bit, pf32bit},
    // TopSize + LeftLen beyond H - BottomSize, TopLen reaching into the top-right corner
    {"OverlappingPieces", Params({{&P::LeftLen, 45}, {&P::RightLen, 45}, {&P::TopLen, 40}, {&P::BottomLen, 40}}),
     50, 50, pf24bit, pf32bit},
    {"TopSizeZero", Params({{&P::TopSize, 0}}), 100, 80, pf24bit, pf32bit},
    {"LeftSizeZero", Params({{&P::LeftSize, 0}}), 100, 80, pf24bit, pf32bit},
    {"EdgeLengthsZero", Params({{&P::TopLen, 0}, {&P::BottomLen, 0}, {&P::LeftLen, 0}, {&P::RightLen, 0}}), 100,
     80, pf24bit, pf32bit},
    {"AllZero", {0, 0, 0, 0, 0, 0, 0, 0}, 100, 80, pf24bit, pf32bit},
    {"NegativeWidthsBesideZeroHeights", {0, 0, -5, -6, -7, -8, 0, 0}, 100, 80, pf24bit, pf32bit},
    // the scratch holds the previous piece's pixels; what the source lacks must still be white
    {"DefaultsOn1x1", {}, 1, 1, pf24bit, pf32bit},
    {"DefaultsOn1x1At8Bits", {}, 1, 1, pf24bit, pf8bit},
    {"DefaultsOn0x0", {}, 0, 0, pf24bit, pf32bit},
    {"BordersBeyondThePicture", {30, 30, 30, 30, 40, 40, 40, 40}, 25, 25, pf24bit, pf32bit},
    {"GrowingPiecesAfterFullOnes", {20, 25, 10, 35, 30, 50, 40, 60}, 45, 45, pf24bit, pf32bit},
};

class CutCompletes : public ::testing::TestWithParam<TCutCase> {};

TEST_P(CutCompletes, HandsOverEightExactPieces)
{
    const TCutCase& c = GetParam();
    const TPicture picture = MakePicture(c.W, c.H, c.sourceFormat);
    const TPieces pieces = Cut(picture, c.params, c.pieceFormat);
    // checked after the whole cut: reusing the scratch must not have reached a piece handed over
    ExpectPieces(pieces, PieceCount, picture, c.params, c.pieceFormat);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutCompletes, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the middle piece -----------------------------------------------------------------------

struct TCenterCase {
    const char* name;
    TSliceParams params;  // Center is set by the test
    int W, H;
    TRect center;
    friend void PrintTo(const TCenterCase& c, std::ostream* os) { *os << c.name; }
};

const TCenterCase kCenterCases[] = {
    {"Defaults100x80", {}, 100, 80, {20, 20, 80, 60}},
    {"UnevenBands", {5, 15, 10, 30, 1, 1, 1, 1}, 100, 80, {10, 5, 70, 65}},
    {"EdgeLengthsDoNotMatter", {5, 15, 10, 30, 99, 0, 0, 7}, 100, 80, {10, 5, 70, 65}},
    {"BordersMeetInTheMiddle", {40, 40, 50, 50, 20, 20, 20, 20}, 100, 80, {50, 40, 50, 40}},
    {"NoMiddleAcross", {10, 10, 60, 60, 20, 20, 20, 20}, 100, 80, {60, 10, 60, 70}},
    {"BandsWiderThanThePicture", {30, 30, 30, 30, 20, 20, 20, 20}, 25, 25, {30, 30, 30, 30}},
    {"ZeroBandsGiveTheWholePicture", {0, 0, 0, 0, 0, 0, 0, 0}, 100, 80, {0, 0, 100, 80}},
    {"ZeroPicture", {}, 0, 0, {20, 20, 20, 20}},
};

class CenterPiece : public ::testing::TestWithParam<TCenterCase> {};

TEST_P(CenterPiece, RunsBetweenTheBandsAndIsEmptyWhereTheyMeet)
{
    const TCenterCase& c = GetParam();
    TSliceParams params = c.params;
    params.Center = true;
    EXPECT_EQ(PieceRect(pkCenter, params, c.W, c.H), c.center);

    ASSERT_EQ(CutPieceKinds(params).size(), MaxPieceCount);
    EXPECT_EQ(CutPieceKinds(params).back(), pkCenter);
    const std::vector<TPieceRect> rects = CutRects(params, c.W, c.H);
    ASSERT_EQ(rects.size(), MaxPieceCount);
    EXPECT_EQ(rects.back().kind, pkCenter);
    EXPECT_EQ(rects.back().rect, c.center);

    // cut as the ninth piece, exact and white outside the picture like the others; none of the
    // values here asks for a negative size, so every cut completes
    const TPicture picture = MakePicture(c.W, c.H);
    const TPieces pieces = Cut(picture, params);
    ExpectPieces(pieces, MaxPieceCount, picture, params, pf32bit);
}

INSTANTIATE_TEST_SUITE_P(Cases, CenterPiece, ::testing::ValuesIn(kCenterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cut, WithoutCenterTheCutMakesTheEightOnly)
{
    const TSliceParams params;
    EXPECT_EQ(CutPieceKinds(params).size(), PieceCount);
    EXPECT_EQ(CutRects(params, 100, 80).size(), PieceCount);
    EXPECT_EQ(Cut(MakePicture(100, 80), params).count(pkCenter), 0u);
}

TEST(Cut, EmptyPiecesReportTheRequestedWidthAndAbsoluteHeight)
{
    // TopSize -3 and BottomLen -4; every other value 0, so no step asks for a negative size
    // beside a non-zero one
    const TPieces pieces = Cut(MakePicture(100, 80), {-3, 0, 0, 0, 0, -4, 0, 0});
    ASSERT_EQ(pieces.size(), PieceCount);
    EXPECT_EQ(pieces.at(pkLeftTop).Width(), 0);
    EXPECT_EQ(pieces.at(pkLeftTop).Height(), 3);
    EXPECT_EQ(pieces.at(pkRightTop).Height(), 3);
    EXPECT_EQ(pieces.at(pkLeft).Height(), 0);
    EXPECT_EQ(pieces.at(pkBottom).Width(), -4);
    EXPECT_EQ(pieces.at(pkBottom).Height(), 0);
    for (const auto& [kind, piece] : pieces)
        EXPECT_TRUE(piece.Empty()) << PieceFileName(kind);
}

TEST(Cut, ANewPictureWithoutGraphicGivesWhitePieces)
{
    const TPicture none;
    const TPieces pieces = Cut(none, {});
    ExpectPieces(pieces, PieceCount, none, {}, pf32bit);
}

TEST(Cut, SharesTheSourceInsteadOfCopyingIt)
{
    // 6 MB of source pixels, then a ceiling of 64 KB: a copy of the source would be refused
    const TPicture picture = MakePicture(2000, 1000);
    TPieces pieces;
    EXPECT_NO_THROW(pieces = Cut(picture, {}, pf32bit, 64 << 10));
    EXPECT_EQ(pieces.size(), PieceCount);
}

TEST(Cut, AGraphicThatCannotBecomeABitmapStopsBeforeAnyPiece)
{
    struct TIconLike : TGraphic {
        const char* ClassName() const override { return "TIcon"; }
        int Width() const override { return 32; }
        int Height() const override { return 32; }
        void Draw(int, int, int, int, uint32_t*, ptrdiff_t, uint32_t) const override {}
    };
    TPicture picture;
    picture.SetGraphic(std::make_unique<TIconLike>());
    int received = 0;
    try {
        CutPieces(picture, {}, PieceOptions(pf32bit), [&](TPieceKind, const TBitmap&) { ++received; });
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TIcon to a TBitmap");
    }
    EXPECT_EQ(received, 0);
}

TEST(Cut, AReceiverThatThrowsEndsTheCut)
{
    const TPicture picture = MakePicture(100, 80);
    std::vector<TPieceKind> kinds;
    EXPECT_THROW(CutPieces(picture, {}, PieceOptions(pf32bit),
                           [&](TPieceKind kind, const TBitmap&) {
                               kinds.push_back(kind);
                               if (kind == pkLeft)
                                   throw EInvalidOperation("Canvas does not allow drawing");
                           }),
                 EInvalidOperation);
    EXPECT_EQ(kinds, (std::vector<TPieceKind>{pkLeftTop, pkTop, pkRightTop, pkLeft}));
}

// ---- cuts that stop part-way ----------------------------------------------------------------

struct TFailCase {
    const char* name;
    TSliceParams params;
    TPieceKind failing;  // this piece and the later ones are not handed over
    const char* message;
};

constexpr int kHuge = 2000000000;
// A size that cannot be held is refused before the first piece: nothing is handed over. A
// negative one fails where the cut meets it, after the pieces before it.
const TFailCase kFailCases[] = {
    {"HugeTopSize", Params({{&P::TopSize, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeLeftSize", Params({{&P::LeftSize, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeTopLen", Params({{&P::TopLen, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeRightSize", Params({{&P::RightSize, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeLeftLen", Params({{&P::LeftLen, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeRightLen", Params({{&P::RightLen, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeBottomSize", Params({{&P::BottomSize, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"HugeBottomLen", Params({{&P::BottomLen, kHuge}}), pkLeftTop, "Cannot allocate memory"},
    {"NegativeTopSize", Params({{&P::TopSize, -1}}), pkLeftTop, "Invalid argument"},
    {"NegativeLeftSize", Params({{&P::LeftSize, -1}}), pkLeftTop, "Invalid argument"},
    {"NegativeTopLen", Params({{&P::TopLen, -1}}), pkTop, "Invalid argument"},
    {"NegativeRightSize", Params({{&P::RightSize, -1}}), pkRightTop, "Invalid argument"},
    {"NegativeLeftLen", Params({{&P::LeftLen, -1}}), pkLeft, "Invalid argument"},
    {"NegativeRightLen", Params({{&P::RightLen, -1}}), pkRight, "Invalid argument"},
    {"NegativeBottomSize", Params({{&P::BottomSize, -1}}), pkLeftBottom, "Invalid argument"},
    {"NegativeBottomLen", Params({{&P::BottomLen, -1}}), pkBottom, "Invalid argument"},
    // width first: the empty corner (0, -1) is fine, but the next width meets the held height -1
    {"NegativeHeightMetByTheNextWidth", Params({{&P::TopSize, -1}, {&P::LeftSize, 0}}), pkTop,
     "Invalid argument"},
    // the empty top row holds width -5; the left edge asks for (-5, 20)
    {"NegativeWidthMetByTheNextHeight", Params({{&P::LeftSize, -5}, {&P::TopSize, 0}}), pkLeft,
     "Invalid argument"},
    // the bottom-left corner is (2000000000, 0), empty; but its width meets the right edge's
    // height 20 first, and that intermediate size counts
    {"HugeIntermediateSize",
     Params({{&P::LeftSize, kHuge}, {&P::TopSize, 0}, {&P::LeftLen, 0}, {&P::BottomSize, 0}}), pkLeftTop,
     "Cannot allocate memory"},
};

class CutStops : public ::testing::TestWithParam<TFailCase> {
protected:
    // 2000000000 x 20 pixels at 32 bits is 160 GB: refused by the default ceiling on any machine
    // with less than 320 GB; keep it so on larger ones
    static TLoadOptions Options() { return PieceOptions(pf32bit, std::min(DefaultMemoryCeiling(), uint64_t(16) << 30)); }
};

TEST_P(CutStops, KeepsTheEarlierPiecesHandedOver)
{
    const TFailCase& c = GetParam();
    const TPicture picture = MakePicture(100, 80);
    TPieces pieces;
    try {
        CutPieces(picture, c.params, Options(),
                  [&](TPieceKind kind, const TBitmap& piece) { pieces.emplace(kind, piece); });
        FAIL() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.what(), testkit::Sys(c.message));
    }
    ExpectPieces(pieces, size_t(c.failing), picture, c.params, pf32bit);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutStops, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The ten moves that lay the previews out as a frame, as one table of positions.
#include "Arrangement.h"
#include "Cut.h"

#include <gtest/gtest.h>

#include <string>

using namespace vardolin;

namespace {

using TPositions = std::array<TPoint, PieceCount>;
using TSizes = std::array<TSize, PieceCount>;

// the reported sizes of the pieces a cut makes: the requested width, the absolute height
TSizes RequestedSizes(const TSliceParams& params)
{
    TSizes sizes;
    for (TPieceKind kind : AllPieces) {
        const TRect r = PieceRect(kind, params, 100, 80);
        sizes[kind] = {r.Width(), r.Height() < 0 ? -r.Height() : r.Height()};
    }
    return sizes;
}

struct TArrangeCase {
    const char* name;
    TSliceParams params;
    bool cutCompletes;  // the same sizes come out of a real cut
    TPositions expected;  // in TPieceKind order
};

const TArrangeCase kCases[] = {
    {"Defaults", {}, true,
     {{{8, 152}, {29, 152}, {50, 152}, {8, 173}, {50, 173}, {8, 194}, {29, 194}, {50, 194}}}},
    // BottomLen left empty beside TopLen 30
    {"TopLen30BottomLenEmpty", {20, 20, 20, 20, 30, 0, 20, 20}, true,
     {{{8, 152}, {29, 152}, {60, 152}, {8, 173}, {60, 173}, {8, 194}, {29, 194}, {30, 194}}}},
    {"RightLen40LeftLenEmpty", {20, 20, 20, 20, 20, 20, 0, 40}, true,
     {{{8, 152}, {29, 152}, {50, 152}, {8, 173}, {50, 173}, {8, 174}, {29, 174}, {50, 214}}}},
    // the right edge (20 x 40 at (30, 173)) and the bottom edge (60 x 20 at (29, 174)) overlap
    {"OverlappingPictures", {20, 20, 20, 20, 0, 60, 0, 40}, true,
     {{{8, 152}, {29, 152}, {30, 152}, {8, 173}, {30, 173}, {8, 174}, {29, 174}, {90, 214}}}},
    {"LargerThanThePreviews", {60, 20, 150, 20, 20, 20, 20, 20}, true,
     {{{8, 152}, {159, 152}, {180, 152}, {8, 213}, {180, 213}, {8, 234}, {159, 234}, {180, 234}}}},
    {"LeftSizeZero", {20, 20, 0, 20, 20, 20, 20, 20}, true,
     {{{8, 152}, {9, 152}, {30, 152}, {8, 173}, {30, 173}, {8, 194}, {9, 194}, {30, 194}}}},
    {"TopLenZero", {20, 20, 20, 20, 0, 20, 20, 20}, true,
     {{{8, 152}, {29, 152}, {30, 152}, {8, 173}, {30, 173}, {8, 194}, {29, 194}, {50, 194}}}},
    {"OutsideTheGroupBox", {20, 20, 400, 20, 20, 20, 20, 20}, true,
     {{{8, 152}, {409, 152}, {430, 152}, {8, 173}, {430, 173}, {8, 194}, {409, 194}, {430, 194}}}},
    // an empty piece's negative width moves its neighbour left of the fixed coordinate
    {"NegativeWidthOfEmptyPieces", {0, 0, -30, 20, 20, 20, 0, 0}, true,
     {{{8, 152}, {-21, 152}, {0, 152}, {8, 153}, {0, 153}, {8, 154}, {-21, 154}, {0, 154}}}},
    // a negative height is reported as its absolute value (the cut itself refuses this one)
    {"NegativeHeightAbsolute", {-10, 20, 0, 20, 20, 20, 20, 20}, false,
     {{{8, 152}, {9, 152}, {30, 152}, {8, 163}, {30, 163}, {8, 184}, {9, 184}, {30, 184}}}},
};

class Arrangement : public ::testing::TestWithParam<TArrangeCase> {};

TEST_P(Arrangement, PlacesThePreviewsAsAFrame)
{
    const TArrangeCase& c = GetParam();
    TSizes sizes = RequestedSizes(c.params);
    if (c.cutCompletes) {
        TPicture picture;
        picture.SetGraphic(std::make_unique<TBitmap>(pf24bit));
        CutPieces(picture, c.params, TLoadOptions(), [&](TPieceKind kind, const TBitmap& piece) {
            EXPECT_EQ((TSize{piece.Width(), piece.Height()}), sizes[kind]) << PieceFileName(kind);
        });
    }

    TPositions p = DesignedPreviewPositions;
    ArrangePreviews(p, sizes);
    for (TPieceKind kind : AllPieces)
        EXPECT_EQ(p[kind], c.expected[kind]) << PieceFileName(kind);

    // a second cut with the same sizes leaves them where they are
    ArrangePreviews(p, sizes);
    EXPECT_EQ(p, c.expected);

    // only the fixed coordinates of where the previews stood matter
    TPositions scattered = {{{8, 152}, {-500, 152}, {7, 152}, {8, 9999}, {1, 2}, {8, -3}, {40, 40}, {0, 0}}};
    ArrangePreviews(scattered, sizes);
    EXPECT_EQ(scattered, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Arrangement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArrangementOrder, EachMoveReadsTheOnesBeforeIt)
{
    // from other fixed coordinates the whole frame follows them
    TPositions p = {{{100, 50}, {0, 7}, {0, 7}, {100, 0}, {0, 0}, {100, 0}, {0, 0}, {0, 0}}};
    TSizes sizes;
    sizes.fill({10, 5});
    ArrangePreviews(p, sizes);
    const TPositions expected = {{{100, 50}, {111, 7}, {122, 7}, {100, 56}, {122, 56}, {100, 62}, {111, 62}, {122, 62}}};
    EXPECT_EQ(p, expected);
}

TEST(ArrangementOrder, WrapsAt32Bits)
{
    TPositions p = DesignedPreviewPositions;
    TSizes sizes;
    sizes.fill({20, 20});
    sizes[pkLeftTop] = {INT32_MAX, INT32_MAX};
    ArrangePreviews(p, sizes);
    EXPECT_EQ(p[pkTop].x, int(8u + uint32_t(INT32_MAX) + 1u));
    EXPECT_EQ(p[pkLeft].y, int(152u + uint32_t(INT32_MAX) + 1u));
}

}  // namespace

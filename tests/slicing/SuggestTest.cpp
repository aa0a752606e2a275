// The suggested border on frames drawn in code, whose bands are known, and on the README's frame.
#include "Suggest.h"
#include "Picture.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>

using namespace vardolin;
using namespace vardolin::test;

namespace {

struct TBands {
    int Top, Bottom, Left, Right;
    friend bool operator==(const TBands&, const TBands&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TBands& b)
    {
        return os << "{" << b.Top << ", " << b.Bottom << ", " << b.Left << ", " << b.Right << "}";
    }
};

// a colour that no two nearby positions share (the picture's content, which repeats nowhere)
uint32_t Noise(int x, int y)
{
    std::mt19937 random(uint32_t(x * 7919 + y * 104729 + 1));
    return random() & 0xFFFFFF;
}

constexpr uint32_t Wood = RGB(0x6b, 0x3f, 0x22), Gilt = RGB(0xe0, 0xb8, 0x4a), Sky = RGB(0x9f, 0xd0, 0xff);

// a frame W x H: band(x, y) inside bands of the given sizes, middle(x, y) inside them
using TColourAt = std::function<uint32_t(int x, int y)>;
TColourAt Framed(int W, int H, TBands bands, TColourAt band, TColourAt middle)
{
    return [=](int x, int y) {
        const bool inBand = y < bands.Top || y >= H - bands.Bottom || x < bands.Left || x >= W - bands.Right;
        return inBand ? band(x, y) : middle(x, y);
    };
}

// colour of a band by depth into it (the distance to the nearest edge): a bevel, mitred at the corners
TColourAt Bevel(int W, int H)
{
    return [=](int x, int y) {
        const int depth = std::min({x, y, W - 1 - x, H - 1 - y});
        const bool sideways = std::min(x, W - 1 - x) < std::min(y, H - 1 - y);
        return RGB(uint8_t(40 + 10 * depth), uint8_t(sideways ? 200 : 100), 0x30);
    };
}

TColourAt Plain(uint32_t colour) { return [=](int, int) { return colour; }; }

struct TCase {
    std::string name;
    int W, H;
    TColourAt colour;
    std::optional<TBands> expected;
    int tolerance = 0;
};

std::ostream& operator<<(std::ostream& os, const TCase& c) { return os << c.name; }

// every band from the edge reads the same colour along the edge, corners of noise
TColourAt NoiseCorners(int W, int H, int corner, int band, TColourAt middle)
{
    return [=](int x, int y) {
        const bool cornerX = x < corner || x >= W - corner, cornerY = y < corner || y >= H - corner;
        if (cornerX && cornerY)
            return Noise(x, y);
        if (y < band)
            return RGB(0x10, uint8_t(20 * y), 0x80);  // the top band: stripes along the edge
        if (y >= H - band)
            return RGB(0x20, 0x40, uint8_t(20 * (H - y)));
        if (x < band)
            return RGB(uint8_t(20 * x), 0x60, 0x10);
        if (x >= W - band)
            return RGB(uint8_t(20 * (W - x)), 0x70, 0x30);
        return middle(x, y);
    };
}

// the band's one colour, each channel off by up to 2 levels here and there (a photographed or
// lossy-compressed frame)
TColourAt Jittered(uint32_t colour)
{
    return [=](int x, int y) {
        const int off = int(Noise(x, y) % 5) - 2;
        auto ch = [&](int shift) { return uint8_t(int((colour >> shift) & 0xFF) + off); };
        return RGB(ch(16), ch(8), ch(0));
    };
}

// one band of each thickness; each band drawn in its own colour along the whole side
TColourAt Sides(int W, int H, TBands b)
{
    return [=](int x, int y) {
        if (x < b.Left)
            return RGB(0xc0, 0, 0);
        if (x >= W - b.Right)
            return RGB(0, 0xc0, 0);
        if (y < b.Top)
            return RGB(0, 0, 0xc0);
        if (y >= H - b.Bottom)
            return RGB(0xc0, 0xc0, 0);
        return Noise(x, y);
    };
}

// The rule that a suggestion must keep, read pixel by pixel: every line of a band of one colour
// (within the tolerance) between the two bands beside it
bool Holds(const TBitmap& b, const TSliceParams& p, int tolerance)
{
    const int W = b.Width(), H = b.Height();
    auto same = [&](uint32_t a, uint32_t c) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((c >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    auto lineHolds = [&](auto pixel, int from, int to) {
        for (int i = from; i < to; ++i)
            for (int j = from; j < to; ++j)
                if (!same(pixel(i), pixel(j)))
                    return false;
        return true;
    };
    for (int y = 0; y < H; ++y)
        if ((y < p.TopSize || y >= H - p.BottomSize) &&
            !lineHolds([&](int x) { return b.Pixel(x, y); }, p.LeftSize, W - p.RightSize))
            return false;
    for (int x = 0; x < W; ++x)
        if ((x < p.LeftSize || x >= W - p.RightSize) &&
            !lineHolds([&](int y) { return b.Pixel(x, y); }, p.TopSize, H - p.BottomSize))
            return false;
    return p.TopSize >= 1 && p.BottomSize >= 1 && p.LeftSize >= 1 && p.RightSize >= 1 &&
           p.TopSize + p.BottomSize < H && p.LeftSize + p.RightSize < W;
}

class SuggestBorderTest : public testing::TestWithParam<TCase> {};

TEST_P(SuggestBorderTest, FindsTheKnownBands)
{
    const TCase& c = GetParam();
    const TBitmap picture = MakeBitmap(pf24bit, c.W, c.H, c.colour);
    const auto suggested = SuggestBorder(picture, {c.tolerance});
    if (!c.expected) {
        EXPECT_FALSE(suggested) << "suggested a border where none repeats";
        return;
    }
    ASSERT_TRUE(suggested);
    const TBands got{suggested->TopSize, suggested->BottomSize, suggested->LeftSize, suggested->RightSize};
    EXPECT_EQ(got, *c.expected);
    EXPECT_TRUE(Holds(picture, *suggested, c.tolerance));
    // the lengths are the whole middle
    EXPECT_EQ(suggested->TopLen, c.W - got.Left - got.Right);
    EXPECT_EQ(suggested->BottomLen, c.W - got.Left - got.Right);
    EXPECT_EQ(suggested->LeftLen, c.H - got.Top - got.Bottom);
    EXPECT_EQ(suggested->RightLen, c.H - got.Top - got.Bottom);
    EXPECT_FALSE(suggested->Center);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SuggestBorderTest,
    testing::Values(
        // a plain band's every line holds, 1 pixel too: the band ends where the photo starts
        TCase{"SolidBandAroundPhoto", 64, 48, Framed(64, 48, {8, 8, 8, 8}, Plain(Wood), Noise), TBands{8, 8, 8, 8}},
        // a plain panel: the band ends where its colour does
        TCase{"SolidBandAroundPlainMiddle", 64, 48, Framed(64, 48, {8, 8, 8, 8}, Plain(Wood), Plain(Sky)),
              TBands{8, 8, 8, 8}},
        // a gradient across the band (repeating along the edge), mitred corners
        TCase{"BevelAroundPhoto", 80, 60, Framed(80, 60, {10, 10, 10, 10}, Bevel(80, 60), Noise),
              TBands{10, 10, 10, 10}},
        // a gradient along the edge: no edge piece can be stretched
        TCase{"GradientAlongTheEdges", 60, 50, [](int x, int y) { return RGB(uint8_t(3 * x), uint8_t(4 * y), 0); },
              std::nullopt},
        // the corners' noise forces bands at least that thick, on a plain middle as on a photo
        TCase{"NoiseCornersPlainMiddle", 70, 50, NoiseCorners(70, 50, 12, 12, Plain(Sky)), TBands{12, 12, 12, 12}},
        TCase{"NoiseCornersAroundPhoto", 70, 50, NoiseCorners(70, 50, 12, 12, Noise), TBands{12, 12, 12, 12}},
        // corners larger than the bands: the band reaches the corners' far side
        TCase{"CornersLargerThanBands", 80, 60, NoiseCorners(80, 60, 14, 6, Plain(Sky)), TBands{14, 14, 14, 14}},
        TCase{"OnePixelBorderAroundPhoto", 40, 30, Framed(40, 30, {1, 1, 1, 1}, Plain(Gilt), Noise),
              TBands{1, 1, 1, 1}},
        TCase{"OnePixelBorderAroundPlainMiddle", 40, 30, Framed(40, 30, {1, 1, 1, 1}, Plain(Gilt), Plain(Sky)),
              TBands{1, 1, 1, 1}},
        // sides of their own thickness: each band ends where its side's colour does
        TCase{"ThickTopBand", 90, 70, Sides(90, 70, {20, 6, 6, 6}), TBands{20, 6, 6, 6}},
        TCase{"FourThicknesses", 90, 70, Sides(90, 70, {5, 9, 3, 12}), TBands{5, 9, 3, 12}},
        // a picture of one colour: nothing stops the bands, which stay as thin as they can be
        TCase{"OneColour", 30, 20, Plain(Sky), TBands{1, 1, 1, 1}},
        // a title strip on a plain panel: the strip is the top band; the other sides need no more
        // than a pixel, however thick the strip makes the common band
        TCase{"TitleStripOnAPlainPanel", 60, 40, [](int, int y) { return y < 8 ? Gilt : Sky; }, TBands{8, 1, 1, 1}},
        TCase{"NothingRepeats", 50, 40, Noise, std::nullopt},
        TCase{"TooSmallForAMiddle", 2, 9, Plain(Sky), std::nullopt},
        TCase{"ThreeByThree", 3, 3, Plain(Sky), TBands{1, 1, 1, 1}},
        // a band whose colour wavers by 2 levels: nothing exact, the band within a tolerance of 4
        TCase{"JitteredBandExact", 64, 48, Framed(64, 48, {8, 8, 8, 8}, Jittered(Wood), Noise), std::nullopt},
        TCase{"JitteredBandTolerance4", 64, 48, Framed(64, 48, {8, 8, 8, 8}, Jittered(Wood), Noise),
              TBands{8, 8, 8, 8}, 4}),
    [](const testing::TestParamInfo<TCase>& info) { return info.param.name; });

// The same answer whatever the bitmap's pixel format holds the colours in.
TEST(SuggestBorder, ReadsEveryPixelFormat)
{
    const auto colour = Framed(64, 48, {8, 8, 8, 8}, Plain(Wood), Noise);
    for (TPixelFormat pf : {pf8bit, pf16bit, pf24bit, pf32bit}) {
        const auto suggested = SuggestBorder(MakeBitmap(pf, 64, 48, colour));
        ASSERT_TRUE(suggested) << int(pf);
        EXPECT_EQ(suggested->TopSize, 8) << int(pf);
        EXPECT_EQ(suggested->RightSize, 8) << int(pf);
    }
    EXPECT_FALSE(SuggestBorder(TBitmap()));
}

// The README's frame (scripts/readme-pictures.sh draws it with ImageMagick, 300 x 220 with a
// 32-pixel band; a copy is kept beside this test): a plain wooden rim, an inner line, a rosette in
// each corner, a gilt line along the inside and a sky with clouds. Its plain rim holds as a border
// (1 to 6 pixels), and so does every band from the rosettes' far side on, up to the gilt line's
// antialiased outer edge, whose shade drifts by up to 2 levels along it: exactly, the bands stop
// there; within 2 levels, at the sky.
TEST(SuggestBorder, FindsTheReadmeFrame)
{
    TPicture picture;
    picture.LoadFromFile(VARDOLIN_SLICING_DATA "/readme-frame.png");
    TBitmap bitmap;
    picture.Graphic()->AssignTo(bitmap);
    ASSERT_EQ(bitmap.Width(), 300);
    ASSERT_EQ(bitmap.Height(), 220);
    for (auto [tolerance, band] : {std::pair{0, 27}, std::pair{1, 27}, std::pair{2, 32}, std::pair{8, 32}}) {
        const auto suggested = SuggestBorder(bitmap, {tolerance});
        ASSERT_TRUE(suggested) << tolerance;
        EXPECT_EQ((TBands{suggested->TopSize, suggested->BottomSize, suggested->LeftSize, suggested->RightSize}),
                  (TBands{band, band, band, band}))
            << "tolerance " << tolerance;
        EXPECT_EQ(suggested->TopLen, 300 - 2 * band);
        EXPECT_EQ(suggested->LeftLen, 220 - 2 * band);
        EXPECT_TRUE(Holds(bitmap, *suggested, tolerance)) << tolerance;
    }
}

}  // namespace

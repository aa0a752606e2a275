// The default palettes of the 1-, 4- and 8-bit formats and the nearest-colour rule.
#include "Bitmap.h"
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <set>

using namespace vardolin;

namespace {

// Checks the built-in palettes and the search that maps a colour to a palette index, then follows
// that search into a bitmap. The parameterised test asks NearestPaletteIndex directly and also
// stores the same colour through SetPixel, so both routes must arrive at one expected colour.
// Separate tables fix the pixel format chosen for a display depth and the number of bytes in a
// row. The tests depend on no order among themselves.
TEST(Palettes, DefaultTablesHoldEveryColourOnceWithWhiteLast)
{
    struct TRow {
        TPixelFormat pf;
        size_t size;
    };
    for (const TRow& r : {TRow{pf1bit, 2}, TRow{pf4bit, 16}, TRow{pf8bit, 256}}) {
        SCOPED_TRACE(int(r.pf));
        const TPalette& p = DefaultPalette(r.pf);
        // An assertion that stops the test, because front() and back() below are undefined on an
        // empty palette.
        ASSERT_EQ(p.size(), r.size);
        EXPECT_EQ(QuadColour(p.front()), RGB(0, 0, 0));
        // all bits set is white: a new bitmap filled with 0xFF bytes is white
        EXPECT_EQ(QuadColour(p.back()), clWhite);
        // A set drops duplicates, so it matches the palette's size only if no colour occurs twice.
        std::set<uint32_t> colours;
        for (const TRGBQuad& q : p)
            colours.insert(QuadColour(q));
        EXPECT_EQ(colours.size(), p.size());
    }
    for (TPixelFormat pf : {pf16bit, pf24bit, pf32bit})
        EXPECT_TRUE(DefaultPalette(pf).empty());
}

TEST(Palettes, HalftoneHoldsTheCubeTheStaticsAndGreys)
{
    const TPalette& p = HalftonePalette();
    std::set<uint32_t> colours;
    for (const TRGBQuad& q : p)
        colours.insert(QuadColour(q));
    // Steps of 51 give six levels a channel and 6 * 6 * 6 = 216 colours. They are looked up in the
    // set, so the test does not fix their positions in the palette.
    const uint8_t levels[] = {0, 51, 102, 153, 204, 255};
    for (uint8_t r : levels)
        for (uint8_t g : levels)
            for (uint8_t b : levels)
                EXPECT_TRUE(colours.count(RGB(r, g, b))) << int(r) << "," << int(g) << "," << int(b);
    // the 20 static colours at both ends
    EXPECT_EQ(QuadColour(p[1]), RGB(128, 0, 0));
    EXPECT_EQ(QuadColour(p[7]), RGB(192, 192, 192));
    EXPECT_EQ(QuadColour(p[8]), RGB(192, 220, 192));
    EXPECT_EQ(QuadColour(p[9]), RGB(166, 202, 240));
    EXPECT_EQ(QuadColour(p[246]), RGB(255, 251, 240));
    EXPECT_EQ(QuadColour(p[249]), RGB(255, 0, 0));
    int greys = 0;
    // Indices 218 to 245 are 28 entries, ending just before the upper static colours at 246. Each
    // comparison adds 0 or 1, so a total of 28 means that all of them are grey.
    for (size_t i = 218; i < 246; ++i)
        greys += p[i].rgbRed == p[i].rgbGreen && p[i].rgbGreen == p[i].rgbBlue;
    EXPECT_EQ(greys, 28);
}

struct TNearestCase {
    const char* name;
    TPixelFormat pf;
    uint32_t colour;
    uint32_t expected;  // the entry's colour
};

// Pure red differs from black in one channel but from white in two, hence black. In the halftone
// palette (60, 61, 62) is off by 2, 1 and 0 from the grey 62, but by 9, 10 and 11 from the cube's
// grey 51.
const TNearestCase kNearestCases[] = {
    {"MonoDarkGreyIsBlack", pf1bit, RGB(100, 100, 100), RGB(0, 0, 0)},
    {"MonoLightGreyIsWhite", pf1bit, RGB(150, 150, 150), RGB(255, 255, 255)},
    {"MonoPureRedIsBlack", pf1bit, RGB(255, 0, 0), RGB(0, 0, 0)},
    {"SixteenDarkRed", pf4bit, RGB(120, 10, 0), RGB(128, 0, 0)},
    {"SixteenSilver", pf4bit, RGB(200, 190, 195), RGB(192, 192, 192)},
    {"SixteenNearlyYellow", pf4bit, RGB(250, 240, 20), RGB(255, 255, 0)},
    {"HalftoneExactCubeColour", pf8bit, RGB(51, 102, 153), RGB(51, 102, 153)},
    {"HalftoneRoundsToTheCube", pf8bit, RGB(55, 100, 150), RGB(51, 102, 153)},
    {"HalftoneGrey", pf8bit, RGB(60, 61, 62), RGB(62, 62, 62)},
    {"HalftoneStatic", pf8bit, RGB(166, 202, 239), RGB(166, 202, 240)},
    {"HalftoneWhite", pf8bit, clWhite, clWhite},
};

class Nearest : public ::testing::TestWithParam<TNearestCase> {};

TEST_P(Nearest, BitmapsStoreTheNearestEntry)
{
    const TNearestCase& c = GetParam();
    const TPalette& p = DefaultPalette(c.pf);
    EXPECT_EQ(QuadColour(p[size_t(NearestPaletteIndex(p, c.colour))]), c.expected);

    TBitmap b(c.pf);
    b.SetWidth(9);  // pixels at several bit offsets of a byte
    b.SetHeight(1);
    // Only pixel 5 gets the colour. At 4 bits it shares a byte with pixel 4, and at 1 bit with
    // both neighbours, so a store that disturbs other bits shows in the checks of pixels 4 and 6.
    for (int x = 0; x < 9; ++x)
        b.SetPixel(x, 0, x == 5 ? c.colour : clWhite);
    EXPECT_EQ(b.Pixel(5, 0), c.expected);
    EXPECT_EQ(QuadColour(p[size_t(b.PixelIndex(5, 0))]), c.expected);
    EXPECT_EQ(b.Pixel(4, 0), clWhite);
    EXPECT_EQ(b.Pixel(6, 0), clWhite);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Nearest, ::testing::ValuesIn(kNearestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Palettes, EqualDistancesTakeTheFirstEntry)
{
    // Red 5 lies 5 away from all three entries, and black matches entries 0 and 2 exactly; index 0
    // must win both times.
    const TPalette p = {ColourQuad(RGB(0, 0, 0)), ColourQuad(RGB(10, 0, 0)), ColourQuad(RGB(0, 0, 0))};
    EXPECT_EQ(NearestPaletteIndex(p, RGB(5, 0, 0)), 0);
    EXPECT_EQ(NearestPaletteIndex(p, RGB(0, 0, 0)), 0);
}

TEST(DisplayFormat, DepthSelectsThePieceFormat)
{
    struct TRow {
        int depth;
        TPixelFormat pf;
    };
    // Depth 24 shares the 32-bit format, 15 shares the 16-bit one, and depths below 8 still get 8
    // bits.
    for (const TRow& r : {TRow{32, pf32bit}, TRow{24, pf32bit}, TRow{16, pf16bit}, TRow{15, pf16bit},
                          TRow{8, pf8bit}, TRow{4, pf8bit}, TRow{1, pf8bit}})
        EXPECT_EQ(PixelFormatForDepth(r.depth), r.pf) << r.depth;
}

TEST(RowStride, RoundsUpToFourBytes)
{
    struct TRow {
        int width;
        TPixelFormat pf;
        size_t stride;
    };
    // The bits of a row are rounded up to whole 32-bit units: 33 pixels of 1 bit need two units,
    // or 8 bytes, while 20 pixels of 24 bits fill 60 bytes exactly and get no padding.
    for (const TRow& r : {TRow{1, pf1bit, 4}, TRow{33, pf1bit, 8}, TRow{9, pf4bit, 8}, TRow{3, pf8bit, 4},
                          TRow{5, pf8bit, 8}, TRow{1, pf16bit, 4}, TRow{3, pf16bit, 8}, TRow{3, pf24bit, 12},
                          TRow{20, pf24bit, 60}, TRow{1, pf32bit, 4}, TRow{20, pf32bit, 80}})
        EXPECT_EQ(RowStride(r.width, r.pf), r.stride) << r.width << " at " << int(r.pf);
}

}  // namespace

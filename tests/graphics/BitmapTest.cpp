// TBitmap: the resize rule the cut relies on, the rectangle copy, sharing and copy-on-write.
#include "Bitmap.h"
#include "SystemText.h"
#include "system/Errors.h"
#include "system/SystemFiles.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace vardolin;
using namespace vardolin::test;

namespace {

const TPixelFormat kFormats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};

// a colour that the format holds exactly, varying with the position and never white
uint32_t PatternColour(TPixelFormat pf, int x, int y)
{
    const TPalette& palette = DefaultPalette(pf);
    if (!palette.empty())
        return QuadColour(palette[size_t(x + 3 * y) % (palette.size() - 1)]);  // the last is white
    return RGB(uint8_t(8 * (x % 30)), uint8_t(8 * (y % 30)), 0x40);
}

TBitmap Patterned(TPixelFormat pf, int w, int h)
{
    return MakeBitmap(pf, w, h, [pf](int x, int y) { return PatternColour(pf, x, y); });
}

std::vector<uint32_t> PixelsOf(const TBitmap& b)
{
    std::vector<uint32_t> v;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            v.push_back(b.Pixel(x, y));
    return v;
}

// the window shows 32-bit pixels as opaque RGB32: the fourth byte of every pixel is 0xFF
void ExpectOpaque(const TBitmap& b)
{
    if (b.PixelFormat() != pf32bit || b.Empty())
        return;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            ASSERT_EQ(b.ScanLine(y)[4 * x + 3], 0xFF) << "at " << x << "," << y;
}

// ---- the resize rule ------------------------------------------------------------------------

struct TStep {
    char dimension;  // 'w' or 'h'
    int value;
};

struct TResizeCase {
    const char* name;
    int startWidth, startHeight;  // patterned when both are positive, else set on an empty bitmap
    std::vector<TStep> steps;
    const char* error;            // text raised by the last step, or nullptr
    int width, height;            // reported afterwards
    bool empty;
    int keptWidth, keptHeight;    // top-left area still holding the start pattern; the rest white
};

const TResizeCase kResizeCases[] = {
    {"UnchangedWidthDoesNothing", 4, 3, {{'w', 4}}, nullptr, 4, 3, false, 4, 3},
    {"UnchangedHeightDoesNothing", 4, 3, {{'h', 3}}, nullptr, 4, 3, false, 4, 3},
    {"WiderKeepsLeftColumns", 4, 3, {{'w', 6}}, nullptr, 6, 3, false, 4, 3},
    {"NarrowerThenHigher", 4, 3, {{'w', 2}, {'h', 5}}, nullptr, 2, 5, false, 2, 3},
    {"ShrinkThenGrowLosesTheCutOffPart", 4, 3, {{'w', 1}, {'w', 4}, {'h', 1}, {'h', 3}}, nullptr, 4, 3, false, 1, 1},
    {"WidthZeroEmptiesAndKeepsHeight", 4, 3, {{'w', 0}}, nullptr, 0, 3, true, 0, 0},
    {"HeightZeroEmptiesAndKeepsWidth", 4, 3, {{'h', 0}}, nullptr, 4, 0, true, 0, 0},
    {"EmptyThenResizedIsWhite", 4, 3, {{'h', 0}, {'h', 3}}, nullptr, 4, 3, false, 0, 0},
    {"EmptyReportsNegativeWidth", 0, 0, {{'w', -5}}, nullptr, -5, 0, true, 0, 0},
    {"EmptyReportsAbsoluteHeight", 0, 0, {{'h', -7}}, nullptr, 0, 7, true, 0, 0},
    // the sign is kept for the comparison: -7 is held, so 7 is a change and -7 again is not
    {"EmptyHeightSignKept", 0, 0, {{'h', -7}, {'h', 7}, {'h', -7}}, nullptr, 0, 7, true, 0, 0},
    {"MostNegativeHeightWraps", 0, 0, {{'h', INT_MIN}}, nullptr, 0, INT_MIN, true, 0, 0},
    {"EmptyWithNegativeWidthRefusesHeight", 0, 0, {{'w', -5}, {'h', 3}}, "Invalid argument", -5, 0, true, 0, 0},
    {"EmptyWithNegativeHeightRefusesWidth", 0, 0, {{'h', -2}, {'w', 3}}, "Invalid argument", 0, 2, true, 0, 0},
    {"NegativeWidthRefused", 4, 3, {{'w', -1}}, "Invalid argument", 4, 3, false, 4, 3},
    {"NegativeHeightRefused", 4, 3, {{'h', -1}}, "Invalid argument", 4, 3, false, 4, 3},
    {"HugeWidthRefused", 4, 3, {{'w', 2000000000}}, "Cannot allocate memory", 4, 3, false, 4, 3},
    {"HugeHeightRefused", 4, 3, {{'h', 2000000000}}, "Cannot allocate memory", 4, 3, false, 4, 3},
    {"LargestSizeRefused", 0, 0, {{'w', INT_MAX}, {'h', INT_MAX}}, "Cannot allocate memory", INT_MAX, 0, true, 0, 0},
};

class ResizeRule : public ::testing::TestWithParam<std::tuple<TResizeCase, TPixelFormat>> {
protected:
    // a 1-bit row of 2000000000 pixels is only 250 MB: a low ceiling makes every huge row refused
    // on any machine, as it is for the deeper formats
    static constexpr uint64_t kCeiling = 64 << 20;
};

TEST_P(ResizeRule, ReportsSizeAndKeepsCommonArea)
{
    const auto& [c, pf] = GetParam();
    TBitmap b(pf);
    if (c.startWidth > 0 && c.startHeight > 0)
        b = Patterned(pf, c.startWidth, c.startHeight);
    b.SetAllocator(std::make_shared<TPixelAllocator>(kCeiling));
    const TBitmap before(b);  // shares b's pixels until b changes

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const TStep& s = c.steps[i];
        auto apply = [&] { s.dimension == 'w' ? b.SetWidth(s.value) : b.SetHeight(s.value); };
        if (c.error && i + 1 == c.steps.size())
            EXPECT_EQ(MessageOf<EOutOfResources>(apply), testkit::Sys(c.error));
        else
            apply();
    }

    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.Empty(), c.empty);
    EXPECT_EQ(b.PixelFormat(), pf);
    if (c.error || std::string(c.name).starts_with("Unchanged")) {
        // nothing was made anew: the pixels are still the very same memory
        EXPECT_EQ(b.SharesPixelsWith(before), !before.Empty());
    }
    for (int y = 0; y < (c.empty ? 0 : c.height); ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint32_t expected = (x < c.keptWidth && y < c.keptHeight) ? PatternColour(pf, x, y) : clWhite;
            ASSERT_EQ(b.Pixel(x, y), AsHeldBy(pf, expected)) << "at " << x << "," << y;
        }
    ExpectOpaque(b);
    // the start bitmap's copy never changes
    if (!before.Empty()) {
        EXPECT_EQ(PixelsOf(before), PixelsOf(Patterned(pf, c.startWidth, c.startHeight)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeRule,
                         ::testing::Combine(::testing::ValuesIn(kResizeCases), ::testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(int(std::get<1>(info.param))) + "bit";
                         });

TEST(ResizeRule, NewAreaIsWhiteUnderAPaletteOfItsOwn)
{
    // the all-bits-set index is black here: the new area must take the white entry
    TPalette palette = HalftonePalette();
    std::swap(palette[0], palette[255]);
    TBitmap b(pf8bit);
    b.SetPalette(palette);
    b.SetWidth(3);
    b.SetHeight(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Pixel(x, y), clWhite);
    EXPECT_EQ(b.PixelIndex(0, 0), 0);
}

TEST(AllocatePixels, ChecksBeforeTakingMemory)
{
    EXPECT_EQ(MessageOf<EOutOfResources>([] { TPixelAllocator::Default()->Allocate(-1, 5, pf24bit, true); }), testkit::Sys("Invalid argument"));
    EXPECT_EQ(MessageOf<EOutOfResources>([] { TPixelAllocator::Default()->Allocate(INT_MAX, INT_MAX, pf32bit, true); }),
              testkit::Sys("Cannot allocate memory"));
    EXPECT_EQ(MessageOf<EOutOfResources>([] { TPixelAllocator(1000).Allocate(16, 16, pf32bit, true); }),
              testkit::Sys("Cannot allocate memory"));  // 1024 bytes
    EXPECT_NE(TPixelAllocator(1000).Allocate(15, 16, pf32bit, true), nullptr);  // 960 bytes
    EXPECT_GT(DefaultMemoryCeiling(), 0u);
    // a bitmap keeps its ceiling, and its copies theirs
    TBitmap small(pf32bit, std::make_shared<TPixelAllocator>(1000));
    small.SetWidth(16);
    EXPECT_EQ(MessageOf<EOutOfResources>([&] { TBitmap(small).SetHeight(16); }), testkit::Sys("Cannot allocate memory"));
    small.SetHeight(15);
    EXPECT_EQ(small.Height(), 15);
}

TEST(AllocatePixels, LargeMemoryIsAlignedZeroedAndTakenOnlyWhereTouched)
{
    // 256 MiB of zeroed rows: reading a few rows and writing one maps only their pages
    const int width = 8192, height = 8192;  // 32 bits: 32 KiB a row
    auto residentKiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stoull(line.substr(6));
        return 0ull;
    };
    const unsigned long long before = residentKiB();
    std::shared_ptr<uint8_t> memory = TPixelAllocator::Default()->Allocate(width, height, pf32bit, false);
#if defined(__linux__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.get()) % (uintptr_t(2) << 20), 0u);
#endif
    const size_t stride = size_t(width) * 4;
    for (int y : {0, 1, height / 2, height - 1})
        for (size_t x = 0; x < stride; x += 4096)
            EXPECT_EQ(memory.get()[size_t(y) * stride + x], 0);
    std::memset(memory.get() + size_t(height - 1) * stride, 0xAB, stride);
    EXPECT_EQ(memory.get()[size_t(height) * stride - 1], 0xAB);
    if (before > 0)
        EXPECT_LT(residentKiB() - before, 32ull * 1024) << "KiB taken";  // a few 2 MiB pages at most
    // white memory is written whole, in any case
    std::shared_ptr<uint8_t> white = TPixelAllocator::Default()->Allocate(2048, 1024, pf24bit, true);
    EXPECT_EQ(white.get()[0], 0xFF);
    EXPECT_EQ(white.get()[size_t(2048) * 3 * 1024 - 1], 0xFF);
}

// The rows a load writes: ranges in any order, overlapping or outside the picture, become sorted,
// disjoint runs inside it.
TEST(RowSet, MergesAndClipsTheRanges)
{
    const TRowSet rows({{5, 10}, {-3, 2}, {8, 12}, {20, 25}, {12, 13}, {30, 40}}, 22);
    EXPECT_EQ(rows.Runs(), (std::vector<TRowSet::TRun>{{0, 2}, {5, 13}, {20, 22}}));
    EXPECT_EQ(rows.Count(22), 12u);
    for (int y : {0, 1, 5, 12, 20, 21})
        EXPECT_TRUE(rows.Contains(y)) << y;
    for (int y : {-1, 2, 4, 13, 19, 22})
        EXPECT_FALSE(rows.Contains(y)) << y;
    EXPECT_EQ(rows.From(3), (TRowSet::TRun{5, 13}));
    EXPECT_EQ(rows.From(7), (TRowSet::TRun{7, 13}));
    EXPECT_EQ(rows.From(22), (TRowSet::TRun{INT64_MAX, INT64_MAX}));
    const TRowSet all;
    EXPECT_TRUE(all.Contains(123456));
    EXPECT_EQ(all.Count(22), 22u);
    EXPECT_EQ(TRowSet({}, 22).Count(22), 0u);
}

// Pixel memory written in some rows alone costs those rows' pages where the system takes memory
// for pages only at their first touch: the ceiling holds them, not the whole block. Elsewhere
// (Windows, an address-space limit) the whole block counts, as it does for white memory, small
// blocks (the heap's) and every row.
TEST(AllocatePixels, RowsWrittenAloneCountAgainstTheCeiling)
{
    const TRowSet rows({{0, 20}, {980, 1000}, {10, 30}}, 1000);  // 50 rows in two runs
    const uint64_t stride = RowBytes(100000, pf24bit);  // 300 000 bytes: 300 MB in all
    const uint64_t ceiling = uint64_t(64) << 20;
    if (TBitmap::UntouchedRowsAreFree()) {
        EXPECT_EQ(TBitmap::PixelMemoryBytes(stride, 1000, rows), 50 * stride + 2 * 2 * SysPageSize());
        EXPECT_NE(TPixelAllocator(ceiling).Allocate(100000, 1000, pf24bit, false, rows), nullptr);
        // a block beyond the machine's memory is never reserved, however few of its rows are written
        const uint64_t beyond = SysPhysicalMemory() / stride + 1;
        EXPECT_EQ(TBitmap::PixelMemoryBytes(stride, beyond, TRowSet({{0, 1}}, int64_t(beyond))), UINT64_MAX);
    } else {
        EXPECT_EQ(TBitmap::PixelMemoryBytes(stride, 1000, rows), 1000 * stride);
    }
    EXPECT_EQ(TBitmap::PixelMemoryBytes(stride, 1000), 1000 * stride);
    EXPECT_EQ(TBitmap::PixelMemoryBytes(400, 1000, rows), 400000u);
    EXPECT_EQ(TBitmap::PixelMemoryBytes(uint64_t(1) << 40, uint64_t(1) << 30, rows), UINT64_MAX);
    EXPECT_EQ(MessageOf<EOutOfResources>([&] { TPixelAllocator(ceiling).Allocate(100000, 1000, pf24bit, true, rows); }),
              testkit::Sys("Cannot allocate memory"));
    EXPECT_EQ(MessageOf<EOutOfResources>([&] { TPixelAllocator(ceiling).Allocate(100000, 1000, pf24bit, false); }),
              testkit::Sys("Cannot allocate memory"));
}

// ---- the rectangle copy ---------------------------------------------------------------------

struct TCopyCase {
    const char* name;
    int dx, dy, width, height, sx, sy;
};

// source 5 x 4, destination 4 x 3 filled black beforehand
const TCopyCase kCopyCases[] = {
    {"Inside", 0, 0, 4, 3, 1, 1},
    {"WholeSourceIntoOffset", 1, 1, 5, 4, 0, 0},
    {"LeftAndAboveTheSource", 0, 0, 4, 3, -2, -1},
    {"RightAndBelowTheSource", 0, 0, 4, 3, 3, 2},
    {"WhollyOutsideTheSource", 0, 0, 4, 3, 10, 10},
    {"DestinationPartlyOutside", -2, -1, 4, 3, 0, 0},
    {"DestinationWhollyOutside", 4, 0, 2, 2, 0, 0},
    {"FarAwayCoordinates", 0, 0, 4, 3, INT_MAX - 1, INT_MIN},
    {"EmptyRectangle", 0, 0, 0, 3, 0, 0},
};

struct TFormatPair {
    TPixelFormat source, dest;
};
const TFormatPair kFormatPairs[] = {{pf24bit, pf24bit}, {pf32bit, pf32bit}, {pf24bit, pf32bit}, {pf32bit, pf16bit},
                                    {pf32bit, pf8bit},  {pf8bit, pf32bit},  {pf4bit, pf1bit},  {pf16bit, pf16bit}};

class CopyRect : public ::testing::TestWithParam<std::tuple<TCopyCase, TFormatPair>> {};

TEST_P(CopyRect, CopiesWhatLiesInsideAndWhitensTheRest)
{
    const auto& [c, formats] = GetParam();
    const TBitmap source = Patterned(formats.source, 5, 4);
    TBitmap dest(formats.dest);
    dest.SetWidth(4);
    dest.SetHeight(3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            dest.SetPixel(x, y, 0);

    dest.CopyRect(c.dx, c.dy, c.width, c.height, source, c.sx, c.sy);

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inRect = x >= c.dx && x < int64_t(c.dx) + c.width && y >= c.dy && y < int64_t(c.dy) + c.height;
            const int64_t srcX = int64_t(x) - c.dx + c.sx, srcY = int64_t(y) - c.dy + c.sy;
            uint32_t expected = 0;
            if (inRect)
                expected = (srcX >= 0 && srcX < 5 && srcY >= 0 && srcY < 4) ? source.Pixel(int(srcX), int(srcY)) : clWhite;
            ASSERT_EQ(dest.Pixel(x, y), AsHeldBy(formats.dest, expected)) << "at " << x << "," << y;
        }
    ExpectOpaque(dest);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyRect,
                         ::testing::Combine(::testing::ValuesIn(kCopyCases), ::testing::ValuesIn(kFormatPairs)),
                         [](const auto& info) {
                             const auto& f = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" + std::to_string(int(f.source)) +
                                    "to" + std::to_string(int(f.dest));
                         });

TEST(CopyRectSpecial, FromAnEmptySourceIsWhite)
{
    TBitmap dest = Patterned(pf32bit, 3, 3);
    dest.CopyRect(0, 0, 3, 3, TBitmap(pf24bit), 0, 0);
    for (uint32_t c : PixelsOf(dest))
        EXPECT_EQ(c, clWhite);
}

TEST(CopyRectSpecial, WithinOneBitmapReadsThePixelsAsTheyWere)
{
    TBitmap b = Patterned(pf24bit, 6, 1);
    const TBitmap original = Patterned(pf24bit, 6, 1);
    b.CopyRect(1, 0, 5, 1, b, 0, 0);  // overlapping shift to the right
    EXPECT_EQ(b.Pixel(0, 0), original.Pixel(0, 0));
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(b.Pixel(x, 0), original.Pixel(x - 1, 0)) << x;
}

TEST(CopyRectSpecial, ReadsBottomUpSources)
{
    // rows as a BMP file stores them: the first row in memory is the bottom one
    auto memory = TPixelAllocator::Default()->Allocate(2, 2, pf24bit, false);
    const uint8_t rows[2][8] = {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}};
    std::memcpy(memory.get(), rows, sizeof rows);
    TBitmap source;
    source.AdoptPixels(2, 2, pf24bit, memory, true);
    TBitmap dest(pf32bit);
    dest.SetWidth(2);
    dest.SetHeight(2);
    dest.CopyRect(0, 0, 2, 2, source, 0, 0);
    EXPECT_EQ(dest.Pixel(0, 0), RGB(9, 8, 7));
    EXPECT_EQ(dest.Pixel(1, 1), RGB(6, 5, 4));
    EXPECT_FALSE(dest.BottomUp());
}

// ---- sharing and copy-on-write --------------------------------------------------------------

TEST(Sharing, CopiesShareUntilOneIsWritten)
{
    TBitmap a = Patterned(pf32bit, 4, 4);
    const std::vector<uint32_t> original = PixelsOf(a);

    TBitmap b(a);
    TBitmap c(pf8bit);
    c = a;
    EXPECT_TRUE(b.SharesPixelsWith(a));
    EXPECT_TRUE(c.SharesPixelsWith(a));
    EXPECT_EQ(c.PixelFormat(), pf32bit);

    // reading does not unshare
    const TBitmap& constB = b;
    (void)constB.ScanLine(0);
    EXPECT_TRUE(b.SharesPixelsWith(a));

    struct TWrite {
        const char* name;
        void (*write)(TBitmap&);
    };
    const TWrite writes[] = {
        {"SetPixel", [](TBitmap& x) { x.SetPixel(0, 0, 0x123456); }},
        {"ScanLine", [](TBitmap& x) { x.ScanLine(1)[0] = 0x42; }},
        {"CopyRect", [](TBitmap& x) { x.CopyRect(0, 0, 2, 2, TBitmap(), 0, 0); }},
        {"WriteRow", [](TBitmap& x) { const uint32_t black[4] = {}; x.WriteRow(3, 0, 4, black); }},
        {"SetWidth", [](TBitmap& x) { x.SetWidth(2); }},
        {"SetHeight", [](TBitmap& x) { x.SetHeight(9); }},
        {"SetPixelFormat", [](TBitmap& x) { x.SetPixelFormat(pf16bit); }},
    };
    for (const TWrite& w : writes) {
        SCOPED_TRACE(w.name);
        TBitmap copy(a);
        w.write(copy);
        EXPECT_FALSE(copy.SharesPixelsWith(a));
        EXPECT_EQ(PixelsOf(a), original);
        EXPECT_EQ(PixelsOf(b), original);
    }
}

TEST(Sharing, MovingLeavesTheSourceEmptyAndThePixelsWhole)
{
    TBitmap a = Patterned(pf24bit, 3, 2);
    const std::vector<uint32_t> original = PixelsOf(a);
    TBitmap b(std::move(a));
    EXPECT_EQ(PixelsOf(b), original);
    TBitmap c;
    c = std::move(b);
    EXPECT_EQ(PixelsOf(c), original);
}

TEST(Sharing, AdoptedMemoryIsCopiedBeforeAWrite)
{
    // a decoder's buffer that another owner still holds
    auto memory = TPixelAllocator::Default()->Allocate(2, 1, pf24bit, true);
    TBitmap b;
    b.AdoptPixels(2, 1, pf24bit, memory, false);
    b.SetPixel(0, 0, 0);
    EXPECT_EQ(memory.get()[0], 0xFF);
    EXPECT_EQ(b.Pixel(0, 0), 0u);
}

}  // namespace

// The part of an exposed rectangle that a picture covers, for the screen: the sides at the ends of
// the 32-bit range (an empty piece's height INT_MIN, a control far off) give a part on the picture
// whose right and bottom edges fit an int, or none.
struct TPartCase {
    const char* name;
    TPixelArea exposed;
    int width, height;
    TPixelArea part;
};

class PicturePartRule : public testing::TestWithParam<TPartCase> {};

TEST_P(PicturePartRule, LiesOnThePicture)
{
    const TPartCase& c = GetParam();
    const TPixelArea part = PicturePart(c.exposed, c.width, c.height);
    EXPECT_EQ(part, c.part);
    EXPECT_LE(int64_t(part.x) + part.width, std::max(c.width, 0));
    EXPECT_LE(int64_t(part.y) + part.height, std::max(c.height, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PicturePartRule,
    testing::Values(TPartCase{"Inside", {2, 3, 4, 5}, 10, 10, {2, 3, 4, 5}},
                    TPartCase{"ClippedAtTheRightAndBottom", {6, 7, 10, 10}, 10, 9, {6, 7, 4, 2}},
                    TPartCase{"ClippedAtTheLeftAndTop", {-3, -2, 5, 5}, 10, 10, {0, 0, 2, 3}},
                    TPartCase{"MostNegativeHeight", {0, 0, 97, 41}, 0, INT_MIN, {}},
                    TPartCase{"MostNegativeHeightWithAWidth", {0, 0, 97, 41}, 97, INT_MIN, {}},
                    TPartCase{"MostNegativeWidth", {0, 0, 97, 41}, INT_MIN, 41, {}},
                    TPartCase{"LargestSides", {0, 0, 97, 41}, INT_MAX, INT_MAX, {0, 0, 97, 41}},
                    TPartCase{"ExposedAtTheLargestCorner", {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX}, INT_MAX,
                              INT_MAX, {INT_MAX - 1, INT_MAX - 1, 1, 1}},
                    TPartCase{"ExposedFromTheSmallest", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 10, 10, {}},
                    TPartCase{"ExposedAcrossTheWholeRange", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, {}},
                    TPartCase{"NegativeExposedSides", {0, 0, INT_MIN, -1}, 10, 10, {}},
                    TPartCase{"EmptyPicture", {0, 0, 97, 41}, 0, 0, {}}),
    [](const testing::TestParamInfo<TPartCase>& info) { return std::string(info.param.name); });

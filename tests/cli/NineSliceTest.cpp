// The values a source is cut with (the lengths "auto", --nine, --auto and its suggestion), the
// warnings for values past the picture, and --format 9png: the nine-patches read back with libpng
// and compiled by Android's aapt, which refuses a malformed one.
#include "CommandLine.h"
#include "Picture.h"
#include "SliceCommand.h"
#include "InProcess.h"
#include "Suggest.h"

#include "Corpora.h"
#include "Files.h"
#include "Png.h"
#include "PngFile.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace vardolin {
namespace {

namespace fs = std::filesystem;
using testkit::png::TSamples;
using TempDir = testkit::TTempFolder;

using test::RunSlice;
using test::TRun;

using TRgba = std::array<uint8_t, 4>;
using TRgbaAt = std::function<TRgba(int x, int y)>;

// an 8-bit RGBA PNG of colour(x, y)
void WritePng(const std::string& path, int W, int H, const TRgbaAt& colour)
{
    TSamples s;
    s.width = uint32_t(W);
    s.height = uint32_t(H);
    s.colourType = 6;
    // Four samples a pixel, in red, green, blue, alpha order; the buffer must have its full size
    // before At writes into it.
    s.values.resize(size_t(W) * size_t(H) * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                s.At(uint32_t(x), uint32_t(y), c) = colour(x, y)[size_t(c)];
    // The picture is built in memory and written in one go, so the colour function is called for
    // every pixel and channel before the file exists.
    testkit::WriteFileAt(path, testkit::png::Encode(s));
}

// a different colour in nearly every pixel, half transparent here and there: repeats nowhere
TRgba Noise(int x, int y)
{
    // The unsigned factors make the arithmetic wrap at 32 bits instead of overflowing, and * binds
    // before ^, so the two coordinates are scrambled apart and then mixed. The result depends on x
    // and y alone, which lets a test call the function again to get the expected pixel.
    const uint32_t v = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u + 977u) * 2246822519u;
    // The shift binds before the |, so alpha is the top byte with bit 0x40 set: it never falls
    // below 64, and no noise pixel is fully transparent.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24 | 0x40)};
}

// a frame `band` pixels thick on every side, of one colour along each edge (its shade by the depth
// into the band), around noise
TRgbaAt Frame(int W, int H, int band)
{
    // Captured by value: the returned function outlives this call and its parameters.
    return [=](int x, int y) {
        // Distance to the nearest edge, 0 on the outermost ring. In a 70 x 50 picture, (30, 47)
        // gives min(30, 47, 39, 2) = 2.
        const int depth = std::min({x, y, W - 1 - x, H - 1 - y});
        // The red shade is taken modulo 256: depth 8 gives 240, depth 9 gives 270 - 256 = 14. The
        // 16 shades of a 16-pixel band still differ from one another.
        return depth < band ? TRgba{uint8_t(30 * depth), 0x80, 0x20, 0xFF} : Noise(x, y);
    };
}

// --- the values --------------------------------------------------------------------------------

struct TValuesCase {
    const char* name;
    std::vector<std::string> options;
    int W, H;
    std::optional<TSliceParams> suggestion;
    // An array left out or written {} is all zeros, so a case that really expects eight zeros
    // cannot be told from a failing one.
    std::array<int, 8> expected;  // TopSize ... RightLen; all 0: the source fails
    bool center = false;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const TValuesCase& c, std::ostream* os) { *os << c.name; }

// Only the sizes are set. The lengths a case expects under --auto are computed from these and the
// picture: 90 wide with left 5 and right 6 gives 79.
TSliceParams Suggested(int t, int b, int l, int r)
{
    TSliceParams p;
    p.TopSize = t, p.BottomSize = b, p.LeftSize = l, p.RightSize = r;
    return p;
}

class ValuesTest : public testing::TestWithParam<TValuesCase> {};

TEST_P(ValuesTest, EachValueAsGivenAutoOrSuggested)
{
    const TValuesCase& c = GetParam();
    std::vector<std::string> args = c.options;
    // The two positional arguments come after the options. The picture's size and its suggestion
    // are handed to ParamsFor directly.
    args.insert(args.end(), {"a.png", "out"});
    const TCommandLine line = TCommandLine::Parse(args);
    // Holds for the failing case too: whether the values depend on the picture is known from the
    // options, before any picture is seen.
    EXPECT_TRUE(line.ValuesFollowPicture());
    if (c.expected == std::array<int, 8>{}) {
        try {
            line.ParamsFor(c.W, c.H, c.suggestion);
            // ADD_FAILURE records the failure and carries on, so control reaches the return below
            // whether or not the exception came.
            ADD_FAILURE() << "no suggestion, and a size not given: the source must fail";
        } catch (const Exception& e) {
            // The exception's text has no final full stop; on the command's standard error the
            // same text ends with one, as AutoCutsWithTheWindowsSuggestion expects.
            EXPECT_STREQ(e.what(), "No border of the picture repeats along its edges (--auto): give the sizes");
        }
        return;
    }
    const TSliceParams p = line.ParamsFor(c.W, c.H, c.suggestion);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order must be that of the expected array: the four sizes, then the four
    // lengths.
    EXPECT_EQ((std::array<int, 8>{p.TopSize, p.BottomSize, p.LeftSize, p.RightSize, p.TopLen, p.BottomLen,
                                  p.LeftLen, p.RightLen}),
              c.expected);
    EXPECT_EQ(p.Center, c.center);
}

// An automatic length is the picture's side less the two bands across it, and not below 0. In the
// first case top-len is 100 - 7 - 8 = 85 and left-len 50 - 5 - 6 = 39, while the two lengths not
// named keep the default 20. With the default bands on a width of 30, 30 - 20 - 20 = -10 becomes
// 0. In the last case the width gives 10 + 2 x 2147483648 = 4294967306, held to 2147483647, and
// the height goes far below zero and becomes 0.
INSTANTIATE_TEST_SUITE_P(CommandLines, ValuesTest, testing::Values(
    TValuesCase{"LengthsAutoOneByOne",
                {"--top-size", "5", "--bottom-size", "6", "--left-size", "7", "--right-size", "8", "--top-len",
                 "auto", "--left-len=auto"},
                100, 50, std::nullopt, {5, 6, 7, 8, 85, 20, 39, 20}},
    TValuesCase{"NineEveryLengthTheMiddle",
                {"--top-size", "16", "--bottom-size", "16", "--left-size", "16", "--right-size", "16", "--nine"},
                256, 256, std::nullopt, {16, 16, 16, 16, 224, 224, 224, 224}, true},
    // a length given wins over --nine, before it or after it
    TValuesCase{"NineAGivenLengthWins", {"--top-len", "30", "--nine", "--right-len", "7"}, 100, 80, std::nullopt,
                {20, 20, 20, 20, 30, 60, 40, 7}, true},
    TValuesCase{"NineBandsPastThePictureLeaveEmptyEdges", {"--nine"}, 30, 50, std::nullopt,
                {20, 20, 20, 20, 0, 0, 10, 10}, true},
    TValuesCase{"AutoTakesTheSuggestion", {"--auto"}, 90, 70, Suggested(3, 4, 5, 6), {3, 4, 5, 6, 79, 79, 63, 63}},
    TValuesCase{"AutoAGivenValueWins", {"--left-size", "9", "--auto", "--top-len", "12"}, 90, 70,
                Suggested(3, 4, 5, 6), {3, 4, 9, 6, 12, 75, 63, 63}},
    TValuesCase{"AutoNoSuggestionFails", {"--auto", "--top-size", "2"}, 90, 70, std::nullopt, {}},
    TValuesCase{"AutoNoSuggestionEverySizeGiven",
                {"--auto", "--top-size", "2", "--bottom-size", "3", "--left-size", "4", "--right-size", "5"}, 90, 70,
                std::nullopt, {2, 3, 4, 5, 81, 81, 65, 65}},
    // the whole middle of sizes beyond the picture, in 64 bits and then held to 32; none is 0
    TValuesCase{"MiddleOfHugeSizesSaturates",
                {"--top-size", "2147483647", "--bottom-size", "2147483647", "--left-size", "-2147483648",
                 "--right-size", "-2147483648", "--nine"},
                10, 10, std::nullopt,
                {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, 0, 0},
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name: the parameterised cases run as CommandLines/ValuesTest, so
// GoogleTest does not see two fixtures in one suite.
TEST(ValuesTest, NumbersAloneDoNotFollowThePicture)
{
    // --center is among the options on purpose of the check: it picks a piece but takes nothing
    // from the picture's size.
    EXPECT_FALSE(TCommandLine::Parse({"--top-len", "5", "--center", "a.png", "out"}).ValuesFollowPicture());
}

// The README's 256 x 256 button with 16-pixel bands: the edges are the whole middle, 224 long.
TEST(NineSliceTest, NineOnTheReadmeButtonGivesTheWholeMiddle)
{
    TempDir tmp;
    WritePng(tmp / "button.png", 256, 256, Frame(256, 256, 16));
    // --center is not given, yet center.png is expected below: --nine turns the middle piece on by
    // itself.
    const TRun run = RunSlice({"--format", "png", "--top-size", "16", "--bottom-size", "16", "--left-size", "16",
                               "--right-size", "16", "--nine", tmp / "button.png", tmp / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing reaches past the picture";
    // Width first, then height: 256 - 16 - 16 = 224 along an edge, 16 across it. With a single
    // source the pieces lie directly in the output folder.
    const std::pair<const char*, std::pair<int, int>> sizes[] = {
        {"top.png", {224, 16}}, {"bottom.png", {224, 16}}, {"left.png", {16, 224}},
        {"right.png", {16, 224}}, {"center.png", {224, 224}}, {"topleft.png", {16, 16}}};
    for (const auto& [file, size] : sizes) {
        const testkit::TPngFile png = testkit::ReadPng(tmp / ("out/" + std::string(file)));
        ASSERT_TRUE(png.ok) << file;
        EXPECT_EQ(std::make_pair(png.width, png.height), size) << file;
    }
}

// what slices.json says the values were
std::string ValuesJson(const TSliceParams& p)
{
    // Compared as a substring of the file, so key order, spacing and punctuation must match the
    // writer exactly.
    return "\"values\": {\"top_size\": " + std::to_string(p.TopSize) + ", \"bottom_size\": " +
           std::to_string(p.BottomSize) + ", \"left_size\": " + std::to_string(p.LeftSize) + ", \"right_size\": " +
           std::to_string(p.RightSize) + ", \"top_len\": " + std::to_string(p.TopLen) + ", \"bottom_len\": " +
           std::to_string(p.BottomLen) + ", \"left_len\": " + std::to_string(p.LeftLen) + ", \"right_len\": " +
           std::to_string(p.RightLen) + "}";
}

// --auto gives what the window's suggestion gives for the same picture (the same function, on the
// source bitmap that the window cuts), and writes it to slices.json; a picture without one fails
// and the batch goes on.
TEST(NineSliceTest, AutoCutsWithTheWindowsSuggestion)
{
    TempDir tmp;
    WritePng(tmp / "frame.png", 70, 50, Frame(70, 50, 6));
    WritePng(tmp / "noise.png", 40, 30, Noise);
    // With two sources each gets a folder named after it, out/frame and out/noise. The failing one
    // makes the status 1 although the other was cut.
    const TRun run = RunSlice({"--auto", "--json", "--format", "png", tmp / "frame.png", tmp / "noise.png", tmp / "out"});
    EXPECT_EQ(run.status, 1);
    // Compared whole, so the line for noise.png must be the only output: frame.png may add
    // nothing.
    EXPECT_EQ(run.err, "vardolin-slice: " + (tmp / "noise.png") +
                           ": No border of the picture repeats along its edges (--auto): give the sizes.\n");
    EXPECT_FALSE(fs::exists(tmp / "out/noise"));

    TPicture picture;
    picture.LoadFromFile(tmp / "frame.png");
    TBitmap bitmap;
    // The suggestion is computed here in the test from a bitmap, independently of the command's
    // run above, and the two are then compared through the JSON.
    picture.Graphic()->AssignTo(bitmap);
    const std::optional<TSliceParams> window = SuggestBorder(bitmap);
    ASSERT_TRUE(window);
    // Pins the suggestion to the band that was drawn; agreement alone would also pass if both
    // sides were wrong in the same way.
    EXPECT_EQ(window->TopSize, 6);
    const std::string json = testkit::ReadText(tmp / "out/frame/slices.json");
    EXPECT_NE(json.find(ValuesJson(*window)), std::string::npos) << json;
    const testkit::TPngFile top = testkit::ReadPng(tmp / "out/frame/top.png");
    // The top edge runs between the two side bands: 70 - 6 - 6 = 58 wide and 6 high.
    EXPECT_EQ(std::make_pair(top.width, top.height), std::make_pair(70 - 12, 6));
}

// A band whose shade wavers by a level (antialiasing, compression) repeats only within a tolerance.
TEST(NineSliceTest, ToleranceLetsAWaveringBandRepeat)
{
    TempDir tmp;
    WritePng(tmp / "jpeg-like.png", 40, 30, [](int x, int y) {
        // 39 and 29 are the last column and row of the 40 x 30 picture.
        const int depth = std::min({x, y, 39 - x, 29 - y});
        // 7x + 3y leaves the same remainder as x when divided by 3, so the shade steps 0, 1, 2
        // along the top and bottom bands and stays constant down a column. The widest difference
        // is 2 levels, just what --tolerance 2 admits.
        const uint8_t off = uint8_t((x * 7 + y * 3) % 3);  // 0 to 2 levels
        return depth < 5 ? TRgba{uint8_t(0x60 + off), uint8_t(0x40 + off), 0x20, 0xFF} : Noise(x, y);
    });
    // Without --tolerance the same picture must fail, which shows that the second run succeeds
    // because of the option.
    const TRun exact = RunSlice({"--auto", tmp / "jpeg-like.png", tmp / "exact"});
    EXPECT_EQ(exact.status, 1);
    EXPECT_NE(exact.err.find("No border of the picture repeats"), std::string::npos) << exact.err;
    const TRun tolerant = RunSlice({"--auto", "--tolerance", "2", "--json", tmp / "jpeg-like.png", tmp / "tolerant"});
    ASSERT_EQ(tolerant.status, 0) << tolerant.err;
    EXPECT_NE(testkit::ReadText(tmp / "tolerant/slices.json").find("\"margins\": {\"left\": 5, \"top\": 5, \"right\": 5, \"bottom\": 5}"),
              std::string::npos);
}

// --- warnings ----------------------------------------------------------------------------------

struct TWarningCase {
    const char* name;
    std::vector<std::string> options;
    int W, H;
    std::vector<std::string> warnings;  // after "vardolin-slice: SRC: warning: ", in this order
};

void PrintTo(const TWarningCase& c, std::ostream* os) { *os << c.name; }

class WarningTest : public testing::TestWithParam<TWarningCase> {};

TEST_P(WarningTest, NamesTheSourceAndTheOptionAndWritesThePieces)
{
    const TWarningCase& c = GetParam();
    TempDir tmp;
    const std::string source = tmp / "src.png";
    // Only the picture's size matters to the warnings, so its content can be noise.
    WritePng(source, c.W, c.H, Noise);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {source, tmp / "out"});
    const TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 0) << "a warning fails nothing";
    std::string expected;
    for (const std::string& w : c.warnings)
        expected += "vardolin-slice: " + source + ": warning: " + w + "\n";
    // Equality checks the order and the count as well; a case with no warnings requires standard
    // error to be empty.
    EXPECT_EQ(run.err, expected);
    // No --format is given, so the pieces are BMP files.
    EXPECT_TRUE(fs::exists(tmp / "out/top.bmp")) << "the pieces are written as ever";
}

// A length starts after the band before it, and touching the far edge is allowed: 20 + 236 = 256
// says nothing, 20 + 300 = 320 warns. An option written with = is still named with a space. In the
// --nine case the lengths are 40 - 16 = 24 and 30 - 16 = 14, which end where the far bands begin.
INSTANTIATE_TEST_SUITE_P(Values, WarningTest, testing::Values(
    TWarningCase{"InsideSaysNothing", {"--top-len", "236"}, 256, 256, {}},
    TWarningCase{"LengthPastTheFarEdge", {"--top-len", "300", "--left-len=250"}, 256, 256,
                 {"--top-len 300 reaches past the picture (20 + 300 > its width 256)",
                  "--left-len 250 reaches past the picture (20 + 250 > its height 256)"}},
    // the defaults, 20 each, on a small picture: not given, not named (a batch of icons)
    TWarningCase{"DefaultsSayNothing", {"--left-size", "4", "--right-size", "4"}, 30, 16, {}},
    // the left and right lengths start below the picture: the top size's fault
    TWarningCase{"LengthsBelowThePicture", {"--top-size", "20", "--left-len", "30"}, 30, 16,
                 {"--top-size 20 reaches past the picture (20 > its height 16)"}},
    // a length that starts beyond the picture is its size's fault alone
    TWarningCase{"SizePastNotItsLength", {"--left-size", "300", "--top-len", "5"}, 256, 256,
                 {"--left-size 300 reaches past the picture (300 > its width 256)"}},
    TWarningCase{"NineLengthsNeverReachPast", {"--nine", "--top-size", "8", "--bottom-size", "8", "--left-size", "8",
                                               "--right-size", "8"},
                 40, 30, {}},
    TWarningCase{"ZeroSaysNothing", {"--top-len", "0", "--left-size", "0"}, 64, 64, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- nine-patches ------------------------------------------------------------------------------

// aapt on the PATH, or nothing (Debian's aapt is a Linux program: never on Windows)
std::optional<std::string> FindAapt()
{
#ifdef _WIN32
    return std::nullopt;
#else
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to one usual folder.
    std::string dirs = path ? path : "/usr/bin";
    // The bound is <= so that an empty last entry still gets its turn. For "/bin:/usr/bin", 13
    // characters, the entries end at 4 and 13, and at becomes 5 and then 14, which ends the loop.
    for (size_t at = 0; at <= dirs.size();) {
        // find gives npos when no colon is left; min turns that into the end of the string, so the
        // last entry needs no case of its own.
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/aapt";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return std::nullopt;
#endif
}

#ifdef _WIN32
// A constant, because REQUIRE_AAPT cannot hold an #ifdef in its body. It keeps a Windows run with
// CI set at a skip, since FindAapt finds nothing there.
constexpr bool RunsOnWindows = true;
#else
constexpr bool RunsOnWindows = false;
#endif

// in a test's body: returns from it where aapt is missing, skipped (failed with CI set)
#define REQUIRE_AAPT(aapt)                                                                               \
    const std::optional<std::string> aapt = FindAapt();                                                  \
    if (!aapt) {                                                                                         \
        if (testkit::CorporaRequired() && !RunsOnWindows)                                               \
            GTEST_FAIL() << "CI is set and aapt is missing (scripts/install-deps.sh installs it)";       \
        GTEST_SKIP() << "aapt is missing, so the nine-patches are not compiled (apt-get install aapt; " \
                        "with CI set, this fails)";                                                      \
    }

// What aapt's singleCrunch compiled into the file's npTc chunk: the stretch regions and the
// padding (Android's Res_png_9patch: 4 counts, 2 offsets, the padding left, right, top and bottom
// as big-endian 32-bit numbers, an offset, then the x and y divisions).
struct TCompiled {
    // Each list alternates the start and end of a stretch region, the end exclusive, so one region
    // makes two entries.
    std::vector<int> xDivs, yDivs;
    std::array<int, 4> padding{};  // left, right, top, bottom
};

// Walks the PNG's chunks up to the first npTc and decodes its fixed part and division lists.
// Nothing comes back when the file has no such chunk, which the callers treat as a failure.
std::optional<TCompiled> CompiledNinePatch(const std::string& path)
{
    const testkit::Bytes file = testkit::ReadFile(path);
    auto be32 = [&](size_t at) {
        // The bytes are widened to unsigned before the shift: a first byte of 0x80 or more shifted
        // by 24 as an int would run into the sign bit.
        return int(uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3]);
    };
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, 12 bytes beyond its data.
    for (size_t at = 8; at + 12 <= file.size();) {
        // Back through uint32_t first, so that a length with its top bit set is not sign-extended
        // into a huge size_t.
        const size_t length = size_t(uint32_t(be32(at)));
        // 32 bytes is the part before the divisions: 4 counts of one byte, 8 bytes of offsets, 16
        // of padding and a last offset of 4.
        if (std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) == "npTc" && length >= 32) {
            const size_t data = at + 8;
            TCompiled c;
            // The counts are single bytes; the second and third are the numbers of x and y
            // divisions.
            const int xCount = file[data + 1], yCount = file[data + 2];
            for (int i = 0; i < 4; ++i)
                c.padding[size_t(i)] = be32(data + 12 + 4 * size_t(i));
            for (int i = 0; i < xCount; ++i)
                c.xDivs.push_back(be32(data + 32 + 4 * size_t(i)));
            // The y divisions follow the x ones without a gap: after two x divisions they start at
            // 32 + 8 = 40.
            for (int i = 0; i < yCount; ++i)
                c.yDivs.push_back(be32(data + 32 + 4 * size_t(xCount + i)));
            return c;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

struct TNinePatchCase {
    const char* name;
    std::vector<std::string> options;
    // Right and Bottom are exclusive, and the guide border of the file is not counted.
    TRect stretch, content;  // in picture pixels
};

void PrintTo(const TNinePatchCase& c, std::ostream* os) { *os << c.name; }

// The two sides differ, so a mix-up of columns and rows cannot pass unnoticed.
constexpr int PW = 37, PH = 29;

class NinePatchTest : public testing::TestWithParam<TNinePatchCase> {};

TEST_P(NinePatchTest, GuidesMarkTheMiddleAndTheContentAndAaptCompilesIt)
{
    const TNinePatchCase& c = GetParam();
    TempDir tmp;
    // Kept for later: the same function that draws the source gives the expected colour of every
    // inner pixel.
    const TRgbaAt colour = Frame(PW, PH, 3);
    WritePng(tmp / "button.png", PW, PH, colour);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--format", "9png", tmp / "button.png", tmp / "out"});
    const TRun run = RunSlice(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(tmp / "out/topleft.png")) << "the nine-patch instead of the pieces";

    const std::string file = tmp / "out/button.9.png";
    const testkit::TPngFile png = testkit::ReadPng(file);
    ASSERT_TRUE(png.ok);
    // These are ASSERTs because the lookups below index four bytes a pixel and rows of the
    // expected size; with another layout they would read the wrong bytes or past the end.
    ASSERT_EQ(png.colourType, 6);
    ASSERT_EQ(png.depth, 8);
    // One guide pixel on each side: picture pixel (x, y) lies at (x + 1, y + 1) of the file.
    ASSERT_EQ(png.width, PW + 2);
    ASSERT_EQ(png.height, PH + 2);
    auto at = [&](int x, int y) {
        const uint8_t* p = &png.rows[size_t(y)][size_t(x) * 4];
        return TRgba{p[0], p[1], p[2], p[3]};
    };
    const TRgba black{0, 0, 0, 255}, clear{0, 0, 0, 0};
    // An unmarked guide pixel must be zero in all four channels, not merely transparent.
    auto marked = [&](int i, int from, int to) { return i >= from && i < to ? black : clear; };
    // The top row holds the stretch and the bottom row the content. For a stretch from 7 to 37 - 8
    // = 29, picture columns 7 to 28 are black, which are columns 8 to 29 of the file.
    for (int x = 0; x < PW + 2; ++x) {
        const int px = x - 1;  // the picture's column; the corners are outside every span
        const bool corner = x == 0 || x == PW + 1;
        EXPECT_EQ(at(x, 0), corner ? clear : marked(px, c.stretch.Left, c.stretch.Right)) << "top, x " << x;
        EXPECT_EQ(at(x, PH + 1), corner ? clear : marked(px, c.content.Left, c.content.Right)) << "bottom, x " << x;
    }
    // Rows 1 to PH only, since the four corners were covered with the top and bottom rows.
    for (int y = 1; y <= PH; ++y) {
        EXPECT_EQ(at(0, y), marked(y - 1, c.stretch.Top, c.stretch.Bottom)) << "left, y " << y;
        EXPECT_EQ(at(PW + 1, y), marked(y - 1, c.content.Top, c.content.Bottom)) << "right, y " << y;
        for (int x = 1; x <= PW; ++x)
            ASSERT_EQ(at(x, y), colour(x - 1, y - 1)) << "the picture's own colour and alpha at " << x << ", " << y;
    }

    // Comes after the guide checks, so those still run on a machine without aapt.
    REQUIRE_AAPT(aapt);
    const testkit::TRun crunch = testkit::RunProgram(*aapt, {"singleCrunch", "-i", file, "-o", tmp / "crunched.png"});
    ASSERT_EQ(crunch.status, 0) << crunch.out << crunch.err;
    const std::optional<TCompiled> compiled = CompiledNinePatch(tmp / "crunched.png");
    ASSERT_TRUE(compiled) << "aapt wrote no nine-patch chunk: it did not take the file as one";
    // aapt counts its divisions without the guide border, so they equal the picture coordinates of
    // the case.
    EXPECT_EQ(compiled->xDivs, (std::vector<int>{c.stretch.Left, c.stretch.Right}));
    EXPECT_EQ(compiled->yDivs, (std::vector<int>{c.stretch.Top, c.stretch.Bottom}));
    // aapt stores the padding as distances from each side, in the order left, right, top, bottom.
    // The case with --padding 1,2,3,4 has content {1, 2, 34, 25} in 37 x 29, which gives 1, 3, 2,
    // 4.
    EXPECT_EQ(compiled->padding,
              (std::array<int, 4>{c.content.Left, PW - c.content.Right, c.content.Top, PH - c.content.Bottom}));
}

// The rectangles read left, top, right, bottom, while the options go top, bottom, left, right.
// Without --padding the content equals the stretch. --auto must find the 3-pixel band that the
// test draws, and bands of 0 leave the whole picture to stretch.
INSTANTIATE_TEST_SUITE_P(Guides, NinePatchTest, testing::Values(
    TNinePatchCase{"ContentIsTheMiddle",
                   {"--top-size", "5", "--bottom-size", "6", "--left-size", "7", "--right-size", "8"},
                   {7, 5, PW - 8, PH - 6}, {7, 5, PW - 8, PH - 6}},
    TNinePatchCase{"Padding",
                   {"--top-size", "5", "--bottom-size", "6", "--left-size", "7", "--right-size", "8", "--padding",
                    "1,2,3,4"},
                   {7, 5, PW - 8, PH - 6}, {1, 2, PW - 3, PH - 4}},
    TNinePatchCase{"SuggestedBorder", {"--auto"}, {3, 3, PW - 3, PH - 3}, {3, 3, PW - 3, PH - 3}},
    TNinePatchCase{"NoBandsStretchesAll",
                   {"--top-size", "0", "--bottom-size", "0", "--left-size", "0", "--right-size", "0"},
                   {0, 0, PW, PH}, {0, 0, PW, PH}}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture whose image data is deflated in segments across threads (over 8 MiB of filtered rows):
// libpng reads back every colour, and aapt compiles it.
TEST(NinePatchTest, ALargeOneReadsBackAndAaptCompilesIt)
{
    // With the border, a filtered row is 1802 x 4 + 1 = 7209 bytes, and 1302 of them make 9386118,
    // above the 8388608 of 8 MiB. A smaller picture could fall below the size this test is for.
    constexpr int W = 1800, H = 1300;
    TempDir tmp;
    const TRgbaAt colour = Frame(W, H, 9);
    WritePng(tmp / "large.png", W, H, colour);
    const TRun run = RunSlice({"--top-size", "9", "--bottom-size", "9", "--left-size", "9", "--right-size", "9",
                               "--format", "9png", tmp / "large.png", tmp / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = tmp / "out/large.9.png";
    const testkit::TPngFile png = testkit::ReadPng(file);
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, W + 2);
    ASSERT_EQ(png.height, H + 2);
    // Only the picture's own pixels are compared here; the guides are covered by the divisions
    // aapt reads from them.
    for (int y = 1; y <= H; ++y)
        for (int x = 1; x <= W; ++x) {
            const uint8_t* p = &png.rows[size_t(y)][size_t(x) * 4];
            ASSERT_EQ((TRgba{p[0], p[1], p[2], p[3]}), colour(x - 1, y - 1)) << "at " << x << ", " << y;
        }

    REQUIRE_AAPT(aapt);
    const testkit::TRun crunch = testkit::RunProgram(*aapt, {"singleCrunch", "-i", file, "-o", tmp / "crunched.png"});
    ASSERT_EQ(crunch.status, 0) << crunch.out << crunch.err;
    const std::optional<TCompiled> compiled = CompiledNinePatch(tmp / "crunched.png");
    ASSERT_TRUE(compiled) << "aapt wrote no nine-patch chunk: it did not take the file as one";
    EXPECT_EQ(compiled->xDivs, (std::vector<int>{9, W - 9}));
    EXPECT_EQ(compiled->yDivs, (std::vector<int>{9, H - 9}));
}

// The check is a real one: aapt refuses a nine-patch with a grey tick in its border.
TEST(NinePatchTest, AaptRefusesAMalformedOne)
{
    REQUIRE_AAPT(aapt);
    TempDir tmp;
    // The size includes the guide border, and the name must end in .9.png, or aapt would take the
    // file for an ordinary picture.
    WritePng(tmp / "bad.9.png", 12, 10, [](int x, int y) {
        // Tested before the black run, since column 5 lies inside it (columns 3 to 8) and would
        // otherwise come out black.
        if (y == 0 && x == 5)
            return TRgba{0x80, 0x80, 0x80, 0xFF};
        if (y == 0 || x == 0)
            return x > 2 && x < 9 && y < 7 ? TRgba{0, 0, 0, 255} : TRgba{0, 0, 0, 0};
        return TRgba{0x20, 0x90, 0x40, 0xFF};
    });
    const testkit::TRun crunch =
        testkit::RunProgram(*aapt, {"singleCrunch", "-i", tmp / "bad.9.png", "-o", tmp / "crunched.png"});
    EXPECT_NE(crunch.status, 0);
    // The status alone could come from some other failure, such as an unreadable file; the word
    // ties it to the nine-patch.
    EXPECT_NE((crunch.out + crunch.err).find("malformed"), std::string::npos) << crunch.out << crunch.err;
}

// Sizes or a padding that leave nothing to mark fail the source, naming the values; no file.
TEST(NinePatchTest, NoMiddleFailsTheSource)
{
    TempDir tmp;
    WritePng(tmp / "b.png", 50, 40, Noise);
    // 30 + 20 takes up all of the width 50, and 25 + 15 all of the height 40. A negative size is
    // refused as well, and the message shows the default 20 for the bottom size that was not
    // given. The padding case has sizes that do leave a middle, so only its padding can fail.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--left-size", "30", "--right-size", "20"},
         "The sizes left 30 and right 20 leave nothing of the picture's width 50."},
        {{"--top-size", "-1"}, "The sizes top -1 and bottom 20 leave nothing of the picture's height 40."},
        {{"--top-size", "5", "--bottom-size", "5", "--padding", "0,25,0,15"}, "The padding top 25 and bottom 15 leave nothing of the picture's height 40."}};
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--format", "9png", tmp / "b.png", tmp / "out"});
        const TRun run = RunSlice(args);
        EXPECT_EQ(run.status, 1);
        // These messages carry their own full stop, and only the line break is added.
        EXPECT_EQ(run.err, "vardolin-slice: " + (tmp / "b.png") + ": " + message + "\n");
        EXPECT_FALSE(fs::exists(tmp / "out/b.9.png"));
    }
}

// Several sources: every nine-patch (and its NAME.json) in DIRECTORY itself, as an Android
// resource folder takes them; a second NAME is refused, never written over the first.
TEST(NinePatchTest, SeveralSourcesLieSideBySide)
{
    TempDir tmp;
    fs::create_directories(tmp / "other");
    WritePng(tmp / "ok.png", 30, 20, Frame(30, 20, 4));
    WritePng(tmp / "cancel.png", 24, 24, Frame(24, 24, 5));
    // Same file name as the first source but in another folder, so both would be written as
    // ok.9.png.
    WritePng(tmp / "other/ok.png", 20, 20, Frame(20, 20, 3));
    const TRun run = RunSlice({"--auto", "--json", "--format", "9png", tmp / "ok.png", tmp / "cancel.png",
                               tmp / "other/ok.png", tmp / "res"});
    // The refused source alone makes the status 1; the two before it are still written.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vardolin-slice: " + (tmp / "other/ok.png") + ": Not cut"), std::string::npos) << run.err;
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(tmp / "res"))
        files.insert(entry.path().filename().string());
    // The whole folder is compared, so a subfolder per source, a slices.json or a leftover file
    // would fail it.
    EXPECT_EQ(files, (std::set<std::string>{"ok.9.png", "ok.json", "cancel.9.png", "cancel.json"}));
    // 30 + 2 guide columns; the refused ok.png would have given 22.
    EXPECT_EQ(testkit::ReadPng(tmp / "res/ok.9.png").width, 32) << "the first ok.png's";
    const std::string json = testkit::ReadText(tmp / "res/cancel.json");
    EXPECT_NE(json.find("\"margins\": {\"left\": 5, \"top\": 5, \"right\": 5, \"bottom\": 5}"), std::string::npos)
        << json;
    // A nine-patch is one whole picture, so the JSON lists no pieces.
    EXPECT_NE(json.find("\"pieces\": []"), std::string::npos) << json;
}

}  // namespace
}  // namespace vardolin

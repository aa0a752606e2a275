// The built vardolin-slice, run as a user runs it: its exit status, its messages and its files,
// the files compared with what the window's core writes for the same picture and values.
#include "Bmp.h"
#include "ControlGroup.h"
#include "Corpora.h"
#include "SystemText.h"
#include "Files.h"
#include "IconMetafile.h"
#include "Jpeg.h"
#include "Memory.h"
#include "Png.h"
#include "Process.h"

#include "ByteOrder.h"
#include "Cut.h"
#include "system/Errors.h"
#include "system/MemoryCeiling.h"
#include "MemoryGate.h"
#include "Picture.h"
#include "SavePieces.h"
#include "SliceCommand.h"
#include "system/SystemFiles.h"
#include "system/ThreadBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#ifndef _WIN32
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vardolin {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;

const char* const PieceNames[] = {"topleft.bmp", "top.bmp", "topright.bmp", "left.bmp",
                                  "right.bmp", "bottomleft.bmp", "bottom.bmp", "bottomright.bmp"};

using testkit::ReadText;
using testkit::TRun;

// the built slicer, run with its standard output and error going to files
TRun RunSlice(const std::vector<std::string>& args) { return testkit::RunProgram(VARDOLIN_SLICE, args); }

#ifndef _WIN32
using testkit::WaitFor;

pid_t SpawnSlice(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath)
{
    return testkit::SpawnProgram(VARDOLIN_SLICE, args, outPath, errPath);
}

// pseudo-terminals: POSIX only (a Windows console is another thing, and Wine's is not a real one)
TRun RunOnTerminal(const std::vector<std::string>& args, int columns)
{
    return testkit::RunOnTerminal(VARDOLIN_SLICE, args, columns);
}
#endif

using TempDir = testkit::TTempFolder;

// Standard error with each refusal for memory cut back to the window's text: the command line
// goes on to say what the cut needs and the ceiling, which depend on the machine.
std::string WindowMemoryText(std::string err)
{
    const std::string text = testkit::Sys("Cannot allocate memory");
    for (size_t at = err.find(text + ": "); at != std::string::npos; at = err.find(text + ": ", at + 1)) {
        const size_t end = err.find('\n', at);
        err.replace(at + text.size(), end - at - text.size(), ".");
    }
    return err;
}

// a picture with a different colour in nearly every pixel, so a piece from the wrong place shows
void WritePicture(const std::string& path, int width, int height, uint32_t seed = 1)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (ext == ".png")
        testkit::png::WritePngRgb(path, width, height, testkit::PlasmaRows(width, seed));
    else if (ext == ".jpg" || ext == ".jpeg")
        testkit::jpeg::WriteJpeg(path, width, height, testkit::PlasmaRows(width, seed));
    else
        testkit::bmp::WriteBmp24(path, width, height, testkit::PlasmaRows(width, seed));
}

// what the window's core writes for the picture: loaded by extension, cut, saved
void CoreSave(const std::string& source, const std::string& directory, const TSliceParams& params,
              int depth)
{
    TLoadOptions options;
    options.Display.Depth = depth;
    options.Cut.PieceFormat = TPixelFormat(depth);
    TPicture picture;
    picture.LoadFromFile(source, options);
    std::array<TBitmap, PieceCount> pieces;
    CutPieces(picture, params, options,
              [&](TPieceKind kind, const TBitmap& piece) { pieces[kind] = piece; });
    std::array<const TBitmap*, PieceCount> saved{};
    for (size_t i = 0; i < PieceCount; ++i)
        saved[i] = &pieces[i];
    ForceDirectories(directory);
    SavePieces(directory, saved);
}

void ExpectSamePieces(const std::string& actualDir, const std::string& expectedDir)
{
    for (const char* name : PieceNames) {
        ASSERT_TRUE(fs::exists(actualDir + "/" + name)) << actualDir << "/" << name;
        EXPECT_EQ(ReadFile(actualDir + "/" + name), ReadFile(expectedDir + "/" + name))
            << actualDir << "/" << name;
    }
}

int PieceFilesIn(const std::string& dir)
{
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        count += entry.path().extension() == ".bmp";
    return count;
}

// --- the same files as the window -------------------------------------------------------------

struct TSameCase {
    const char* name;
    std::vector<std::string> options;
    TSliceParams params;  // what the options say
    int depth;
    const char* sourceName;
    int width, height;
    int warnings = 0;  // the values given that reach past the picture, each named on a line
};

void PrintTo(const TSameCase& c, std::ostream* os) { *os << c.name; }

TSliceParams Params(int ts, int bs, int ls, int rs, int tl, int bl, int ll, int rl)
{
    return TSliceParams{ts, bs, ls, rs, tl, bl, ll, rl};
}

class SameAsCoreTest : public testing::TestWithParam<TSameCase> {};

TEST_P(SameAsCoreTest, PiecesAreByteIdenticalToTheCoresSave)
{
    const TSameCase& c = GetParam();
    TempDir tmp;
    std::string source = tmp / c.sourceName;
    WritePicture(source, c.width, c.height);
    CoreSave(source, tmp / "expected", c.params, c.depth);

    std::vector<std::string> args = c.options;
    args.push_back(source);
    args.push_back(tmp / "made/by/cli");  // missing parents are created
    TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 0) << run.err;
    int warnings = 0;
    for (size_t at = 0; (at = run.err.find("vardolin-slice: " + source + ": warning: ", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, c.warnings) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warnings) << "nothing but the warnings: " << run.err;
    EXPECT_EQ(run.out, "") << "silent on success";
    ExpectSamePieces(tmp / "made/by/cli", tmp / "expected");
}

INSTANTIATE_TEST_SUITE_P(Values, SameAsCoreTest, testing::Values(
    TSameCase{"Defaults", {}, TSliceParams{}, 32, "frame.bmp", 100, 80},
    TSameCase{"EveryValueInBothForms",
              {"--top-size", "10", "--bottom-size=7", "--left-size", "30", "--right-size=3",
               "--top-len", "50", "--bottom-len=45", "--left-len", "12", "--right-len=33", "--depth", "24"},
              Params(10, 7, 30, 3, 50, 45, 12, 33), 24, "frame.bmp", 200, 100},
    TSameCase{"PngAtDepth16", {"--depth=16", "--left-size", "9"}, Params(20, 20, 9, 20, 20, 20, 20, 20),
              16, "photo.PNG", 64, 48},
    TSameCase{"HalftoneBordersBeyondThePicture", {"--depth", "8", "--top-size", "30", "--left-size", "25"},
              Params(30, 20, 25, 20, 20, 20, 20, 20), 8, "small.bmp", 16, 12, 2},
    TSameCase{"SixteenColours", {"--depth", "4"}, TSliceParams{}, 4, "frame.png", 50, 50},
    TSameCase{"BlackAndWhite", {"--depth", "1"}, TSliceParams{}, 1, "frame.bmp", 45, 41},
    TSameCase{"Jpeg", {}, TSliceParams{}, 32, "photo.jpg", 70, 50},
    // on a display of 8 bits or fewer the JPEG decoder quantizes: the depth must reach it
    TSameCase{"JpegOnAnEightBitDisplay", {"--depth", "8"}, TSliceParams{}, 8, "photo.jpeg", 70, 50},
    TSameCase{"JpegAtFourBits", {"--depth=4"}, TSliceParams{}, 4, "photo.JPG", 70, 50},
    TSameCase{"ZerosGiveEmptyFiles", {"--top-size", "0", "--left-len", "0"},
              Params(0, 20, 20, 20, 20, 20, 0, 20), 32, "frame.bmp", 60, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliceCommandTest, ManySourcesOnSeveralThreadsEachMatchTheCore)
{
    TempDir tmp;
    const TSliceParams params = Params(6, 5, 4, 3, 9, 8, 7, 11);
    std::vector<std::string> args = {"--top-size", "6", "--bottom-size", "5", "--left-size", "4",
                                     "--right-size", "3", "--top-len", "9", "--bottom-len", "8",
                                     "--left-len", "7", "--right-len", "11", "-j", "5"};
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        std::string name = "pic" + std::to_string(i);
        std::string source = tmp / (name + (i % 2 ? ".png" : ".bmp"));
        WritePicture(source, 30 + i, 40 - i, uint32_t(i + 7));
        CoreSave(source, tmp / ("expected/" + name), params, 32);
        args.push_back(source);
        names.push_back(name);
    }
    args.push_back(tmp / "out");
    TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress line when standard error is not a terminal";
    for (const std::string& name : names)
        ExpectSamePieces(tmp / ("out/" + name), tmp / ("expected/" + name));
}

#ifdef __linux__
using testkit::ThreadsOf;

// -j 4 over eight large RGBA pictures: four jobs, and the PNG reader's pipeline and row bands
// take their helpers from what the jobs leave, so no more than 4 + 2 threads are ever alive
TEST(SliceCommandTest, JobsAndTheirLoadsShareTheThreadBudget)
{
    TempDir tmp;
    constexpr int kWidth = 4000, kHeight = 3000;
    testkit::png::TFileOptions rgba;
    rgba.colourType = 6;
    rgba.filter = 1;  // Sub: quick to write, and the reader still unfilters every row
    rgba.level = 1;
    const std::string first = tmp / "pic0.png";
    testkit::png::WritePng(first, kWidth, kHeight, [](int y, uint8_t* row) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = row + 4 * size_t(x);
            p[0] = uint8_t(x ^ y), p[1] = uint8_t(x + 3 * y), p[2] = uint8_t(y), p[3] = uint8_t(x * 7);
        }
    }, rgba);
    std::vector<std::string> args = {"-j", "4", first};
    for (int i = 1; i < 8; ++i) {
        const std::string copy = tmp / ("pic" + std::to_string(i) + ".png");
        fs::copy_file(first, copy);
        args.push_back(copy);
    }
    args.push_back(tmp / "out");

    const pid_t pid = SpawnSlice(args, tmp / "stdout", tmp / "stderr");
    ASSERT_NE(pid, 0);
    int most = 0, samples = 0, wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        most = std::max(most, ThreadsOf(pid));
        ++samples;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << ReadText(tmp / "stderr");
    EXPECT_GT(samples, 10) << "the run ended before it could be watched";
    EXPECT_GE(most, int(std::min(4u, TThreadBudget::MachineThreads()))) << "the jobs ran one after the other";
    EXPECT_LE(most, 6) << samples << " samples";
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(fs::exists(tmp / ("out/pic" + std::to_string(i) + "/left.bmp"))) << i;
}
#endif

// --- the progress line on a terminal ----------------------------------------------------------

#ifndef _WIN32

TEST(ProgressTest, ABatchOnATerminalShowsDoneTotalAndTheFileThenClearsIt)
{
    TempDir tmp;
    std::vector<std::string> sources;
    for (const char* name : {"one.bmp", "two.png", "three.bmp"}) {
        WritePicture(tmp / name, 40, 40);
        sources.push_back(tmp / name);
    }
    testkit::WriteFileAt(tmp / "broken.bmp", "no bitmap", 9);
    std::vector<std::string> args = {"-j", "1", sources[0], sources[1], tmp / "broken.bmp", sources[2], tmp / "out"};
    TRun run = RunOnTerminal(args, 200);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string clear = "\r\x1b[K";
    // one source after the other: each shown when it starts, the count going up as each ends
    EXPECT_NE(run.err.find("\r0/4 " + sources[0] + "\x1b[K"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r1/4 " + sources[1] + "\x1b[K"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r3/4 " + sources[2] + "\x1b[K"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r4/4 " + sources[2] + "\x1b[K"), std::string::npos) << run.err;
    // the failure on a line of its own, the progress line taken away before it
    EXPECT_NE(run.err.find(clear + "vardolin-slice: " + tmp / "broken.bmp" + ": Stream read error.\r\n"),
              std::string::npos) << run.err;
    // and at the end nothing is left standing
    ASSERT_GE(run.err.size(), clear.size());
    EXPECT_EQ(run.err.substr(run.err.size() - clear.size()), clear);
    for (const char* name : {"one", "two", "three"})
        EXPECT_EQ(PieceFilesIn(tmp / (std::string("out/") + name)), 8) << name;
}

TEST(ProgressTest, ALineNeverWiderThanTheTerminal)
{
    TempDir tmp;
    const std::string longName = std::string(60, 'x') + "-рамка.bmp";
    WritePicture(tmp / longName, 30, 30);
    WritePicture(tmp / "short.bmp", 30, 30);
    const int columns = 40;
    TRun run = RunOnTerminal({"-j", "1", tmp / longName, tmp / "short.bmp", tmp / "out"}, columns);
    EXPECT_EQ(run.status, 0) << run.err;
    size_t lines = 0;
    for (size_t at = run.err.find('\r'); at != std::string::npos; at = run.err.find('\r', at + 1)) {
        size_t end = run.err.find("\x1b[K", at);
        ASSERT_NE(end, std::string::npos);
        const std::string shown = run.err.substr(at + 1, end - at - 1);
        const auto characters = std::count_if(shown.begin(), shown.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
        EXPECT_LT(characters, columns) << shown;
        lines += !shown.empty();
    }
    EXPECT_GE(lines, 4u);
    EXPECT_NE(run.err.find("-рамка.bmp\x1b[K"), std::string::npos) << "the end of the name is kept: " << run.err;
}

TEST(ProgressTest, OneSourceOnATerminalShowsNothing)
{
    TempDir tmp;
    WritePicture(tmp / "one.bmp", 40, 40);
    TRun run = RunOnTerminal({tmp / "one.bmp", tmp / "out"}, 80);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

#endif

// --- piece depth in the files -----------------------------------------------------------------

struct TDepthCase {
    const char* name;
    int depth;
    uint32_t offBits;
    uint64_t fileSize;  // a 20 x 20 piece
};

void PrintTo(const TDepthCase& c, std::ostream* os) { *os << c.name; }

class DepthTest : public testing::TestWithParam<TDepthCase> {};

TEST_P(DepthTest, HeadersCarryTheDepth)
{
    const TDepthCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 80, 60);
    TRun run = RunSlice({"--depth", std::to_string(c.depth), tmp / "src.bmp", tmp / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : PieceNames) {
        std::vector<uint8_t> file = ReadFile(tmp / (std::string("out/") + name));
        ASSERT_EQ(file.size(), c.fileSize) << name;
        EXPECT_EQ(LittleEndian32(file.data() + 10), c.offBits) << name << ": bfOffBits";
        EXPECT_EQ(file[28] | (file[29] << 8), c.depth) << name << ": biBitCount";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthTest, testing::Values(
    TDepthCase{"Bits32", 32, 54, 54 + 80 * 20},
    TDepthCase{"Bits24", 24, 54, 54 + 60 * 20},
    TDepthCase{"Bits16", 16, 54, 54 + 40 * 20},
    TDepthCase{"Bits8Halftone", 8, 1078, 1078 + 20 * 20},
    TDepthCase{"Bits4", 4, 54 + 64, 118 + 12 * 20},  // stride: 10 bytes rounded up to 12
    TDepthCase{"Bits1", 1, 54 + 8, 62 + 4 * 20}),
    [](const auto& info) { return std::string(info.param.name); });

// --- usage errors -----------------------------------------------------------------------------

struct TUsageCase {
    const char* name;
    std::vector<std::string> args;  // "SRC" and "DIR" stand for a real picture and a new directory
    const char* says;               // a part of the message
};

void PrintTo(const TUsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrorTest : public testing::TestWithParam<TUsageCase> {};

TEST_P(UsageErrorTest, ExitsWithTwoAndNamesTheProblem)
{
    const TUsageCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 40, 40);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "SRC" ? tmp / "src.bmp" : a == "DIR" ? tmp / "out" : a);
    TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("vardolin-slice: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << "points to the help: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(tmp / "out")) << "nothing is created on a usage error";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageErrorTest, testing::Values(
    TUsageCase{"NotANumber", {"--top-size", "wide", "SRC", "DIR"}, "'wide'"},
    TUsageCase{"TrailingLetters", {"--left-len=12x", "SRC", "DIR"}, "'12x'"},
    TUsageCase{"Fraction", {"--bottom-size", "1.5", "SRC", "DIR"}, "'1.5'"},
    TUsageCase{"Beyond32Bits", {"--right-size", "4294967296", "SRC", "DIR"}, "'4294967296'"},
    TUsageCase{"EmptyValue", {"--top-len=", "SRC", "DIR"}, "'--top-len'"},
    TUsageCase{"ValueMissingAtTheEnd", {"SRC", "DIR", "--right-len"}, "'--right-len' needs a value"},
    TUsageCase{"DepthNotOffered", {"--depth", "12", "SRC", "DIR"}, "32, 24, 16, 8, 4 or 1"},
    TUsageCase{"NoJobs", {"-j", "0", "SRC", "DIR"}, "option '-j' needs a whole number of jobs, 1 or more, not '0'"},
    TUsageCase{"JobsNotANumber", {"-jall", "SRC", "DIR"}, "1 or more, not 'all'"},
    TUsageCase{"ShardPastItsCount", {"--shard", "4/4", "SRC", "DIR"}, "K from 0 to N - 1 (0/4, 3/4), not '4/4'"},
    TUsageCase{"ShardOfNone", {"--shard=0/0", "SRC", "DIR"}, "'--shard' takes K/N"},
    TUsageCase{"ShardWithoutCount", {"--shard", "2", "SRC", "DIR"}, "not '2'"},
    TUsageCase{"NegativeShard", {"--shard", "-1/4", "SRC", "DIR"}, "not '-1/4'"},
    TUsageCase{"NulWithoutList", {"-0", "SRC", "DIR"}, "'-0' reads the lists of '--files-from'"},
    TUsageCase{"StandardInputTwice", {"--files-from", "-", "--files-from=-", "DIR"}, "standard input can be read once"},
    TUsageCase{"ListWithoutDirectory", {"--files-from", "-"}, "no DIRECTORY given"},
    TUsageCase{"ReportWithoutName", {"--report=", "SRC", "DIR"}, "'--report' needs a file name"},
    TUsageCase{"StrictTakesNoValue", {"--strict=1", "SRC", "DIR"}, "'--strict' takes no value"},
    TUsageCase{"MaxPixelsNegative", {"--max-pixels", "-1", "SRC", "DIR"}, "'--max-pixels' takes 0 or more, not '-1'"},
    TUsageCase{"MaxPixelsPast64Bits", {"--max-pixels=18446744073709551616", "SRC", "DIR"},
               "from 0 to 18446744073709551615, not '18446744073709551616'"},
    TUsageCase{"MaxPixelsNotANumber", {"--max-pixels", "4e9", "SRC", "DIR"}, "'--max-pixels' needs a whole number"},
    TUsageCase{"CenterTakesNoValue", {"--center=yes", "SRC", "DIR"}, "'--center' takes no value"},
    TUsageCase{"JsonTakesNoValue", {"--json=slices.json", "SRC", "DIR"}, "'--json' takes no value"},
    TUsageCase{"UnknownOption", {"--frame-size", "3", "SRC", "DIR"}, "unknown option '--frame-size'"},
    TUsageCase{"SizeIsNeverAuto", {"--top-size", "auto", "SRC", "DIR"}, "'--top-size' needs a whole number"},
    TUsageCase{"LengthAutoIsLowerCase", {"--top-len", "AUTO", "SRC", "DIR"}, "'AUTO'"},
    TUsageCase{"FormatNotOffered", {"--format", "gif", "SRC", "DIR"}, "bmp, png or 9png, not 'gif'"},
    TUsageCase{"NineTakesNoValue", {"--nine=1", "SRC", "DIR"}, "'--nine' takes no value"},
    TUsageCase{"PaddingOfThree", {"--padding", "1,2,3", "SRC", "DIR"}, "L,T,R,B, not '1,2,3'"},
    TUsageCase{"PaddingOfFive", {"--padding=1,2,3,4,5", "SRC", "DIR"}, "not '1,2,3,4,5'"},
    TUsageCase{"PaddingNegative", {"--padding", "0,-1,0,0", "SRC", "DIR"}, "of 0 or more"},
    TUsageCase{"ToleranceBeyondALevel", {"--tolerance", "256", "SRC", "DIR"}, "0 to 255, not '256'"},
    TUsageCase{"ToleranceNegative", {"--tolerance=-1", "SRC", "DIR"}, "0 to 255, not '-1'"},
    TUsageCase{"PaddingBlank", {"--padding", "1, 2,3,4", "SRC", "DIR"}, "not '1, 2,3,4'"},
    TUsageCase{"UnknownShortOption", {"-x", "SRC", "DIR"}, "unknown option '-x'"},
    TUsageCase{"MissingDirectory", {"SRC"}, "missing DIRECTORY"},
    TUsageCase{"NoSource", {"--depth", "8"}, "no SOURCE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliceCommandTest, HelpAndVersionGoToStandardOutput)
{
    TRun help = RunSlice({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("Usage: vardolin-slice [OPTIONS] SOURCE... DIRECTORY"), std::string::npos);
    EXPECT_NE(help.out.find("Example:"), std::string::npos);
    for (const char* option : {"--top-size", "--bottom-size", "--left-size", "--right-size", "--top-len",
                               "--bottom-len", "--left-len", "--right-len", "--depth", "-j N", "--center",
                               "--json", "--nine", "--auto", "--tolerance T", "--padding L,T,R,B", "9png", "auto:",
                               // how slices.json's margins map to what engines and CSS take
                               "patch_margin_left", "spriteBorder = (left, bottom, right, top)",
                               "border-image-slice: top right bottom left"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    EXPECT_EQ(RunSlice({"-h"}).out, help.out);

    TRun version = RunSlice({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vardolin-slice 1.1\n");
}

// the manual page and the shell's completion offer every option that --help names
TEST(SliceCommandTest, ManPageAndCompletionNameEveryOption)
{
    const std::string help = RunSlice({"--help"}).out;
    std::string man = ReadText(std::string(VARDOLIN_CLI_DIR) + "/vardolin-slice.1");
    for (size_t at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at))
        man.erase(at, 1);  // roff writes "-" as "\-"
    const std::string completion = ReadText(std::string(VARDOLIN_CLI_DIR) + "/vardolin-slice.bash-completion");
    size_t options = 0;
    for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
        const size_t start = at + 3;
        const std::string option = help.substr(start, help.find_first_of(" \n", start) - start);
        ++options;
        EXPECT_NE(man.find(option), std::string::npos) << option << " is not in the manual page";
        EXPECT_NE(completion.find(option), std::string::npos) << option << " is not completed";
    }
    EXPECT_GE(options, 14u);
    for (const char* mapping : {"patch_margin_left", "spriteBorder", "border-image-slice"})
        EXPECT_NE(man.find(mapping), std::string::npos) << mapping;
}

// --- failed sources in a batch ----------------------------------------------------------------

struct TBrokenCase {
    const char* name;
    const char* fileName;
    const char* content;  // nullptr: the file does not exist
    const char* message;  // "%s": the file's path
};

void PrintTo(const TBrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenSourceTest : public testing::TestWithParam<TBrokenCase> {};

TEST_P(BrokenSourceTest, IsReportedAndTheOthersAreWritten)
{
    const TBrokenCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "first.bmp", 50, 50, 3);
    WritePicture(tmp / "last.png", 50, 50, 4);
    std::string broken = tmp / c.fileName;
    if (c.content)
        testkit::WriteFileAt(broken, c.content, std::strlen(c.content));
    CoreSave(tmp / "first.bmp", tmp / "expected/first", TSliceParams{}, 32);
    CoreSave(tmp / "last.png", tmp / "expected/last", TSliceParams{}, 32);

    TRun run = RunSlice({tmp / "first.bmp", broken, tmp / "last.png", tmp / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vardolin-slice: " + broken + ": " + testkit::Sys(Format(c.message, broken)) + "\n");
    ExpectSamePieces(tmp / "out/first", tmp / "expected/first");
    ExpectSamePieces(tmp / "out/last", tmp / "expected/last");
    std::string stem = fs::path(c.fileName).stem().string();
    EXPECT_FALSE(fs::exists(tmp / ("out/" + stem))) << "no directory for a source that failed";
}

INSTANTIATE_TEST_SUITE_P(Sources, BrokenSourceTest, testing::Values(
    TBrokenCase{"NotABitmap", "broken.bmp", "this is not a bitmap", "Bitmap image is not valid."},
    TBrokenCase{"CutShort", "short.bmp", "BM\x10", "Stream read error."},
    TBrokenCase{"UnknownExtension", "notes.GIF", "GIF89a", "Unknown picture file extension (.GIF)"},
    TBrokenCase{"NoExtension", "README", "text",
                "Unknown picture file extension (.): the name has no extension, and the extension tells the "
                "format (.bmp, .jpg, .jpeg or .png)"},
    TBrokenCase{"Missing", "absent.bmp", nullptr, "Cannot open file \"%s\". No such file or directory."},
    TBrokenCase{"JpegDataNamedPng", "photo.png", "\xFF\xD8\xFF\xE0 JFIF",
                "The file being readed is not a valid \"Portable Network Graphics\" image because it "
                "contains an invalid header. This file may be corruped, try obtaining it again."}),
    [](const auto& info) { return std::string(info.param.name); });

// only the last "." starts the extension: "frame.v2.png" is "frame.v2", and "a.b" and "a.c" are
// two names, not one
TEST(SliceCommandTest, NamesWithDotsKeepAllButTheExtension)
{
    TempDir tmp;
    const std::vector<std::string> names = {"frame.v2", "a.b", "a.c"};
    std::vector<std::string> args;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string source = tmp / (names[i] + (i == 1 ? ".bmp" : ".png"));
        WritePicture(source, 40, 30, uint32_t(i + 11));
        CoreSave(source, tmp / ("expected/" + names[i]), TSliceParams{}, 32);
        args.push_back(source);
    }
    args.push_back(tmp / "out");
    TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& name : names)
        ExpectSamePieces(tmp / ("out/" + name), tmp / ("expected/" + name));
    EXPECT_FALSE(fs::exists(tmp / "out/frame")) << "the name is not cut at its first dot";
    EXPECT_FALSE(fs::exists(tmp / "out/a"));
}

#ifndef _WIN32
// A pipeline's named pipe whose writer comes only after the slicer has started: the slicer waits
// for it, as any reader of a pipe does, and cuts what it brings (it once read the pipe as an
// empty picture, wrote eight white pieces and left the writer blocked)
TEST(SliceCommandTest, ANamedPipeIsReadOnceItsWriterComes)
{
    TempDir tmp;
    WritePicture(tmp / "file.bmp", 40, 30, 21);
    CoreSave(tmp / "file.bmp", tmp / "expected", TSliceParams{}, 32);
    const std::vector<uint8_t> bytes = ReadFile(tmp / "file.bmp");
    const std::string fifo = tmp / "late.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = SpawnSlice({fifo, tmp / "out"}, tmp / "stdout", tmp / "stderr");
    ASSERT_NE(pid, 0);
    // late on purpose: the slicer is already waiting in its open of the pipe
    if (testkit::WaitUntilSleepingIn(pid, "wait_for_partner") == testkit::TSleepWait::Untold)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the system does not say: a pause
    // Non-blocking, so that a slicer that did not wait (and has ended) makes this open fail instead
    // of hanging it
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << "no reader of the pipe";
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    testkit::WriteAll(fd, bytes);
    ::close(fd);
    EXPECT_EQ(WaitFor(pid), 0) << ReadText(tmp / "stderr");
    EXPECT_EQ(ReadText(tmp / "stderr"), "");
    ExpectSamePieces(tmp / "out", tmp / "expected");
}
#endif

#ifdef __linux__
// Writes `bytes` into the named pipe `fifo` once the process `pid` waits in its open; false when
// it does not come to wait there (or the system does not say) or no reader is there
bool FeedPipeOnceOpened(pid_t pid, const std::string& fifo, const std::vector<uint8_t>& bytes)
{
    if (testkit::WaitUntilSleepingIn(pid, "wait_for_partner") != testkit::TSleepWait::Reached)
        return false;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = testkit::WriteAll(fd, bytes);
    ::close(fd);
    return written;
}

// -j beyond the cores the process may run on starts no more jobs than those cores: on one core,
// -j 3 over three named pipes is one job, the main thread alone, reading the pipes in turn (a
// BMP load starts no helper, so no other thread is there while it waits for a writer).
TEST(SliceCommandTest, JobsAreCappedAtTheCoresTheProcessMayUse)
{
    TempDir tmp;
    WritePicture(tmp / "file.bmp", 40, 30, 22);
    const std::vector<uint8_t> bytes = ReadFile(tmp / "file.bmp");
    std::vector<std::string> args = {"-j", "3"};
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        ASSERT_EQ(::mkfifo((tmp / name).c_str(), 0600), 0);
        args.push_back(tmp / name);
    }
    args.push_back(tmp / "out");
    // the child takes this thread's affinity: the first core it may use, alone
    cpu_set_t own, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &own)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const pid_t pid = SpawnSlice(args, tmp / "stdout", tmp / "stderr");
    ::sched_setaffinity(0, sizeof own, &own);
    ASSERT_NE(pid, 0);
    bool fed = true;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        if (testkit::WaitUntilSleepingIn(pid, "wait_for_partner") == testkit::TSleepWait::Untold) {
            ::kill(pid, SIGKILL);
            WaitFor(pid);
            GTEST_SKIP() << "the system does not say where a process sleeps";
        }
        EXPECT_EQ(testkit::ThreadsOf(pid), 1) << "threads while " << name << " waits for its writer";
        fed = fed && FeedPipeOnceOpened(pid, tmp / name, bytes);
        if (!fed)
            break;
    }
    if (!fed)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(fed) << "the main thread did not wait in the open of each pipe in turn";
    EXPECT_EQ(WaitFor(pid), fed ? 0 : 128 + SIGKILL) << ReadText(tmp / "stderr");
    if (fed)
        for (const char* stem : {"a", "b", "c"})
            EXPECT_EQ(PieceFilesIn(tmp / (std::string("out/") + stem)), 8) << stem;
}
#endif

#ifdef __linux__
// A named pipe may bring anything up to the ceiling, so its source reserves the whole budget and
// runs alone: of two jobs over two pipes, one waits in its pipe's open, the other in the
// reservation (a condition variable), never in the other pipe's open; then both are cut in turn.
TEST(SliceCommandTest, NamedPipesRunOneAtATime)
{
    if (TThreadBudget::MachineThreads() < 2)
        GTEST_SKIP() << "one core: one job";
    TempDir tmp;
    WritePicture(tmp / "file.bmp", 40, 30, 23);
    const std::vector<uint8_t> bytes = ReadFile(tmp / "file.bmp");
    for (const char* name : {"a.bmp", "b.bmp"})
        ASSERT_EQ(::mkfifo((tmp / name).c_str(), 0600), 0);
    const pid_t pid = SpawnSlice({"-j", "2", tmp / "a.bmp", tmp / "b.bmp", tmp / "out"}, tmp / "stdout", tmp / "stderr");
    ASSERT_NE(pid, 0);
    // the kernel functions the process's threads sleep in, until two threads wait and one of them
    // in an open of a pipe (or the other in one too)
    const auto channels = [pid] {
        std::vector<std::string> all;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream in(task.path() / "wchan");
            std::string channel;
            std::getline(in, channel);
            all.push_back(channel);
        }
        return all;
    };
    int opens = 0, waits = 0;
    for (int look = 0; look < 30000 && !(opens == 2 || (opens == 1 && waits == 1)); ++look) {
        opens = waits = 0;
        for (const std::string& channel : channels()) {
            opens += channel.find("wait_for_partner") != std::string::npos;
            waits += channel.find("futex_wait") != std::string::npos;
        }
        if (opens + waits < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(opens, 1) << "threads in a pipe's open";
    EXPECT_EQ(waits, 1) << "threads waiting for the reservation";
    // whichever opened first has a reader now; the other pipe gets its reader once that one is cut
    bool fed[2] = {false, false};
    for (int round = 0; round < 2; ++round) {
        if (testkit::WaitUntilSleepingIn(pid, "wait_for_partner", 1000) == testkit::TSleepWait::Ended)
            break;
        for (int k = 0; k < 2; ++k) {
            const std::string fifo = tmp / (k == 0 ? "a.bmp" : "b.bmp");
            const int fd = fed[k] ? -1 : ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            size_t done = 0;
            for (ssize_t n = 1; n > 0 && done < bytes.size(); done += size_t(std::max<ssize_t>(n, 0)))
                n = ::write(fd, bytes.data() + done, bytes.size() - done);
            ::close(fd);
            fed[k] = true;
            break;
        }
    }
    if (!(fed[0] && fed[1]))
        ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitFor(pid), fed[0] && fed[1] ? 0 : 128 + SIGKILL) << ReadText(tmp / "stderr");
}
#endif

TEST(SliceCommandTest, SecondSourceOfTheSameNameIsRefusedNotOverwriting)
{
    TempDir tmp;
    fs::create_directories(tmp / "a");
    fs::create_directories(tmp / "b");
    WritePicture(tmp / "a/frame.bmp", 50, 50, 5);
    WritePicture(tmp / "b/frame.png", 50, 50, 6);
    CoreSave(tmp / "a/frame.bmp", tmp / "expected", TSliceParams{}, 32);

    TRun run = RunSlice({"-j", "2", tmp / "a/frame.bmp", tmp / "b/frame.png", tmp / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vardolin-slice: " + tmp / "b/frame.png" + ": Not cut: its pieces would go to \"" +
                           tmp / "out" + PathDelim + "frame" + "\", where those of \"" + tmp / "a/frame.bmp" + "\" go.\n");
    ExpectSamePieces(tmp / "out/frame", tmp / "expected");
}

// --- values the core refuses: failures, never crashes -----------------------------------------

struct TValueCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

void PrintTo(const TValueCase& c, std::ostream* os) { *os << c.name; }

class RefusedValueTest : public testing::TestWithParam<TValueCase> {};

TEST_P(RefusedValueTest, FailsTheSourceAndWritesNothing)
{
    const TValueCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 40, 30);
    std::vector<std::string> args = c.options;
    args.push_back(tmp / "src.bmp");
    args.push_back(tmp / "out");
    TRun run = RunSlice(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WindowMemoryText(run.err), "vardolin-slice: " + tmp / "src.bmp" + ": " + testkit::Sys(c.message) + "\n");
    EXPECT_EQ(PieceFilesIn(tmp / "out"), 0) << "a cut that fails writes no piece";
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedValueTest, testing::Values(
    // the option named, the first of the eight that is negative
    TValueCase{"NegativeBorder", {"--top-size", "-5"}, "Invalid argument: --top-size -5, and no size or length can be below 0."},
    TValueCase{"SmallestNegative", {"--right-len", "-3", "--left-size=-2147483648"},
               "Invalid argument: --left-size -2147483648, and no size or length can be below 0."},
    TValueCase{"HugeBorder", {"--top-size", "2000000000"}, "Cannot allocate memory."},
    TValueCase{"HugeEdgeLength", {"--top-len", "2000000000"}, "Cannot allocate memory."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- public test pictures ---------------------------------------------------------------------

class CorpusTest : public testing::TestWithParam<const char*> {};

// Every file of a corpus folder in one call: whatever the readers make of a file, the command
// either writes its eight pieces or prints its line, and never dies.
TEST_P(CorpusTest, EachSourceIsWrittenOrReported)
{
    const std::string folder = testkit::Corpus(GetParam());
    VARDOLIN_REQUIRE_CORPUS(folder);
    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".bmp" || ext == ".jpg")
            sources.push_back(entry.path().string());
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_GT(sources.size(), 1u);
    TempDir tmp;
    std::vector<std::string> args = {"-j", "4"};
    args.insert(args.end(), sources.begin(), sources.end());
    args.push_back(tmp / "out");
    TRun run = RunSlice(args);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n" << run.err;

    size_t failures = 0;
    for (const std::string& source : sources) {
        bool reported = run.err.find("vardolin-slice: " + source + ": ") != std::string::npos;
        int written = PieceFilesIn(tmp / ("out/" + fs::path(source).stem().string()));
        EXPECT_TRUE(reported != (written == 8)) << source << ": " << written << " pieces, "
                                                << (reported ? "" : "not ") << "reported";
        failures += reported;
    }
    size_t lines = 0;
    for (size_t at = run.err.find("vardolin-slice: "); at != std::string::npos;
         at = run.err.find("vardolin-slice: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, failures) << "one report a failed source";
    EXPECT_EQ(run.status, failures ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, CorpusTest,
                         testing::Values("pngsuite", "bmpsuite/g", "bmpsuite/q", "bmpsuite/b", "jpeg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// --- writing that fails -----------------------------------------------------------------------

struct TBlockedCase {
    const char* name;
    bool fullDisk;        // left.bmp leads to /dev/full; else a directory stands in its place
    const char* message;  // "%s": the path of left.bmp
};

void PrintTo(const TBlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedPieceTest : public testing::TestWithParam<TBlockedCase> {};

TEST_P(BlockedPieceTest, IsReportedAfterTheEarlierPieces)
{
    const TBlockedCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 60, 60);
    fs::create_directories(tmp / "out");
#ifdef _WIN32
    if (c.fullDisk)
        GTEST_SKIP() << "/dev/full: Linux only";
#endif
    if (c.fullDisk)
        fs::create_symlink("/dev/full", tmp / "out/left.bmp");
    else
        fs::create_directories(tmp / "out/left.bmp");
    TRun run = RunSlice({tmp / "src.bmp", tmp / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vardolin-slice: " + tmp / "src.bmp" + ": " + testkit::Sys(Format(c.message, tmp / "out/left.bmp")) + "\n");
    // the window's order: the pieces before it are written, the later ones are not touched
    for (const char* name : {"topleft.bmp", "top.bmp", "topright.bmp"})
        EXPECT_EQ(ReadFile(tmp / (std::string("out/") + name)).size(), 1654u) << name;
    EXPECT_FALSE(fs::exists(tmp / "out/right.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Pieces, BlockedPieceTest, testing::Values(
    TBlockedCase{"DirectoryInTheWay", false, "Cannot create file \"%s\". Is a directory."},
    TBlockedCase{"DiskFull", true, "Stream write error in \"%s\". No space left on device."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliceCommandTest, DirectoryThatCannotBeCreatedFailsTheRun)
{
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 40, 40);
    testkit::WriteFileAt(tmp / "blocker", "x", 1);
    TRun run = RunSlice({tmp / "src.bmp", tmp / "blocker/out"});
    EXPECT_EQ(run.status, 1);
    std::string prefix = "vardolin-slice: " + tmp / "blocker/out" + ": Cannot create directory \"";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
}

// --- whole pieces, whatever happens to the run --------------------------------------------------
// signals and processes started and killed: POSIX only
#ifndef _WIN32

// The piece files under `dir` (at any depth) whose size is not what their header says, and the
// temporary files left beside them.
struct TSurvey {
    std::vector<std::string> notWhole, temporaries;
    std::map<uint64_t, int> sizes;  // how many pieces of each size
};

TSurvey SurveyPieces(const std::string& dir)
{
    TSurvey survey;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') {
            survey.temporaries.push_back(entry.path().string());
            continue;
        }
        const std::vector<uint8_t> bytes = ReadFile(entry.path().string());
        const uint64_t claimed = bytes.size() >= 6 ? LittleEndian32(bytes.data() + 2) : 0;
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || claimed != bytes.size())
            survey.notWhole.push_back(entry.path().string() + " (" + std::to_string(bytes.size()) + " bytes, header " +
                                      std::to_string(claimed) + ")");
        ++survey.sizes[bytes.size()];
    }
    return survey;
}

struct TKillCase {
    const char* name;
    int signal;
    bool temporariesRemoved;
};

void PrintTo(const TKillCase& c, std::ostream* os) { *os << c.name; }

class KilledRunTest : public testing::TestWithParam<TKillCase> {};

// A run into a folder of earlier pieces, ended by a signal while it writes 2000 x 2000 pieces
// (16 MB each): every piece is still whole, the old one or the new one.
TEST_P(KilledRunTest, LeavesOnlyWholePieces)
{
    const TKillCase& c = GetParam();
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 2000, 2000);
    ASSERT_EQ(RunSlice({tmp / "src.bmp", tmp / "out"}).status, 0);
    std::vector<std::string> args;
    for (const char* option : {"--top-size", "--bottom-size", "--left-size", "--right-size", "--top-len",
                               "--bottom-len", "--left-len", "--right-len"})
        args.insert(args.end(), {option, "2000"});
    args.insert(args.end(), {tmp / "src.bmp", tmp / "out"});
    // the folder's changes, watched from before the run starts
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (tmp / "out").c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    const pid_t pid = SpawnSlice(args, tmp / "stdout", tmp / "stderr");
    ASSERT_NE(pid, 0);
    // the moment the folder changes (a new file, a piece of another size), the save is under way
    bool saving = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!saving && std::chrono::steady_clock::now() < giveUp) {
        pollfd changed{watch, POLLIN, 0};
        if (poll(&changed, 1, 1000) > 0) {
            char events[4096];
            (void)!read(watch, events, sizeof events);
        }
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(tmp / "out"))
            saving |= entry.path().filename().string()[0] == '.' || entry.file_size(ignored) != 1654;
    }
    close(watch);
    kill(pid, c.signal);
    EXPECT_EQ(WaitFor(pid), 128 + c.signal) << ReadText(tmp / "stderr");
    EXPECT_TRUE(saving) << "the run ended before it saved";
    const TSurvey survey = SurveyPieces(tmp / "out");
    EXPECT_EQ(survey.notWhole, std::vector<std::string>{});
    EXPECT_EQ(survey.sizes.size() <= 2 && survey.sizes.count(1654), true) << "old pieces and new ones only";
    if (c.temporariesRemoved)
        EXPECT_EQ(survey.temporaries, std::vector<std::string>{});
    else
        EXPECT_LE(survey.temporaries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRunTest,
                         testing::Values(TKillCase{"Interrupt", SIGINT, true}, TKillCase{"Terminate", SIGTERM, true},
                                         TKillCase{"Kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// a memory group of its own below the test's own, limited to `limit` bytes
struct TMemoryGroup : testkit::TMemoryGroup {
    explicit TMemoryGroup(uint64_t limit) : testkit::TMemoryGroup(limit, ControlGroupMemoryFolders()) {}
};

using testkit::TMeasuredRun;

// the slicer in a forked child, measured: its address space limited (2 GiB unless said), or inside
// `group` where one is given
TMeasuredRun RunMeasured(const std::vector<std::string>& args, const std::string& errPath,
                         rlim_t addressSpace = rlim_t(2) << 30, const TMemoryGroup* group = nullptr)
{
    return testkit::RunMeasured(VARDOLIN_SLICE, args, errPath, addressSpace, group);
}

// The typo --left-size 100000000 --top-size 1: pieces of 16 GB, refused before anything is cut,
// with little memory resident at its peak.
TEST(SliceCommandTest, AMistypedValueIsRefusedBeforeItTakesTheMemory)
{
    TempDir tmp;
    WritePicture(tmp / "src.png", 100, 80);
    const auto start = std::chrono::steady_clock::now();
    const TMeasuredRun run =
        RunMeasured({"--left-size", "100000000", "--top-size", "1", tmp / "src.png", tmp / "out"}, tmp / "stderr");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WindowMemoryText(run.err), "vardolin-slice: " + tmp / "src.png" + ": Cannot allocate memory.\n");
    // what the cut of a band of 100000000 pixels needs, and the ceiling of this machine
    EXPECT_NE(run.err.find(": Cannot allocate memory: the cut needs "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" GiB, and the ceiling is "), std::string::npos) << run.err;
    if (!testkit::kAddressSanitizer)
        EXPECT_LT(run.peak, uint64_t(100) << 20) << "resident at the peak";
    EXPECT_FALSE(fs::exists(tmp / "out/topleft.bmp"));
    RecordProperty("seconds", std::to_string(seconds));
}

// Bounded work for any file: small files claiming huge pictures are refused from their headers
// by --max-pixels, its default included, naming the limit; with no pixel limit the one of a few
// thousand tiny scans is still refused by its scan count. A picture of exactly N pixels is cut.
TEST(SliceCommandTest, PicturesBeyondTheLimitsAreRefusedAtOnce)
{
    TempDir tmp;
    std::vector<std::string> args = {"-j", "1"};
    std::string expected;
    for (const testkit::jpeg::TClaim& claim : testkit::jpeg::SmallFilesClaimingHugePictures()) {
        testkit::WriteFileAt(tmp / claim.name, claim.file);
        args.push_back(tmp / claim.name);
        expected += "vardolin-slice: " + tmp / claim.name + ": The picture is " + std::to_string(claim.side) + " x " +
                    std::to_string(claim.side) + " pixels, more than --max-pixels 268435456.\n";
    }
    args.push_back(tmp / "out");
    const TRun all = RunSlice(args);
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err, expected);
    EXPECT_EQ(PieceFilesIn(tmp / "out"), 0);

    const TRun unlimited = RunSlice({"--max-pixels", "0", tmp / "scans.jpg", tmp / "out0"});
    EXPECT_EQ(unlimited.status, 1);
    // (a large picture's scan limit)
    EXPECT_EQ(unlimited.err, "vardolin-slice: " + tmp / "scans.jpg" +
                                 ": The JPEG file has more than 32 scans, the most that is read of a picture of its size.\n");

    WritePicture(tmp / "src.png", 100, 80);
    const TRun exactly = RunSlice({"--max-pixels", "8000", tmp / "src.png", tmp / "exactly"});
    EXPECT_EQ(exactly.status, 0) << exactly.err;
    EXPECT_EQ(PieceFilesIn(tmp / "exactly"), 8);
    const TRun beyond = RunSlice({"--max-pixels=7999", tmp / "src.png", tmp / "beyond"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "vardolin-slice: " + tmp / "src.png" + ": The picture is 100 x 80 pixels, more than --max-pixels 7999.\n");
#ifndef _WIN32
    // a pipe has no header peek: its reader refuses it, in the option's own words
    // (the writer opens as the slicer does: the slicer's open waits for a writer)
    const std::string fifo = tmp / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo, bytes = ReadFile(tmp / "src.png")] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        testkit::WriteAll(fd, bytes);
        ::close(fd);
    });
    const TRun piped = RunSlice({"--max-pixels=7999", fifo, tmp / "piped"});
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // lets a writer still in its open through
    writer.join();
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "vardolin-slice: " + fifo + ": The picture is 100 x 80 pixels, more than --max-pixels 7999.\n");
    EXPECT_EQ(PieceFilesIn(tmp / "piped"), 0);
#endif
}

// Icons cannot be cut: six holding a whole PNG of 6000 x 6000 RGBA (144 MB each when decoded)
// are refused without their images being decoded, a broken one as before.
TEST(SliceCommandTest, IconsAreRefusedWithoutDecodingTheirImages)
{
    TempDir tmp;
    const int side = 6000;
    const testkit::Bytes png = testkit::Cat(
        {testkit::png::Signature(), testkit::png::Ihdr(side, side, 8, 6),
         testkit::png::Chunk("IDAT", testkit::png::Compress(testkit::Bytes(size_t(side) * (1 + 4 * side), 0x40), 1)),
         testkit::png::Chunk("IEND", {})});
    const testkit::Bytes icon = testkit::ico::File({{0, 0, 32, png}});
    std::vector<std::string> args = {"-j", "6"};
    for (int i = 0; i < 6; ++i) {
        args.push_back(tmp / ("huge" + std::to_string(i) + ".ico"));
        testkit::WriteFileAt(args.back(), icon);
    }
    args.push_back(tmp / "broken.ico");
    testkit::WriteFileAt(args.back(), testkit::Bytes{0, 0, 1, 0, 1, 0});
    args.push_back(tmp / "out");
    const TMeasuredRun run = RunMeasured(args, tmp / "stderr");
    EXPECT_EQ(run.status, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(run.err.find(tmp / ("huge" + std::to_string(i) + ".ico") + ": Cannot assign a TIcon to a TBitmap.\n"),
                  std::string::npos)
            << run.err;
    EXPECT_NE(run.err.find(tmp / "broken.ico" + ": Icon image is not valid.\n"), std::string::npos) << run.err;
    if (!testkit::kAddressSanitizer)
        EXPECT_LT(run.peak, uint64_t(100) << 20) << "resident at the peak";
}

// An endless source under an address-space limit (ulimit -v): the limit is one of the memory
// limits the ceiling halves, so the source is refused at the ceiling with the ceiling's message
// instead of running into a failed allocation first ("Out of memory").
TEST(SliceCommandTest, AnAddressSpaceLimitLowersTheCeiling)
{
    if (testkit::kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer needs terabytes of address space for its shadow";
    // an icon has no signature that its reader checks first: the endless device is read to the
    // ceiling that the limit lowers
    TempDir tmp;
    fs::create_symlink("/dev/zero", tmp / "zero.ico");
    const TMeasuredRun run = RunMeasured({tmp / "zero.ico", tmp / "out"}, tmp / "stderr", rlim_t(3) << 30);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WindowMemoryText(run.err), "vardolin-slice: " + tmp / "zero.ico" + ": Cannot allocate memory.\n");
}

// An endless device named as a picture with a signature is refused at its first block with the
// format's own message (that of a file of zeros), not read to the ceiling first.
TEST(SliceCommandTest, AnEndlessDeviceIsRefusedByItsSignature)
{
    TempDir tmp;
    testkit::WriteFileAt(tmp / "zeros", testkit::Bytes(4096, 0));
    for (const std::string ext : {"png", "jpg", "bmp"}) {
        fs::create_symlink("/dev/zero", tmp / ("zero." + ext));
        fs::create_symlink(tmp / "zeros", tmp / ("zeros." + ext));
        std::string message;
        try {
            vardolin::TPicture().LoadFromFile(tmp / ("zeros." + ext));
        } catch (const vardolin::Exception& e) {
            message = vardolin::ReportText(e.Message());
        }
        ASSERT_FALSE(message.empty()) << ext;
        const TMeasuredRun run = RunMeasured({tmp / ("zero." + ext), tmp / "out"}, tmp / "stderr", rlim_t(3) << 30);
        EXPECT_EQ(run.status, 1) << ext;
        EXPECT_EQ(run.err, "vardolin-slice: " + tmp / ("zero." + ext) + ": " + message + "\n");
        if (!testkit::kAddressSanitizer)
            EXPECT_LT(run.peak, uint64_t(100) << 20) << ext;
    }
}

// Two runs into the same folders at once, at depths 32 and 16: each piece file is a whole one
// of either run (1654 or 854 bytes for 20 x 20), and both runs succeed.
TEST(SliceCommandTest, ConcurrentRunsLeaveOnlyWholePieces)
{
    TempDir tmp;
    std::vector<std::string> sources;
    for (int i = 0; i < 150; ++i) {
        sources.push_back(tmp / ("s" + std::to_string(i) + ".bmp"));
        WritePicture(sources.back(), 40, 40, uint32_t(i + 1));
    }
    std::vector<pid_t> runs;
    for (const char* depth : {"32", "16"}) {
        std::vector<std::string> args = {"--depth", depth, "-j", "4"};
        args.insert(args.end(), sources.begin(), sources.end());
        args.push_back(tmp / "out");
        // each run twice over, so that the two overlap for most of their files
        for (int round = 0; round < 2; ++round) {
            runs.push_back(SpawnSlice(args, tmp / ("stdout" + std::to_string(runs.size())),
                                      tmp / ("stderr" + std::to_string(runs.size()))));
            ASSERT_NE(runs.back(), 0);
        }
    }
    for (size_t r = 0; r < runs.size(); ++r)
        EXPECT_EQ(WaitFor(runs[r]), 0) << ReadText(tmp / ("stderr" + std::to_string(r)));
    const TSurvey survey = SurveyPieces(tmp / "out");
    EXPECT_EQ(survey.notWhole, std::vector<std::string>{});
    EXPECT_EQ(survey.temporaries, std::vector<std::string>{});
    int pieces = 0;
    for (const auto& [size, count] : survey.sizes) {
        EXPECT_TRUE(size == 1654 || size == 854) << size;
        pieces += count;
    }
    EXPECT_EQ(pieces, 150 * 8);
}

// Eight runs at once into one folder, each with values of its own and slices.json: the folder
// holds the whole set of one run (its eight pieces and its slices.json), never a mix of runs.
TEST(SliceCommandTest, EightRunsIntoOneFolderLeaveTheWholeSetOfOne)
{
    TempDir tmp;
    WritePicture(tmp / "src.bmp", 600, 600);
    constexpr int kRuns = 8, kRounds = 4;
    const auto valuesOf = [](int run) {
        std::vector<std::string> args;
        for (const char* option : {"--top-size", "--bottom-size", "--left-size", "--right-size", "--top-len",
                                   "--bottom-len", "--left-len", "--right-len"})
            args.insert(args.end(), {option, std::to_string(150 + run)});
        return args;
    };
    // each run's own set, written alone
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::string> args = valuesOf(run);
        args.insert(args.end(), {"--json", tmp / "src.bmp", tmp / ("alone" + std::to_string(run))});
        ASSERT_EQ(RunSlice(args).status, 0);
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> runs;
        for (int run = 0; run < kRuns; ++run) {
            std::vector<std::string> args = valuesOf(run);
            args.insert(args.end(), {"--json", tmp / "src.bmp", tmp / "out"});
            runs.push_back(SpawnSlice(args, tmp / ("stdout" + std::to_string(run)), tmp / ("stderr" + std::to_string(run))));
            ASSERT_NE(runs.back(), 0);
        }
        for (int run = 0; run < kRuns; ++run)
            EXPECT_EQ(WaitFor(runs[size_t(run)]), 0) << ReadText(tmp / ("stderr" + std::to_string(run)));
        // the run whose slices.json is there; its pieces are all there too
        const std::string json = ReadText(tmp / "out/slices.json");
        int owner = -1;
        for (int run = 0; run < kRuns; ++run)
            if (json == ReadText(tmp / ("alone" + std::to_string(run)) + "/slices.json"))
                owner = run;
        ASSERT_GE(owner, 0) << "round " << round << ": slices.json of no run: " << json;
        for (const char* name : PieceNames)
            EXPECT_EQ(ReadFile(tmp / "out" + "/" + name), ReadFile(tmp / ("alone" + std::to_string(owner)) + "/" + name))
                << "round " << round << ": " << name << " is not of the run of slices.json (" << owner << ")";
        EXPECT_EQ(SurveyPieces(tmp / "out").temporaries, std::vector<std::string>{});
    }
}

// --- pictures beyond the ceiling, cut by the rows they need -------------------------------------

constexpr uint64_t MiB = uint64_t(1) << 20;

// A picture framed for a comparison across sizes: within 96 pixels of its top and left edges and
// 64 of its bottom and right ones, each pixel has the colour of the same place (counted from the
// nearer edges) in any other picture framed so; between those strips it is black. The default
// cut of a 40000 x 40000 one gives the pieces of a 256 x 256 one, a JPEG's too where both sides
// are multiples of 16: the 16 x 16 blocks in and around the pieces are the same in both.
struct TFrame {
    int width, height;

    // a coordinate as the same place in a 256 x 256 frame; -1 between the strips
    static int Near(int v, int side) { return v < 96 ? v : v >= side - 64 ? v - side + 256 : -1; }
    void Row(int y, uint8_t* rgb) const
    {
        std::memset(rgb, 0, size_t(width) * 3);
        const int ys = Near(y, height);
        if (ys < 0)
            return;
        for (int x = 0; x < width; x = x == 95 ? std::max(96, width - 64) : x + 1) {
            const int xs = Near(x, width);
            rgb[3 * size_t(x)] = uint8_t(xs * 5 + ys * 3);
            rgb[3 * size_t(x) + 1] = uint8_t(xs * ys);
            rgb[3 * size_t(x) + 2] = uint8_t(255 - xs - 2 * ys);
        }
    }
    testkit::TRowFiller Rows() const
    {
        return [frame = *this](int y, uint8_t* rgb) { frame.Row(y, rgb); };
    }
};

// A bottom-up 24-bit BMP of the frame in which only the strips' rows are written: the rows between
// are a hole in the file, read as zeros (black), so that 40000 x 40000 pixels take a few MB of disk.
void WriteFramedBmp(const std::string& path, const TFrame& frame)
{
    testkit::bmp::TBmp b;
    b.width = frame.width;
    b.height = frame.height;
    const uint64_t stride = (uint64_t(frame.width) * 3 + 3) / 4 * 4;
    const testkit::Bytes header = testkit::bmp::FileHeader(b, stride * uint64_t(frame.height));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, header.data(), header.size()), ssize_t(header.size()));
    std::vector<uint8_t> rgb(size_t(frame.width) * 3), row(stride, 0);
    for (int y = 0; y < frame.height; y = y == 95 ? std::max(96, frame.height - 64) : y + 1) {
        frame.Row(y, rgb.data());
        for (size_t x = 0; x < size_t(frame.width); ++x) {
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
        const off_t at = off_t(header.size() + uint64_t(frame.height - 1 - y) * stride);
        ASSERT_EQ(pwrite(fd, row.data(), stride, at), ssize_t(stride));
    }
    ASSERT_EQ(ftruncate(fd, off_t(header.size() + stride * uint64_t(frame.height))), 0);
    close(fd);
}

void WriteFramedPng(const std::string& path, const TFrame& frame)
{
    testkit::png::TFileOptions options;
    options.filter = 0;
    options.level = 1;
    testkit::png::WritePng(path, frame.width, frame.height, frame.Rows(), options);
}

// the headers of a 24-bit BMP of that size, its pixels missing (read as 0: black)
testkit::Bytes BmpWithoutPixels(int width, int height)
{
    testkit::bmp::TBmp b;
    b.width = width;
    b.height = height;
    return testkit::bmp::File(b);
}

// the memory limit of the runs below: 512 MiB, a ceiling of 256 MiB for one bitmap
constexpr uint64_t GroupLimit = 512 * MiB;

// Why a run in a group of its own cannot show what it should here; empty when it can.
std::string NoGroupRun(const TMemoryGroup& group)
{
    if (testkit::kAddressSanitizer)
        return "AddressSanitizer's shadow of a large reservation is not the program's memory";
    if (!group.Valid())
        return group.Reason();
    if (!TBitmap::UntouchedRowsAreFree())
        return "the system takes memory for rows never written: a row-only load counts them all";
    return "";
}

// Under a memory limit of its own of 512 MiB (a ceiling of 256 MiB for one bitmap), pictures whose
// bitmaps would take 4.8 GB and 768 MB are cut, four at a time, with pieces byte for byte those of
// the window's whole load of the same frame at 256 x 256; the BMP whose header claims 40000 x
// 40000 pixels of a file that holds none is cut as black, as its small kind is. Counting 8 bytes
// a pixel, as the estimate once did, refused them all at once.
TEST(RowOnlyLoadTest, PicturesFarBeyondTheCeilingCutWithinALimitOfTheirOwn)
{
    const TMemoryGroup group(GroupLimit);
    if (const std::string why = NoGroupRun(group); !why.empty())
        GTEST_SKIP() << why;
    TempDir tmp;
    const TFrame huge{40000, 40000}, large{16000, 16000}, small{256, 256};
    WriteFramedBmp(tmp / "frame-bmp.bmp", huge);
    WriteFramedPng(tmp / "frame-png.png", large);
    testkit::jpeg::WriteJpeg(tmp / "frame-jpg.jpg", large.width, large.height, large.Rows());
    testkit::WriteFileAt(tmp / "claims.bmp", BmpWithoutPixels(huge.width, huge.height));
    fs::create_directory(tmp / "small");
    WriteFramedBmp(tmp / "small/frame-bmp.bmp", small);
    WriteFramedPng(tmp / "small/frame-png.png", small);
    testkit::jpeg::WriteJpeg(tmp / "small/frame-jpg.jpg", small.width, small.height, small.Rows());
    testkit::WriteFileAt(tmp / "small/claims.bmp", BmpWithoutPixels(small.width, small.height));

    const std::vector<std::string> names = {"frame-bmp.bmp", "frame-png.png", "frame-jpg.jpg", "claims.bmp"};
    std::vector<std::string> args = {"-j", "4", "--max-pixels", "0"};
    for (const std::string& name : names)
        args.push_back(tmp / name);
    args.push_back(tmp / "out");
    const TMeasuredRun run = RunMeasured(args, tmp / "stderr", 0, &group);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_LT(run.peak, 160 * MiB) << "resident at the peak";
    for (const std::string& name : names) {
        const std::string stem = fs::path(name).stem().string();
        CoreSave(tmp / ("small/" + name), tmp / ("expected/" + stem), TSliceParams{}, 32);
        ExpectSamePieces(tmp / ("out/" + stem), tmp / ("expected/" + stem));
    }
}

// Under the same limit, a load whose rows alone exceed the ceiling (a BMP 2^24 pixels wide, 50 MB
// a row), one whose header claims coefficients of 12.7 GB (a progressive JPEG of 65000 x 65000)
// and one whose two-pass quantizer would hold 3 bytes of each of 100 million pixels (--depth 8)
// are refused at once, before their memory is taken; the sources beside them are cut.
TEST(RowOnlyLoadTest, LoadsThatNeedMoreThanTheCeilingAreStillRefusedFirst)
{
    const TMemoryGroup group(GroupLimit);
    if (const std::string why = NoGroupRun(group); !why.empty())
        GTEST_SKIP() << why;
    TempDir tmp;
    testkit::WriteFileAt(tmp / "wide.bmp", BmpWithoutPixels(1 << 24, 100));
    // SOI, a progressive frame of three components at 4:2:0, the first scan's header
    testkit::WriteFileAt(tmp / "claims.jpg",
                         testkit::Bytes{0xFF, 0xD8, 0xFF, 0xC2, 0, 17, 8, 0xFD, 0xE8, 0xFD, 0xE8, 3, 1, 0x22, 0, 2,
                                        0x11, 0, 3, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0});
    const TFrame frame{10000, 10000};
    testkit::jpeg::WriteJpeg(tmp / "frame.jpg", frame.width, frame.height, frame.Rows());
    WritePicture(tmp / "beside.bmp", 100, 80);

    // one job: the failures come in the order of the sources
    const TMeasuredRun run = RunMeasured({"-j", "1", "--max-pixels", "0", tmp / "wide.bmp", tmp / "claims.jpg", tmp / "beside.bmp", tmp / "out"},
                                         tmp / "stderr", 0, &group);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WindowMemoryText(run.err), "vardolin-slice: " + tmp / "wide.bmp" + ": Cannot allocate memory.\n"
                       "vardolin-slice: " + tmp / "claims.jpg" + ": Cannot allocate memory.\n");
    EXPECT_LT(run.peak, 64 * MiB) << "resident at the peak";
    EXPECT_FALSE(fs::exists(tmp / "out/wide"));
    EXPECT_FALSE(fs::exists(tmp / "out/claims"));
    EXPECT_EQ(PieceFilesIn(tmp / "out/beside"), 8);

    const TMeasuredRun eight = RunMeasured({"--depth", "8", "--max-pixels", "0", tmp / "frame.jpg", tmp / "beside.bmp", tmp / "out8"},
                                           tmp / "stderr8", 0, &group);
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(WindowMemoryText(eight.err), "vardolin-slice: " + tmp / "frame.jpg" + ": Cannot allocate memory.\n");
    EXPECT_LT(eight.peak, 64 * MiB) << "resident at the peak";
    EXPECT_EQ(PieceFilesIn(tmp / "out8/beside"), 8);
}

// A row-only decode that libjpeg gives up at its start (two components: no conversion to RGB)
// leaves the rows it never reads alone: only those of the cut are made white, not the 192 MB of
// the whole bitmap.
TEST(RowOnlyLoadTest, AFailedDecodeTouchesNoRowBeyondTheCut)
{
    const TMemoryGroup group(GroupLimit);
    if (const std::string why = NoGroupRun(group); !why.empty())
        GTEST_SKIP() << why;
    TempDir tmp;
    testkit::jpeg::TEncodeOptions two;
    two.inputSpace = JCS_UNKNOWN;
    testkit::jpeg::WriteJpeg(tmp / "two.jpg", 8000, 8000, 2, [](int, uint8_t* row) { std::memset(row, 0x55, 16000); },
                             two);
    const TMeasuredRun run = RunMeasured({tmp / "two.jpg", tmp / "out"}, tmp / "stderr", 0, &group);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vardolin-slice: " + tmp / "two.jpg" + ": JPEG error #27.\n");
    EXPECT_LT(run.peak, 64 * MiB) << "resident at the peak";
}

// Several slicers under one memory limit, as xargs -P, GNU parallel or a container run them: in a
// group of 2 GiB, three at once, each on a picture whose load holds about 780 MB (--depth 8: the
// two-pass quantizer keeps 3 bytes of every pixel of a JPEG of 16000 x 16000), more than the
// group holds for all three. Each counts what the group already uses beside what the others have
// reserved and not yet taken, and waits for room; none is killed by the kernel: each cuts its
// pieces or is refused with the one memory message. (Counting only its own reservations, each saw
// the whole room at the start, and one of three was killed.)
// No hang: a wait ends 30 s after the last time another process of the group ended a job.
TEST(RowOnlyLoadTest, ProcessesSharingOneLimitAreNeverKilled)
{
    const TMemoryGroup group(4 * GroupLimit);
    if (const std::string why = NoGroupRun(group); !why.empty())
        GTEST_SKIP() << why;
    TempDir tmp;
    const TFrame frame{16000, 16000};
    testkit::jpeg::WriteJpeg(tmp / "frame.jpg", frame.width, frame.height, frame.Rows());
    constexpr int kProcesses = 3;
    std::vector<TMeasuredRun> runs(kProcesses);
    std::vector<std::thread> starters;
    for (int i = 0; i < kProcesses; ++i)
        starters.emplace_back([&, i] {
            const std::string n = std::to_string(i);
            runs[size_t(i)] = RunMeasured({"--depth", "8", "--max-pixels", "0", tmp / "frame.jpg", tmp / ("out" + n)},
                                          tmp / ("stderr" + n), 0, &group);
        });
    for (std::thread& starter : starters)
        starter.join();
    int cut = 0;
    for (int i = 0; i < kProcesses; ++i) {
        const TMeasuredRun& run = runs[size_t(i)];
        RecordProperty("status" + std::to_string(i), std::to_string(run.status));
        RecordProperty("peak_MiB" + std::to_string(i), std::to_string(run.peak / MiB));
        EXPECT_NE(run.status, 128 + SIGKILL) << "process " << i << " killed, peak " << run.peak / MiB << " MiB";
        if (run.status == 0) {
            ++cut;
            EXPECT_EQ(run.err, "") << i;
            EXPECT_EQ(PieceFilesIn(tmp / ("out" + std::to_string(i))), 8) << i;
        } else {
            EXPECT_EQ(run.status, 1) << i << ": " << run.err;
            EXPECT_EQ(WindowMemoryText(run.err), "vardolin-slice: " + tmp / "frame.jpg" + ": Cannot allocate memory.\n") << i;
        }
    }
    EXPECT_GE(cut, 1) << "the group holds one of them at least";
}

// What a source really takes, measured alone under the limit above the program's own (a run on a
// tiny picture), stays within its estimate, for every kind of load; a load of the rows its cut
// reads is estimated at a small part of its whole picture's bitmap, one that holds the whole
// picture in libjpeg's buffers above that bitmap.
struct TBoundCase {
    const char* name;
    const char* fileName;
    std::function<void(const std::string& path)> write;
    int depth;
    bool rowsOnly;
    uint64_t wholeBitmap;  // bytes of the picture's bitmap, every row of it
};

void PrintTo(const TBoundCase& c, std::ostream* os) { *os << c.name; }

class EstimateBoundTest : public testing::TestWithParam<TBoundCase> {};

// What a source takes, measured alone under the limit above the program's own: the peak of
// vardolin-slice `args` SOURCE DIRECTORY less that of a run on a tiny picture, beside the
// estimate for the same command line. `write` makes the source in a child of its own: a run is
// forked from this process, and its peak would be at least what the writing left resident here.
struct TMeasuredEstimate {
    std::string skip;  // why nothing could be measured here
    uint64_t taken = 0, estimate = 0;
};

TMeasuredEstimate MeasureAgainstEstimate(const std::string& path, const std::function<void(const std::string&)>& write,
                                         std::vector<std::string> args)
{
    TMeasuredEstimate m;
    const TMemoryGroup group(2 * GroupLimit);
    if (m.skip = NoGroupRun(group); !m.skip.empty())
        return m;
    const std::string dir = fs::path(path).parent_path().string();
    WritePicture(dir + "/tiny.bmp", 4, 4);
    const TMeasuredRun own = RunMeasured({dir + "/tiny.bmp", dir + "/tiny"}, dir + "/stderr0", 0, &group);
    EXPECT_EQ(own.status, 0) << own.err;
    const testkit::TForkedRun written = testkit::RunForked([&](std::string&) {
        write(path);
        return 0;
    });
    EXPECT_EQ(written.status, 0) << written.text;
    args.push_back(path);
    args.push_back(dir + "/out");
    const TCommandLine line = TCommandLine::Parse(args);
    m.estimate = TSliceCommand::EstimateBytes(path, line, TSliceJob::RunOptions(line.Depth, line.Format));
    const TMeasuredRun run = RunMeasured(args, dir + "/stderr", 0, &group);
    EXPECT_EQ(run.status, 0) << run.err;
    m.taken = run.peak > own.peak ? run.peak - own.peak : 0;
    testing::Test::RecordProperty("taken_KiB", std::to_string(m.taken >> 10));
    testing::Test::RecordProperty("estimated_KiB", std::to_string(m.estimate >> 10));
    EXPECT_LE(m.taken, m.estimate) << "MiB taken " << m.taken / MiB << ", estimated " << m.estimate / MiB;
    return m;
}

TEST_P(EstimateBoundTest, TheEstimateHoldsWhatTheRunTakes)
{
    const TBoundCase& c = GetParam();
    TempDir tmp;
    const std::string path = tmp / c.fileName;
    const TMeasuredEstimate m = MeasureAgainstEstimate(path, c.write, {"--depth", std::to_string(c.depth)});
    if (!m.skip.empty())
        GTEST_SKIP() << m.skip;
    // beside the file's bytes, which a JPEG keeps
    const uint64_t file = c.fileName == std::string("a.jpg") ? uint64_t(fs::file_size(path)) : 0;
    if (c.rowsOnly)
        EXPECT_LT(m.estimate, c.wholeBitmap / 8 + file) << "MiB estimated " << m.estimate / MiB;
    else
        EXPECT_GT(m.estimate, c.wholeBitmap);
    RecordProperty("file_KiB", std::to_string(file >> 10));
}

const TFrame Frame8000{8000, 8000};
// plasma rows (their green alone for grey), baseline or progressive
void WriteEncodedJpeg(const std::string& path, int side, int components, bool progressive)
{
    testkit::jpeg::TEncodeOptions options;
    options.progressive = progressive;
    if (components == 1)
        options.inputSpace = JCS_GRAYSCALE;
    const testkit::TRowFiller plasma = testkit::PlasmaRows(side);
    std::vector<uint8_t> rgb(size_t(side) * 3);
    testkit::jpeg::WriteJpeg(path, side, side, components, [&](int y, uint8_t* row) {
        plasma(y, components == 3 ? row : rgb.data());
        if (components == 1)
            for (size_t x = 0; x < size_t(side); ++x)
                row[x] = rgb[3 * x + 1];
    }, options);
}

INSTANTIATE_TEST_SUITE_P(Loads, EstimateBoundTest, testing::Values(
    TBoundCase{"Bmp", "a.bmp", [](const std::string& p) { WriteFramedBmp(p, Frame8000); }, 32, true, 8000ull * 8000 * 3},
    TBoundCase{"PngRgba", "a.png", [](const std::string& p) {
                   testkit::png::TFileOptions options;
                   options.colourType = 6;
                   options.level = 1;
                   testkit::png::WritePng(p, 8000, 8000, [](int, uint8_t* rgba) { std::memset(rgba, 0x80, 8000 * 4); }, options);
               }, 32, true, 8000ull * 8000 * 7},
    TBoundCase{"PngInterlaced", "a.png", [](const std::string& p) {
                   testkit::png::TFileOptions options;
                   options.interlace = 1;
                   options.level = 1;
                   const TFrame frame{12000, 12000};
                   testkit::png::WritePng(p, frame.width, frame.height, frame.Rows(), options);
               }, 32, true, 12000ull * 12000 * 3},
    TBoundCase{"JpegBaseline", "a.jpg", [](const std::string& p) {
                   testkit::jpeg::WriteJpeg(p, 8000, 8000, Frame8000.Rows());
               }, 32, true, 8000ull * 8000 * 3},
    TBoundCase{"JpegGreyDithered", "a.jpg", [](const std::string& p) { WriteEncodedJpeg(p, 8000, 1, false); },
               32, true, 8000ull * 8000},
    TBoundCase{"JpegProgressive", "a.jpg", [](const std::string& p) { WriteEncodedJpeg(p, 4000, 3, true); },
               32, false, 4000ull * 4000 * 3},
    TBoundCase{"JpegTwoPassQuantizer", "a.jpg", [](const std::string& p) { WriteEncodedJpeg(p, 4000, 3, false); },
               8, false, 4000ull * 4000 * 3}),
    [](const auto& info) { return std::string(info.param.name); });

// An exact load (--format png: the file's own samples, cut as PNG pieces) is estimated at what it
// holds, never below it and not far above it: the samples of the rows its pieces read at the
// file's own size a pixel, and each piece's filtered rows, compressed data and file at that size
// too, beside the reader's fixed allowances (the inflate's blocks, the chunks it may keep: 45 MiB
// for any PNG). It was 8 bytes a pixel, thrice, for every kind of picture: 995 MB for a 6000 x
// 6000 RGB picture with --nine that takes 324 MB.
struct TExactCase {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::vector<std::string> options;
};

void PrintTo(const TExactCase& c, std::ostream* os) { *os << c.name; }

class ExactEstimateTest : public testing::TestWithParam<TExactCase> {};

TEST_P(ExactEstimateTest, FollowsWhatTheLoadHolds)
{
    const TExactCase& c = GetParam();
    TempDir tmp;
    std::vector<std::string> args = {"--format", "png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TMeasuredEstimate m = MeasureAgainstEstimate(tmp / "a.png", c.write, args);
    if (!m.skip.empty())
        GTEST_SKIP() << m.skip;
    EXPECT_LE(m.estimate, m.taken / 2 * 3 + 48 * MiB) << "MiB taken " << m.taken / MiB << ", estimated " << m.estimate / MiB;
}

// random samples of that kind, as a PNG file (a palette of 2^depth greys for colour type 3)
std::function<void(const std::string&)> RandomPng(uint32_t side, int colourType, int depth)
{
    return [=](const std::string& path) {
        const testkit::png::TSamples samples = testkit::png::RandomSamples(side, int(side), colourType, depth, 7);
        testkit::png::TEncodeOptions options;
        options.filter = 0;
        if (colourType == 3) {
            testkit::Bytes plte;
            for (int k = 0; k < 1 << depth; ++k)
                plte.insert(plte.end(), 3, uint8_t(k * 255 / ((1 << depth) - 1)));
            options.beforeIdat = testkit::png::Chunk("PLTE", plte);
        }
        testkit::WriteFileAt(path, testkit::png::Encode(samples, options));
    };
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExactEstimateTest, testing::Values(
    TExactCase{"RgbPlasmaNine", [](const std::string& p) { WriteFramedPng(p, TFrame{4000, 4000}); }, {"--nine"}},
    TExactCase{"Rgba16RandomNine", RandomPng(2500, 6, 16), {"--nine"}},
    TExactCase{"Grey1RandomNine", RandomPng(6000, 0, 1), {"--nine"}},
    TExactCase{"Palette8RandomNine", RandomPng(3000, 3, 8), {"--nine"}},
    TExactCase{"RgbPlasmaBands", [](const std::string& p) { WriteFramedPng(p, TFrame{8000, 8000}); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace vardolin

/*
 * Checks how TCommandLine turns argument strings into slice parameters, depth, job count, pixel
 * limit, sources and a target directory, without reading any picture. Two table-driven suites feed
 * rows to a parameterized body: one calls the integer parser directly, the other parses whole
 * argument lists and compares the operands. The remaining tests call Parse with literal lists and
 * look at the returned fields, or check the fixed version and usage texts. No state is shared
 * between tests, so their order does not matter.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vardolin {
namespace {

// For a refused text, `value` is only a filler: the test then compares with its own starting
// number instead.
struct TNumberCase {
    const char* name;
    const char* text;
    bool accepted;
    int value;
};

// googletest finds this by argument-dependent lookup, so a failing row is shown by its name and
// not as raw bytes; it must stay in the namespace of the type.
void PrintTo(const TNumberCase& c, std::ostream* os) { *os << c.name; }

class ParseInt32Test : public testing::TestWithParam<TNumberCase> {};

TEST_P(ParseInt32Test, AcceptsOnlyWholeSigned32BitDecimals)
{
    const TNumberCase& c = GetParam();
    // No accepted row expects 12345, so both a write on refusal and a missing write on acceptance
    // would show.
    int value = 12345;
    EXPECT_EQ(TCommandLine::ParseInt32(c.text, value), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, c.accepted ? c.value : 12345) << "a refused text leaves the value alone";
}

// The smallest int is spelled -2147483647 - 1 because the minus is applied after the literal, and
// 2147483648 does not fit a 32-bit int. The row names become test names, so they must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Numbers, ParseInt32Test, testing::Values(
    TNumberCase{"Plain", "20", true, 20},
    TNumberCase{"LeadingZeros", "007", true, 7},
    TNumberCase{"PlusSign", "+15", true, 15},
    TNumberCase{"MinusZero", "-0", true, 0},
    TNumberCase{"Largest", "2147483647", true, 2147483647},
    TNumberCase{"Smallest", "-2147483648", true, -2147483647 - 1},
    TNumberCase{"OnePastLargest", "2147483648", false, 0},
    TNumberCase{"OnePastSmallest", "-2147483649", false, 0},
    TNumberCase{"FarBeyond64Bits", "99999999999999999999999", false, 0},
    TNumberCase{"Empty", "", false, 0},
    TNumberCase{"SignAlone", "-", false, 0},
    TNumberCase{"TwoSigns", "+-1", false, 0},
    TNumberCase{"TrailingLetter", "12x", false, 0},
    TNumberCase{"Fraction", "1.5", false, 0},
    TNumberCase{"Hexadecimal", "0x10", false, 0},
    TNumberCase{"LeadingBlank", " 1", false, 0},
    TNumberCase{"TrailingBlank", "1 ", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, ReadsEveryOptionInBothForms)
{
    // The values differ from one another within the parameters, so two options stored in each
    // other's field would be noticed. "-2147483648" stands as an argument of its own to show that
    // a leading dash does not stop it from being a value.
    TCommandLine line = TCommandLine::Parse({
        "--top-size", "1", "--bottom-size=-2", "--left-size", "+3", "--right-size=4",
        "--top-len=5", "--bottom-len", "6", "--left-len", "-2147483648", "--right-len=2147483647",
        "--depth=4", "-j3", "a.bmp", "out"});
    const TSliceParams& p = line.Params;
    EXPECT_EQ(p.TopSize, 1);
    EXPECT_EQ(p.BottomSize, -2);
    EXPECT_EQ(p.LeftSize, 3);
    EXPECT_EQ(p.RightSize, 4);
    EXPECT_EQ(p.TopLen, 5);
    EXPECT_EQ(p.BottomLen, 6);
    EXPECT_EQ(p.LeftLen, -2147483647 - 1);
    EXPECT_EQ(p.RightLen, 2147483647);
    EXPECT_EQ(line.Depth, 4);
    EXPECT_EQ(line.Jobs, 3);
    EXPECT_EQ(line.Sources, std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(line.Directory, "out");
}

TEST(CommandLineTest, DefaultsAreTheWindowsValues)
{
    TCommandLine line = TCommandLine::Parse({"a.png", "out"});
    const TSliceParams p = line.Params;
    for (int v : {p.TopSize, p.BottomSize, p.LeftSize, p.RightSize, p.TopLen, p.BottomLen, p.LeftLen,
                  p.RightLen})
        EXPECT_EQ(v, 20);
    EXPECT_EQ(line.Depth, 32);
    EXPECT_EQ(line.Jobs, 0) << "0: one job per core";
}

// a pixel limit is a 64-bit count: far beyond what the 32-bit values take
TEST(CommandLineTest, PixelLimitTakesSixtyFourBits)
{
    // The cast makes the product 64-bit: 16384 * 16384 = 268435456.
    EXPECT_EQ(TCommandLine::Parse({"a.png", "out"}).MaxPixels, uint64_t(16384) * 16384);
    EXPECT_EQ(TCommandLine::Parse({"--max-pixels", "0", "a.png", "out"}).MaxPixels, 0u);
    // 4000000000 lies above the signed 32-bit maximum of 2147483647.
    EXPECT_EQ(TCommandLine::Parse({"--max-pixels=4000000000", "a.png", "out"}).MaxPixels, 4000000000u);
    EXPECT_EQ(TCommandLine::Parse({"--max-pixels", "+18446744073709551615", "a.png", "out"}).MaxPixels, UINT64_MAX);
}

struct TOperandCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> sources;
    std::string directory;
};

void PrintTo(const TOperandCase& c, std::ostream* os) { *os << c.name; }

class OperandTest : public testing::TestWithParam<TOperandCase> {};

TEST_P(OperandTest, SourcesThenTheDirectoryLast)
{
    const TOperandCase& c = GetParam();
    TCommandLine line = TCommandLine::Parse(c.args);
    EXPECT_EQ(line.Sources, c.sources);
    EXPECT_EQ(line.Directory, c.directory);
}

// After "--" even "--depth" is a source: the operands are "-odd.bmp", "--depth" and "out", and the
// last becomes the directory.
INSTANTIATE_TEST_SUITE_P(Operands, OperandTest, testing::Values(
    TOperandCase{"OptionsBetweenOperands", {"a.bmp", "--depth", "8", "b.png", "-j", "2", "out"},
                 {"a.bmp", "b.png"}, "out"},
    TOperandCase{"DoubleDashEndsTheOptions", {"--top-size", "3", "--", "-odd.bmp", "--depth", "out"},
                 {"-odd.bmp", "--depth"}, "out"},
    TOperandCase{"LoneDashIsAName", {"-", "out"}, {"-"}, "out"},
    TOperandCase{"NegativeValueIsNotAnOption", {"--top-size", "-5", "a.bmp", "out"}, {"a.bmp"}, "out"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, HelpAndVersionEndTheReading)
{
    // what follows them is not read, so a bad option after --help still shows the help
    EXPECT_TRUE(TCommandLine::Parse({"--help", "--bogus"}).Help);
    // Neither flag needs operands: a list without sources or a directory is accepted here.
    EXPECT_TRUE(TCommandLine::Parse({"--version"}).Version);
    EXPECT_THROW(TCommandLine::Parse({"--help=yes"}), EUsageError);
    EXPECT_STREQ(TCommandLine::VersionText(), "vardolin-slice 1.1\n");
}

// a line of 80 characters or more wraps in a terminal of 80 columns, and --help is read there
TEST(CommandLineTest, UsageTextFitsEightyColumns)
{
    // getline drops the newline, so the sizes below count the line's characters alone.
    std::istringstream text(TCommandLine::UsageText());
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        EXPECT_LT(line.size(), 80u) << "line " << number << ": " << line;
    }
    // An empty text would pass the loop without a single check; this makes it fail.
    EXPECT_GT(number, 40);
}

}  // namespace
}  // namespace vardolin

// The error report's text: the full-stop rule, and what each kind of caught exception becomes.

#include "system/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

using namespace vardolin;

// One row of the full-stop table: a message as it is raised and the text the report is to make of
// it.
struct TRuleCase {
    const char* name;
    const char* message;
    const char* shown;
};

// The rows lie on both sides of '.' (0x2E): '/' is 0x2F and gets a stop, while ',' (0x2C), ')'
// (0x29) and a line feed (0x0A) get none. The Cyrillic row ends in a UTF-8 byte above 0x7F,
// negative where char is signed, so a signed comparison would leave its stop out.
const TRuleCase kRuleCases[] = {
    {"LetterGetsOne", "abc", "abc."},
    {"DigitGetsOne", "JPEG error #53", "JPEG error #53."},
    {"CyrillicLetterGetsOne", "ошибка", "ошибка."},
    {"SlashIsAboveTheStop", "a/", "a/."},
    {"EmptyStaysEmpty", "", ""},
    {"ParenthesisStays", "Unknown picture file extension (.gif)", "Unknown picture file extension (.gif)"},
    {"StopStays", "Done.", "Done."},
    {"CommaStays", "a,", "a,"},
    {"LineBreakStays", "a\r\n", "a\r\n"},
};

class FullStopRule : public testing::TestWithParam<TRuleCase> {};

TEST_P(FullStopRule, AddsAStopAfterAnythingAboveIt)
{
    const TRuleCase& c = GetParam();
    EXPECT_EQ(ReportText(std::string(c.message)), c.shown);
    EXPECT_EQ(ReportText(ReportText(std::string(c.message))), c.shown) << "applied twice";
}

// GoogleTest builds the test's name from this, so a row's name must be unique and hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, FullStopRule, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TCaughtCase {
    const char* name;
    // Throws the row's exception itself, so that one table can hold unrelated types, even an int.
    std::function<void()> raise;
    const char* shown;
};

const TCaughtCase kCaughtCases[] = {
    {"OurError", [] { throw EInvalidGraphic("Bitmap image is not valid"); }, "Bitmap image is not valid."},
    {"OurErrorEndingInAStop", [] { throw EOSError("Done."); }, "Done."},
    {"OtherStandardError", [] { throw std::out_of_range("Out of range"); }, "Out of range."},
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "Out of memory."},
    {"NotAStandardError", [] { throw 42; }, "Unknown error."},
};

class CaughtReport : public testing::TestWithParam<TCaughtCase> {};

TEST_P(CaughtReport, GivesTheTextBothReportsShow)
{
    const TCaughtCase& c = GetParam();
    // Stays empty when nothing is thrown, which matches no row.
    std::string text;
    try {
        c.raise();
    } catch (...) {
        // Must be called inside the handler: outside it current_exception() is null.
        text = ReportText(std::current_exception());
    }
    EXPECT_EQ(text, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaughtReport, testing::ValuesIn(kCaughtCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

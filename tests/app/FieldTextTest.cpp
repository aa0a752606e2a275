// The reading and writing rules of a parameter field, as tables of texts and values.

#include "SpinEdit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using vardolin::FieldText;
using vardolin::ReadFieldValue;

namespace {

// One text and the number it must read as. A refused text and a real zero both expect 0, so a row
// such as "1.5" cannot tell refusal from a value of zero.
struct ReadCase {
    // Ends the test's name, so it takes letters, digits and underscores only and must be unique
    // within its table; "hex_0x" and "hex_0X" differ by case alone.
    const char* name;
    // A std::string and not a C string, because the "inner_nul" row holds three bytes with a NUL
    // in the middle; cut at the NUL it would be "1" and read as 1.
    std::string text;
    std::int32_t value;
};

class ReadRule : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRule, ReadsTheWholeText)
{
    // The quotes make leading and trailing spaces visible in a failure message.
    EXPECT_EQ(ReadFieldValue(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Decimal rows are bounded by the signed 32-bit range, while hex rows may fill all 32 bits and are
// taken as two's complement before a minus applies: "$FFFFFFFF" is -1, so "-$FFFFFFFF" is 1.
// Adjacent literals such as "\xC2\xA0" "12" stay split, as a joined escape would swallow the
// digits.
const ReadCase ReadCases[] = {
    {"plain", "20", 20},
    {"zero", "0", 0},
    {"leading_zeros_are_decimal", "007", 7},
    {"leading_zeros_do_not_count_against_the_range", "00000000002147483647", 2147483647},
    {"plus_sign", "+7", 7},
    {"minus_sign", "-5", -5},
    {"minus_zero", "-0", 0},
    {"leading_space", " 31", 31},
    {"leading_spaces_before_the_sign", "   -31", -31},
    {"largest", "2147483647", 2147483647},
    {"one_past_the_largest", "2147483648", 0},
    {"plus_one_past_the_largest", "+2147483648", 0},
    {"smallest", "-2147483648", INT32_MIN},
    {"one_below_the_smallest", "-2147483649", 0},
    {"eleven_digits", "12345678901", 0},
    {"eleven_digits_negative", "-12345678901", 0},
    {"many_digits", "99999999999999999999999", 0},
    // 2^64 + 5: a sum that wrapped 64 bits before the range was checked would read 5
    {"twenty_digits_wrapping_64_bits", "18446744073709551621", 0},
    {"twenty_digits_wrapping_64_bits_negative", "-18446744073709551621", 0},
    {"hex_wrapping_64_bits", "$10000000000000005", 0},
    {"hex_dollar", "$1F", 31},
    {"hex_x", "x1f", 31},
    {"hex_capital_x", "X1F", 31},
    {"hex_0x", "0x7fffffff", 2147483647},
    {"hex_0X", "0X10", 16},
    {"hex_all_ones_is_minus_one", "$FFFFFFFF", -1},
    {"hex_sign_bit", "$80000000", INT32_MIN},
    {"hex_negated", "-$1", -1},
    {"hex_negated_all_ones", "-$FFFFFFFF", 1},
    {"hex_negated_sign_bit_wraps", "-$80000000", INT32_MIN},
    {"hex_plus", "+0x1F", 31},
    {"hex_after_spaces", "  $a", 10},
    {"hex_33_bits", "$100000000", 0},
    {"hex_leading_zeros", "$0000000001", 1},
    {"hex_leading_zeros_before_eight_digits", "0x000000000FFFFFFFF", -1},
    {"hex_bad_digit", "$1G", 0},
    {"dollar_alone", "$", 0},
    {"x_alone", "x", 0},
    {"0x_alone", "0x", 0},
    {"minus_dollar_alone", "-$", 0},
    {"prefix_then_sign", "$-1", 0},
    {"prefix_then_space", "$ 1", 0},
    {"doubled_prefix", "0x0x1", 0},
    {"hex_digits_without_prefix", "1F", 0},
    {"empty", "", 0},
    {"spaces_only", "  ", 0},
    {"minus_alone", "-", 0},
    {"plus_alone", "+", 0},
    {"space_after_the_sign", "- 5", 0},
    {"trailing_space", "5 ", 0},
    {"second_sign", "--5", 0},
    {"mixed_signs", "+-5", 0},
    {"decimal_comma", "1,", 0},
    {"decimal_point", "1.5", 0},
    {"letters", "abc", 0},
    {"digit_then_letter", "12a", 0},
    {"line_break", "12\n", 0},
    {"line_break_first", "\n12", 0},
    {"tab_is_not_a_space", "\t12", 0},
    {"no_break_space_is_not_a_space", "\xC2\xA0" "12", 0},
    {"inner_nul", std::string("1\0" "2", 3), 0},
    {"non_ascii_digit", "\xD9\xA1", 0},
};

// Without the lambda the cases would be numbered by position, and inserting a row would rename
// those after it.
INSTANTIATE_TEST_SUITE_P(Texts, ReadRule, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct WriteCase {
    const char* name;
    std::int32_t value;
    const char* text;
};

class WriteRule : public testing::TestWithParam<WriteCase> {};

// Both checks are needed: "+20", "020" and "$14" would all read back as 20, so the round trip
// alone does not fix the written form.
TEST_P(WriteRule, WritesTheCanonicalFormThatReadsBack)
{
    EXPECT_EQ(FieldText(GetParam().value), GetParam().text);
    EXPECT_EQ(ReadFieldValue(FieldText(GetParam().value)), GetParam().value);
}

// INT32_MIN is the edge to keep: its magnitude, 2147483648, does not fit in std::int32_t, so
// negating the value before writing its digits would overflow.
const WriteCase WriteCases[] = {
    {"zero", 0, "0"},
    {"positive", 20, "20"},
    {"negative", -5, "-5"},
    {"largest", INT32_MAX, "2147483647"},
    {"smallest", INT32_MIN, "-2147483648"},
};

INSTANTIATE_TEST_SUITE_P(Values, WriteRule, testing::ValuesIn(WriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace

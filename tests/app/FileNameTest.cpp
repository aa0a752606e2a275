// File names between the system's bytes and Qt's strings: every byte string comes back unchanged,
// UTF-8 reads as itself, and what is not UTF-8 is shown as U+FFFD.

#include "FileName.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct TNameCase {
    const char* name;
    std::string bytes;
    const char16_t* shown;  // DisplayFileName(DecodeFileName(bytes))
    bool qtLists;
};

void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.name; }

class FileNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(FileNameTest, ComesBackUnchangedAndShowsAsExpected)
{
    const TNameCase& c = GetParam();
    const QString name = DecodeFileName(c.bytes);
    EXPECT_EQ(EncodeFileName(name), c.bytes);
    EXPECT_EQ(DisplayFileName(name), QString::fromUtf16(c.shown));
    EXPECT_EQ(QtListsFileName(c.bytes), c.qtLists);
    // UTF-8 reads as itself, but for the escapes' own range
    if (!QString::fromUtf16(c.shown).contains(QChar(QChar::ReplacementCharacter)))
        EXPECT_EQ(name, QString::fromUtf8(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameTest, testing::Values(
    TNameCase{"ascii", "/tmp/frame.png", u"/tmp/frame.png", true},
    TNameCase{"utf8_cyrillic", "/tmp/\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.png", u"/tmp/Фото.png", true},
    TNameCase{"utf8_four_bytes", "\xf0\x9f\x96\xbc.png", u"\U0001F5BC.png", true},
    TNameCase{"cp1251", "/old/\xc0\xe1\xe2.bmp", u"/old/\uFFFD\uFFFD\uFFFD.bmp", false},
    TNameCase{"stray_continuation", "a\x80z", u"a\uFFFDz", false},
    TNameCase{"cut_sequence_at_end", "a\xd0", u"a\uFFFD", false},
    TNameCase{"overlong_slash", "\xc0\xaf", u"\uFFFD\uFFFD", false},
    TNameCase{"encoded_surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    TNameCase{"beyond_u10ffff", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    // a real character of the escapes' range travels as its three bytes
    TNameCase{"real_private_use_char", "x\xef\x9e\x80y", u"x\uFFFD\uFFFD\uFFFDy", true},
    TNameCase{"empty", "", u"", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileName, AnyBytesComeBackUnchanged)
{
    std::mt19937 random(16);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(size_t(random() % 12), '\0');
        for (char& b : bytes)
            b = char(random() % 4 == 0 ? 0x80 + random() % 0x80 : 1 + random() % 0xFF);
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << i;
    }
}

}  // namespace

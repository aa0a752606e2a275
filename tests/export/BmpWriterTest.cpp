// The piece files: header fields and sizes for every depth, rows bottom-up, the colour table, and
// every pixel read back by an independent reader (Qt's).
#include "BmpWriter.h"
#include "ByteOrder.h"
#include "system/Errors.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef VARDOLIN_HAVE_QIMAGE
#include <QImage>
#endif

using namespace vardolin;
using namespace vardolin::test;

namespace {


// a colour the format holds exactly, different from its neighbours
uint32_t PatternColour(TPixelFormat pf, int x, int y)
{
    const TPalette& palette = DefaultPalette(pf);
    if (!palette.empty())
        return QuadColour(palette[size_t(x * 7 + y * 3 + 1) % palette.size()]);
    return RGB(uint8_t(x * 37 + y), uint8_t(y * 53 + 9), uint8_t((x ^ y) * 11));
}

TBitmap MakePiece(TPixelFormat pf, int w, int h)
{
    return MakeBitmap(pf, w, h, [pf](int x, int y) { return PatternColour(pf, x, y); });
}

// Reads the pixels back with Qt's reader and compares them with the piece's own colours.
void ExpectReadBack(const std::vector<uint8_t>& file, const TBitmap& piece)
{
#ifdef VARDOLIN_HAVE_QIMAGE
    QImage image;
    ASSERT_TRUE(image.loadFromData(file.data(), int(file.size()), "BMP"));
    ASSERT_EQ(image.width(), piece.Width());
    ASSERT_EQ(image.height(), piece.Height());
    // 5-bit channels: readers differ in how they widen them, so the top 5 bits are compared
    const uint32_t mask = piece.PixelFormat() == pf16bit ? 0xF8F8F8 : 0xFFFFFF;
    for (int y = 0; y < piece.Height(); ++y)
        for (int x = 0; x < piece.Width(); ++x)
            ASSERT_EQ(uint32_t(image.pixel(x, y)) & mask, piece.Pixel(x, y) & mask) << "at " << x << "," << y;
#else
    (void)file;
    (void)piece;
    GTEST_SKIP() << "Qt's BMP reader is not available";
#endif
}

struct TBmpCase {
    const char* name;
    int width, height;
    TPixelFormat pf;
    uint32_t fileSize, offBits, stride, colours;
};

const TBmpCase kCases[] = {
    {"Defaults32", 20, 20, pf32bit, 1654, 54, 80, 0},
    {"Defaults24", 20, 20, pf24bit, 1254, 54, 60, 0},
    {"Defaults16", 20, 20, pf16bit, 854, 54, 40, 0},
    {"Defaults8", 20, 20, pf8bit, 1478, 1078, 20, 256},
    {"Defaults4", 20, 20, pf4bit, 358, 118, 12, 16},
    {"Defaults1", 20, 20, pf1bit, 142, 62, 4, 2},
    {"OnePixel32", 1, 1, pf32bit, 58, 54, 4, 0},
    {"OnePixel24", 1, 1, pf24bit, 58, 54, 4, 0},
    {"OnePixel16", 1, 1, pf16bit, 58, 54, 4, 0},
    {"ThreeByTwo24", 3, 2, pf24bit, 78, 54, 12, 0},
    {"OddWidth16", 3, 5, pf16bit, 94, 54, 8, 0},
    {"OddWidth8", 7, 3, pf8bit, 1102, 1078, 8, 256},
    {"OddWidth4", 5, 3, pf4bit, 130, 118, 4, 16},
    {"PastOneWord1", 33, 3, pf1bit, 86, 62, 8, 2},
    {"Wide32", 300, 2, pf32bit, 2454, 54, 1200, 0},
};

class BmpFile : public ::testing::TestWithParam<TBmpCase> {};

TEST_P(BmpFile, HeadersRowsAndPixels)
{
    const TBmpCase& c = GetParam();
    const TBitmap piece = MakePiece(c.pf, c.width, c.height);
    const std::vector<uint8_t> f = EncodeBmp(piece);

    ASSERT_EQ(f.size(), c.fileSize);
    const uint32_t imageSize = c.stride * uint32_t(c.height);
    struct TField {
        const char* name;
        size_t at, size;
        uint32_t value;
    };
    const TField fields[] = {
        {"bfType", 0, 2, 0x4D42},        {"bfSize", 2, 4, c.fileSize},   {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},        {"bfOffBits", 10, 4, c.offBits}, {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, uint32_t(c.width)}, {"biHeight", 22, 4, uint32_t(c.height)}, {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, uint32_t(c.pf)}, {"biCompression", 30, 4, 0}, {"biSizeImage", 34, 4, imageSize},
        {"biXPelsPerMeter", 38, 4, 0},   {"biYPelsPerMeter", 42, 4, 0},  {"biClrUsed", 46, 4, c.colours},
        {"biClrImportant", 50, 4, 0},
    };
    for (const TField& field : fields)
        EXPECT_EQ(field.size == 2 ? LittleEndian16(f.data() + field.at) : LittleEndian32(f.data() + field.at), field.value) << field.name;
    EXPECT_EQ(c.offBits + imageSize, c.fileSize);

    // the colour table is the piece's palette, the reserved byte 0
    const TPalette& palette = piece.Palette();
    ASSERT_EQ(palette.size(), c.colours);
    for (size_t k = 0; k < c.colours; ++k) {
        const size_t at = 54 + 4 * k;
        ASSERT_EQ(RGB(f[at + 2], f[at + 1], f[at]), QuadColour(palette[k])) << "entry " << k;
        ASSERT_EQ(f[at + 3], 0) << "entry " << k;
    }

    // the first row in the file is the piece's bottom row, byte for byte up to the filling
    const size_t used = (size_t(c.width) * size_t(c.pf) + 7) / 8;
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* row = f.data() + c.offBits + size_t(c.height - 1 - y) * c.stride;
        ASSERT_EQ(std::memcmp(row, piece.ScanLine(y), used), 0) << "row " << y;
        for (size_t i = used; i < c.stride; ++i)
            ASSERT_EQ(row[i], 0) << "filling of row " << y;
    }

    ExpectReadBack(f, piece);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpFileSpecial, EmptyPiecesGiveNoBytes)
{
    struct TRow {
        int width, height;
    };
    for (const TRow& r : {TRow{0, 0}, TRow{20, 0}, TRow{0, 20}, TRow{-5, 0}, TRow{0, -7}}) {
        TBitmap piece(pf32bit);
        piece.SetWidth(r.width);
        piece.SetHeight(r.height);
        ASSERT_TRUE(piece.Empty());
        EXPECT_TRUE(EncodeBmp(piece).empty()) << r.width << " x " << r.height;
    }
}

TEST(BmpFileSpecial, BottomUpPiecesAreWrittenInTheSameOrder)
{
    const TBitmap topDown = MakePiece(pf24bit, 3, 4);
    // the same pixels held with the bottom row first, as a BMP reader keeps them
    auto memory = TPixelAllocator::Default()->Allocate(3, 4, pf24bit, false);
    for (int y = 0; y < 4; ++y)
        std::memcpy(memory.get() + size_t(3 - y) * 12, topDown.ScanLine(y), 12);
    TBitmap bottomUp(pf24bit);
    bottomUp.AdoptPixels(3, 4, pf24bit, memory, true);
    EXPECT_EQ(EncodeBmp(bottomUp), EncodeBmp(topDown));
}

TEST(BmpFileSpecial, BitFieldPiecesAreWrittenAsPlainRgb)
{
    // 5-6-5 pixels: the file says BI_RGB, which is 5-5-5 at 16 bits
    auto memory = TPixelAllocator::Default()->Allocate(2, 1, pf16bit, false);
    const uint16_t pixels[2] = {0xF800, 0x07E0};  // red, green
    std::memcpy(memory.get(), pixels, 4);
    TBitmap piece(pf16bit);
    piece.AdoptPixels(2, 1, pf16bit, memory, false);
    piece.SetMasks(0xF800, 0x07E0, 0x001F);
    const std::vector<uint8_t> f = EncodeBmp(piece);
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(LittleEndian32(f.data() + 30), 0u);
    EXPECT_EQ(LittleEndian16(f.data() + 54), 0x7C00u);
    EXPECT_EQ(LittleEndian16(f.data() + 56), 0x03E0u);
    ExpectReadBack(f, piece);
}

TEST(BmpFileSpecial, MissingPaletteEntriesAreBlack)
{
    TBitmap piece(pf8bit);
    piece.SetPalette({ColourQuad(RGB(1, 2, 3)), ColourQuad(clWhite)});
    piece.SetWidth(1);
    piece.SetHeight(1);
    const std::vector<uint8_t> f = EncodeBmp(piece);
    ASSERT_EQ(f.size(), 1082u);
    EXPECT_EQ(LittleEndian32(f.data() + 54), RGB(1, 2, 3));
    EXPECT_EQ(LittleEndian32(f.data() + 58), clWhite);
    for (size_t at = 62; at < 1078; at += 4)
        ASSERT_EQ(LittleEndian32(f.data() + at), 0u) << at;
}

TEST(BmpFileSpecial, TooLargeForTheFormatIsRefusedBeforeWriting)
{
    // 70000 x 70000 at 8 bits needs more than the 32-bit size fields hold; the size is refused
    // from the header alone, before a row is read
    TBitmap piece(pf8bit);
    piece.AdoptPixels(70000, 70000, pf8bit, TPixelAllocator::Default()->Allocate(1, 1, pf8bit, false), false);
    try {
        BuildBmp(piece);
        FAIL() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "File too large");
    }
}

TEST(BmpFileSpecial, WritingToAFullDeviceFails)
{
    const TBitmap piece = MakePiece(pf32bit, 20, 20);
    TFileStream stream("/dev/full", TFileStream::fmCreate);
    try {
        WriteBmp(stream, piece);
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

}  // namespace

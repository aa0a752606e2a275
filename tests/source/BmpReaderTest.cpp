// The BMP reader on files made in code: every variant against QImage's own BMP reader, the stored
// bytes against the file's, and the files it must refuse with their messages.

#include "Bmp.h"
#include "Files.h"
#include "Memory.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "system/Errors.h"
#include "system/Stream.h"
#include "PixelFormat.h"

#include <QImage>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>

using namespace vardolin;
using testkit::bmp::TBmp;

namespace {

// stored rows of pixel values below `limit`, different in every pixel of a small picture
std::vector<std::vector<uint32_t>> Pattern(int width, int rows, uint32_t limit)
{
    std::vector<std::vector<uint32_t>> v(static_cast<size_t>(rows), std::vector<uint32_t>(static_cast<size_t>(width)));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            v[size_t(y)][size_t(x)] = uint32_t((x * 2654435761u + y * 40503u + 12345u) * 2246822519u) % limit;
    return v;
}

std::vector<uint32_t> Colours(int n)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(uint32_t(i * 0x3F1D27u + 0x102030u) & 0xFFFFFF);
    return p;
}

TBmp Plain(int bits, int width, int height)
{
    TBmp b;
    b.width = width;
    b.height = height;
    b.bits = uint16_t(bits);
    if (bits <= 8)
        b.palette = Colours(1 << bits);
    uint32_t limit = bits <= 8 ? (1u << bits) : bits == 16 ? 0x8000u : bits == 24 ? 0x1000000u : 0xFFFFFFFFu;
    b.pixels = testkit::bmp::PackRows(Pattern(width, height < 0 ? -height : height, limit), bits);
    return b;
}

TBmp WithMasks(TBmp b, uint32_t r, uint32_t g, uint32_t bl, uint32_t headerSize = 40)
{
    b.compression = TBmpReader::BI_BITFIELDS;
    b.masks[0] = r;
    b.masks[1] = g;
    b.masks[2] = bl;
    b.headerSize = headerSize;
    b.masksAfterHeader = headerSize == 40;
    return b;
}

TBmp Header(TBmp b, uint32_t size)
{
    b.headerSize = size;
    return b;
}

// 16 colours, entry 0 black: the pixels that no run reaches are black in our reader and index 0 in
// QImage's, the same colour
TBmp RunLength(int bits, int width, int height, std::vector<uint8_t> data)
{
    TBmp b;
    b.width = width;
    b.height = height;
    b.bits = uint16_t(bits);
    b.compression = bits == 8 ? TBmpReader::BI_RLE8 : TBmpReader::BI_RLE4;
    b.palette = Colours(16);
    b.palette[0] = 0;
    b.clrUsed = 16;
    b.pixels = std::move(data);
    b.sizeImage = uint32_t(b.pixels.size());
    return b;
}

TBitmap Load(const std::string& name, const std::vector<uint8_t>& bytes,
             const TLoadOptions& options = TLoadOptions())
{
    TBitmap bitmap;
    TBmpReader::LoadFromFile(testkit::WriteFile(name, bytes), bitmap, options);
    return bitmap;
}

struct TVariant {
    const char* name;
    TBmp bmp;
    int tolerance = 0;  // per channel: QImage widens 5-bit channels by shifting, we by replicating
    // Run-length only: pixels that no run reaches. We leave them black; QImage leaves them as its
    // memory held them, so they are counted, not compared.
    int unreached = 0;
    friend void PrintTo(const TVariant& v, std::ostream* os) { *os << v.name; }
};

class BmpVariant : public ::testing::TestWithParam<TVariant> {};

TEST_P(BmpVariant, PixelsMatchQImageAndStoredBytesMatchTheFile)
{
    const TVariant& v = GetParam();
    const std::vector<uint8_t> file = testkit::bmp::File(v.bmp);
    TBitmap bitmap = Load(std::string(v.name) + ".bmp", file);

    QImage reference = QImage::fromData(file.data(), int(file.size()), "BMP");
    ASSERT_FALSE(reference.isNull()) << "QImage does not read the fixture";
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bitmap.Width(), reference.width());
    ASSERT_EQ(bitmap.Height(), reference.height());
    const bool runLength = v.bmp.compression == TBmpReader::BI_RLE8 || v.bmp.compression == TBmpReader::BI_RLE4;
    int black = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            uint32_t ours = bitmap.Pixel(x, y), theirs = reference.pixel(x, y) & 0xFFFFFF;
            if (runLength && ours == 0) {  // the fixtures' runs never use the black entry 0
                ++black;
                continue;
            }
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE(std::abs(int((ours >> shift) & 255) - int((theirs >> shift) & 255)), v.tolerance)
                    << "pixel (" << x << ", " << y << "): " << std::hex << ours << " vs " << theirs;
        }

    if (runLength) {
        EXPECT_EQ(black, v.unreached);
        EXPECT_EQ(bitmap.PixelFormat(), TLoadOptions().Display.Format());
        return;
    }
    // the file's own format, table and bytes, row for row
    EXPECT_EQ(int(bitmap.PixelFormat()), v.bmp.bits);
    EXPECT_EQ(bitmap.BottomUp(), v.bmp.height > 0);
    ASSERT_EQ(bitmap.Palette().size(), v.bmp.palette.size());
    for (size_t i = 0; i < v.bmp.palette.size(); ++i)
        EXPECT_EQ(QuadColour(bitmap.Palette()[i]), v.bmp.palette[i]) << "entry " << i;
    const size_t stride = bitmap.RowStride();
    const int rows = bitmap.Height();
    for (int r = 0; r < rows; ++r) {
        const int y = v.bmp.height > 0 ? rows - 1 - r : r;  // the r-th stored row
        ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), v.bmp.pixels.data() + size_t(r) * stride, stride), 0)
            << "stored row " << r;
    }
}

TBmp WithTable(TBmp b, int entries)
{
    b.palette = Colours(entries);
    b.clrUsed = uint32_t(entries);
    return b;
}

TBmp CoreHeader(TBmp b)
{
    b.headerSize = 12;
    return b;
}

TBmp Colour16Used(TBmp b)
{
    // fewer table entries than the bit count allows: the count comes from the header
    b.palette.resize(5);
    b.clrUsed = 5;
    for (auto& row : b.pixels)
        row &= 0x44;  // indices 0, 4 only, both inside the table of 5 at 4 bits
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BmpVariant,
    ::testing::Values(
        TVariant{"bits1", Plain(1, 13, 5)},
        TVariant{"bits4", Plain(4, 7, 5)},
        TVariant{"bits8", Plain(8, 5, 4)},
        TVariant{"bits8_fewer_colours_used", Colour16Used(Plain(4, 9, 3))},
        TVariant{"bits16_555", Plain(16, 5, 3), 7},
        TVariant{"bits16_565_bitfields", WithMasks(Plain(16, 5, 3), 0xF800, 0x07E0, 0x001F), 7},
        TVariant{"bits16_555_bitfields", WithMasks(Plain(16, 5, 3), 0x7C00, 0x03E0, 0x001F), 7},
        TVariant{"bits16_565_v4_header", WithMasks(Plain(16, 5, 3), 0xF800, 0x07E0, 0x001F, 108), 7},
        TVariant{"bits24", Plain(24, 7, 3)},
        TVariant{"bits24_table_ignored_by_pixels", WithTable(Plain(24, 3, 2), 4)},
        TVariant{"bits32", Plain(32, 3, 4)},
        TVariant{"bits32_bitfields_rgbx", WithMasks(Plain(32, 3, 2), 0x000000FF, 0x0000FF00, 0x00FF0000)},
        TVariant{"bits32_bitfields_v5_header", WithMasks(Plain(32, 3, 2), 0x0000FF00, 0x00FF0000, 0xFF000000, 124)},
        TVariant{"core_header_bits8", CoreHeader(Plain(8, 6, 3))},
        TVariant{"core_header_bits24", CoreHeader(Plain(24, 3, 3))},
        TVariant{"top_down_bits8", Plain(8, 5, -4)},
        TVariant{"top_down_bits24", Plain(24, 3, -3)},
        TVariant{"v5_header_bits8", Header(Plain(8, 4, 3), 124)},
        // bottom row: run of 4, absolute run of 3 (padded), run of 2; then a delta over a row and
        // three pixels, a run past the right edge, end of line, a short row, end of bitmap
        TVariant{"rle8_runs_deltas_end_of_line",
                 RunLength(8, 9, 5, {4, 1, 0, 3, 2, 3, 4, 0, 2, 5, 0, 0,            //
                                     0, 2, 3, 0, 2, 6, 0, 0,                       //
                                     0, 5, 7, 8, 9, 10, 11, 0, 6, 12, 0, 0,       //
                                     0, 2, 2, 1, 3, 13, 0, 1}),
                 0, 7 + 9 + 6},
        TVariant{"rle4_runs_deltas_end_of_line",
                 RunLength(4, 7, 4, {5, 0x12, 0, 3, 0x34, 0x50, 2, 0x66, 0, 0,     //
                                     0, 2, 1, 0, 4, 0x78, 0, 0,                    //
                                     0, 4, 0x9A, 0xBC, 3, 0xDE, 0, 0,              //
                                     7, 0xF1, 0, 1}),
                 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// 16-bit pixels widened to 8 bits a channel, exactly: QImage's widening differs from ours by up to
// 7, so the comparison above would pass a widening that shifts without filling the low bits.
// Masks scale each channel's range onto 0..255 to the nearest value; the plain 5-5-5 layout (also
// when its masks are given) repeats the high bits in the low ones. Every pixel holds a different
// value in each channel, all values of a channel of up to 6 bits among them.
struct TWidening {
    const char* name;
    uint32_t masks[3];  // red, green, blue; all 0: no bit fields
    bool plainLayout;   // the file reads as 5-5-5
    friend void PrintTo(const TWidening& w, std::ostream* os) { *os << w.name; }
};

class BmpWidening : public ::testing::TestWithParam<TWidening> {};

TEST_P(BmpWidening, EachChannelIsWidenedExactly)
{
    const TWidening& w = GetParam();
    const uint32_t plain[3] = {0x7C00, 0x03E0, 0x001F};
    const uint32_t* masks = w.masks[0] | w.masks[1] | w.masks[2] ? w.masks : plain;
    const int width = 64, height = 3;
    std::vector<std::vector<uint32_t>> values(height, std::vector<uint32_t>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t max = masks[c] >> std::countr_zero(masks[c]);
                // each channel runs through its values at its own pace, the top value included
                const uint32_t v = uint32_t(x * (c + 1) + y * 37) % (max + 1);
                values[size_t(y)][size_t(x)] |= v << std::countr_zero(masks[c]);
            }
    TBmp b = Plain(16, width, height);
    b.pixels = testkit::bmp::PackRows(values, 16);
    if (w.masks[0] | w.masks[1] | w.masks[2])
        b = WithMasks(b, w.masks[0], w.masks[1], w.masks[2]);
    TBitmap bitmap = Load(std::string(w.name) + ".bmp", testkit::bmp::File(b));
    ASSERT_EQ(bitmap.Width(), width);

    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const uint32_t stored = values[size_t(r)][size_t(x)];
            uint32_t expected = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = std::countr_zero(masks[c]);
                const uint32_t max = masks[c] >> shift, v = (stored & masks[c]) >> shift;
                const uint32_t wide = w.plainLayout ? (v << 3) | (v >> 2)
                                                    : uint32_t(std::lround(v * 255.0 / max));
                expected |= wide << (16 - 8 * c);
            }
            const int y = height - 1 - r;  // bottom-up: the first stored row is the bottom one
            ASSERT_EQ(bitmap.Pixel(x, y), expected)
                << std::hex << "stored 0x" << stored << " at (" << std::dec << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, BmpWidening,
    ::testing::Values(
        TWidening{"plain_555", {0, 0, 0}, true},
        TWidening{"bitfields_555", {0x7C00, 0x03E0, 0x001F}, true},
        TWidening{"bitfields_565", {0xF800, 0x07E0, 0x001F}, false},
        TWidening{"bitfields_444", {0x0F00, 0x00F0, 0x000F}, false},
        TWidening{"bitfields_bgr_565", {0x001F, 0x07E0, 0xF800}, false},
        // uneven widths, one of a single bit, and the top bit used
        TWidening{"bitfields_odd_widths", {0x8000, 0x7E00, 0x01FF}, false},
        TWidening{"bitfields_two_and_three_bits", {0x0003, 0x001C, 0x00E0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that the reader refuses, with the message the user sees.
enum TKind { kRead, kInvalid, kSystem };
struct TRefused {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    TKind kind;
    std::string message;
    friend void PrintTo(const TRefused& r, std::ostream* os) { *os << r.name; }
};

std::vector<uint8_t> Truncated(std::vector<uint8_t> f, size_t n)
{
    f.resize(n);
    return f;
}

std::vector<uint8_t> Patched(std::vector<uint8_t> f, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        f[at + size_t(k)] = uint8_t(value >> (8 * k));
    return f;
}

const std::string kNotValid = "Bitmap image is not valid";
const std::string kStreamRead = "Stream read error";
// 14-byte file header, then the info header: size 14, width 18, height 22, planes 26, bits 28,
// compression 30, image size 34, colours used 46
TBmp Tiny(int bits = 8) { return Plain(bits, 2, 2); }
TBmp Compressed(TBmp b, uint32_t c)
{
    b.compression = c;
    return b;
}
TBmp Sized(TBmp b, int w, int h)
{
    b.width = w;
    b.height = h;
    return b;
}

class BmpRefused : public ::testing::TestWithParam<TRefused> {};

TEST_P(BmpRefused, FailsWithItsMessageAndLeavesTheBitmap)
{
    const TRefused& r = GetParam();
    const std::string path = testkit::WriteFile(std::string(r.name) + ".bmp", r.file());
    TBitmap bitmap(pf24bit);
    bitmap.SetWidth(3);
    bitmap.SetHeight(2);
    // the reader's own refusals, beneath any pixel limit
    TLoadOptions unlimited;
    unlimited.Limits.MaxPixels = 0;
    try {
        TBmpReader::LoadFromFile(path, bitmap, unlimited);
        FAIL() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), r.message);
        switch (r.kind) {
        case kRead: EXPECT_NE(dynamic_cast<const EReadError*>(&e), nullptr); break;
        case kInvalid: EXPECT_NE(dynamic_cast<const EInvalidGraphic*>(&e), nullptr); break;
        case kSystem: EXPECT_NE(dynamic_cast<const EOSError*>(&e), nullptr); break;
        }
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Pixel(2, 1), clWhite);
}

const std::string kEinval = "System Error.  Code: 22.\r\n" + SysErrorMessage(EINVAL);
const std::string kEnomem = "System Error.  Code: 12.\r\n" + SysErrorMessage(ENOMEM);

INSTANTIATE_TEST_SUITE_P(
    Files, BmpRefused,
    ::testing::Values(
        TRefused{"one_byte", [] { return std::vector<uint8_t>{'B'}; }, kRead, kStreamRead},
        TRefused{"file_header_cut", [] { return Truncated(testkit::bmp::File(Tiny()), 13); }, kRead, kStreamRead},
        TRefused{"info_header_cut", [] { return Truncated(testkit::bmp::File(Tiny()), 30); }, kRead, kStreamRead},
        TRefused{"colour_table_cut", [] { return Truncated(testkit::bmp::File(Tiny()), 14 + 40 + 100); }, kRead, kStreamRead},
        TRefused{"colour_count_beyond_file", [] { return Patched(testkit::bmp::File(Tiny()), 46, 0x40000000); }, kRead, kStreamRead},
        TRefused{"huge_header_in_tiny_file", [] { return Patched(testkit::bmp::File(Tiny()), 14, 0xFFFFFFF0); }, kRead, kStreamRead},
        TRefused{"no_bm", [] { return Patched(testkit::bmp::File(Tiny()), 0, 0x4D42 << 8); }, kInvalid, kNotValid},
        TRefused{"jpeg_data", [] { return std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1}; }, kInvalid, kNotValid},
        TRefused{"header_size_20", [] { return testkit::bmp::File(Header(Tiny(), 20)); }, kInvalid, kNotValid},
        TRefused{"planes_2", [] { TBmp b = Tiny(); b.planes = 2; return testkit::bmp::File(b); }, kInvalid, kNotValid},
        TRefused{"planes_0", [] { TBmp b = Tiny(); b.planes = 0; return testkit::bmp::File(b); }, kInvalid, kNotValid},
        TRefused{"bits_2", [] { TBmp b = Tiny(); b.bits = 2; return testkit::bmp::File(b); }, kInvalid, kNotValid},
        TRefused{"bits_0", [] { TBmp b = Tiny(); b.bits = 0; return testkit::bmp::File(b); }, kInvalid, kNotValid},
        TRefused{"bits_64", [] { TBmp b = Tiny(24); b.bits = 64; return testkit::bmp::File(b); }, kInvalid, kNotValid},
        TRefused{"compression_jpeg", [] { return testkit::bmp::File(Compressed(Tiny(24), 4)); }, kInvalid, kNotValid},
        TRefused{"compression_png", [] { return testkit::bmp::File(Compressed(Tiny(24), 5)); }, kInvalid, kNotValid},
        TRefused{"compression_alpha_bitfields", [] { return testkit::bmp::File(Compressed(Tiny(32), 6)); }, kInvalid, kNotValid},
        TRefused{"rle8_at_4_bits", [] { return testkit::bmp::File(Compressed(Tiny(4), 1)); }, kInvalid, kNotValid},
        TRefused{"rle4_at_8_bits", [] { return testkit::bmp::File(Compressed(Tiny(8), 2)); }, kInvalid, kNotValid},
        TRefused{"bitfields_at_24_bits", [] { return testkit::bmp::File(WithMasks(Tiny(24), 0xFF0000, 0xFF00, 0xFF)); }, kInvalid, kNotValid},
        TRefused{"rle_top_down", [] { return testkit::bmp::File(RunLength(8, 2, -2, {2, 1, 0, 1})); }, kInvalid, kNotValid},
        TRefused{"negative_width", [] { return testkit::bmp::File(Sized(Tiny(24), -2, 2)); }, kSystem, kEinval},
        TRefused{"most_negative_height", [] { return testkit::bmp::File(Sized(Tiny(24), 2, INT32_MIN)); }, kSystem, kEinval},
        TRefused{"size_overflowing_64_bits", [] { return testkit::bmp::File(Sized(Tiny(32), INT32_MAX, INT32_MAX)); }, kSystem, kEnomem},
        TRefused{"size_over_memory_ceiling", [] { return testkit::bmp::File(Sized(Tiny(32), 1 << 30, 1 << 20)); }, kSystem, kEnomem}),
    [](const auto& info) { return std::string(info.param.name); });

// The header peek (the slicer budgets a load from it) refuses what the reader's fixed header
// fields refuse: the file header's "BM", byte by byte, and an info header of no known size are no
// bitmap at all, and state no size; the same header with its fixed fields whole states its size.
TEST(BmpReader, PeekRefusesTheFixedFieldsTheReaderRefuses)
{
    const std::vector<uint8_t> whole = testkit::bmp::File(Sized(Tiny(24), 3000, 2000));
    {
        TMemoryStream stream(whole.data(), whole.size());
        const THeaderPeek peek = TBmpReader::PeekHeader(stream, TLoadOptions());
        EXPECT_EQ(peek.Width, 3000u);
        EXPECT_EQ(peek.Height, 2000u);
        EXPECT_GE(peek.Bytes(TLoadOptions()), uint64_t(3000) * 3 * 2000);
    }
    struct TCase {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> noB = whole, noM = whole;
    noB[0] = 'X';
    noM[1] = 'X';
    for (const TCase& c : {TCase{"no_B", noB}, TCase{"no_M", noM},
                           TCase{"header_size_20", Patched(whole, 14, 20)},
                           TCase{"header_size_39", Patched(whole, 14, 39)},
                           TCase{"file_header_cut", Truncated(whole, 13)},
                           TCase{"info_header_cut", Truncated(whole, 30)}}) {
        std::vector<uint8_t> file = c.file;
        TMemoryStream stream(file.data(), file.size());
        const THeaderPeek peek = TBmpReader::PeekHeader(stream, TLoadOptions());
        EXPECT_EQ(peek.Width, 0u) << c.name;
        EXPECT_EQ(peek.Height, 0u) << c.name;
        EXPECT_EQ(peek.Bytes(TLoadOptions()), 0u) << c.name;
        const std::string path = testkit::WriteFile(std::string("peek_") + c.name + ".bmp", file);
        TBitmap bitmap;
        EXPECT_THROW(TBmpReader::LoadFromFile(path, bitmap), Exception) << c.name;
    }
}

TEST(BmpReader, EmptyFileIsAnEmptyPicture)
{
    TBitmap bitmap = Load("empty.bmp", {});
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

// Rows the file does not hold are 0; so are the bytes past a header's image size.
TEST(BmpReader, PixelDataCutShortLeavesTheMissingPixelsZero)
{
    TBmp b = Plain(24, 4, 3);  // 12 bytes a row, the first stored row is the bottom one
    const std::vector<uint8_t> full = b.pixels;
    b.pixels.resize(12 + 5);
    TBitmap cut = Load("short.bmp", testkit::bmp::File(b));
    ASSERT_EQ(cut.Height(), 3);
    EXPECT_EQ(std::memcmp(cut.ScanLine(2), full.data(), 12), 0);
    EXPECT_EQ(std::memcmp(cut.ScanLine(1), full.data() + 12, 5), 0);
    for (int x = 2; x < 4; ++x)
        EXPECT_EQ(cut.Pixel(x, 1), 0u) << x;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(cut.Pixel(x, 0), 0u) << x;

    b.pixels = full;
    b.sizeImage = 12;
    TBitmap sized = Load("image-size.bmp", testkit::bmp::File(b));
    EXPECT_EQ(std::memcmp(sized.ScanLine(2), full.data(), 12), 0);
    EXPECT_EQ(sized.Pixel(0, 1), 0u);
}

// A large picture loaded whole (the window's load) has its rows' pages faulted in ahead of the
// read on a thread of the budget, back when the load ends; the rows a short file lacks stay
// untouched, and the command line's rows alone, or a budget without a thread, start none. The
// pixels are the file's in every case.
struct TAheadCase {
    const char* name;
    int rowsHeld;      // of 3000, the rest cut off the file
    unsigned threads;  // the budget's
    bool rowsOnly;     // the command line's cut: the bottom 100 rows of the file alone
};

class BmpPrefault : public testing::TestWithParam<TAheadCase> {};

TEST_P(BmpPrefault, ReadsTheFilesRowsAndEndsItsThread)
{
    const TAheadCase& c = GetParam();
    TBmp b = Plain(24, 2000, 3000);  // 6000 bytes a row: 18 MB
    b.pixels.resize(size_t(c.rowsHeld) * 6000);
    TLoadOptions options;
    options.Limits.Threads = std::make_shared<TThreadBudget>(c.threads);
    if (c.rowsOnly) {
        options.Cut.Rows = TRowSet({{2900, 3000}}, 3000);
        options.Cut.PictureWidth = 2000;
        options.Cut.PictureHeight = 3000;
    }
    const TBitmap bitmap = Load(std::string(c.name) + ".bmp", testkit::bmp::File(b), options);
    EXPECT_EQ(options.Limits.Threads->Free(), c.threads) << "the thread is back";
    EXPECT_EQ(options.Limits.Threads->MostTaken(), TPrefault::Available() && c.threads && !c.rowsOnly ? 1u : 0u);
    ASSERT_EQ(bitmap.Height(), 3000);
    ASSERT_TRUE(bitmap.BottomUp());
    // the file's rows from the bottom; the memory of those it lacks never touched (a few pages
    // of the huge page at the edge at most)
    const uint8_t* bottom = bitmap.ScanLine(2999);
    const int held = c.rowsOnly ? 100 : c.rowsHeld;
    const size_t rowsEnd = size_t(c.rowsHeld) * 6000, end = 3000 * 6000;
    if (rowsEnd + (size_t(4) << 20) < end)
        EXPECT_EQ(testkit::ResidentPages(bottom + rowsEnd + (size_t(4) << 20), end - rowsEnd - (size_t(4) << 20)), 0u);
    EXPECT_EQ(std::memcmp(bottom, b.pixels.data(), size_t(held) * 6000), 0);
    EXPECT_TRUE(std::all_of(bottom + size_t(c.rowsHeld) * 6000, bottom + end, [](uint8_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Ends, BmpPrefault,
                         testing::Values(TAheadCase{"whole", 3000, 2, false}, TAheadCase{"cutShort", 1000, 2, false},
                                         TAheadCase{"noThreadFree", 3000, 0, false},
                                         TAheadCase{"rowsOnly", 3000, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of a hundred bytes may claim 50000 x 50000 pixels (7.5 GB): the memory is taken but not
// touched, only the bytes that are there are read.
TEST(BmpReader, TinyFileClaimingHugeSizeLoadsWhatItHolds)
{
    TBmp b;
    b.width = 50000;
    b.height = 50000;
    for (int i = 1; i <= 46; ++i)
        b.pixels.push_back(uint8_t(i));
    std::vector<uint8_t> file = testkit::bmp::File(b);
    ASSERT_EQ(file.size(), 100u);
    // (as the command line loads it with --max-pixels 0; the window's pixel limit refuses it)
    TLoadOptions unlimited;
    unlimited.Limits.MaxPixels = 0;
    const uint64_t bytes = uint64_t(RowStride(50000, pf24bit)) * 50000;
    if (DefaultMemoryCeiling() < bytes || bytes > uint64_t(PTRDIFF_MAX)) {
        // a machine with less than 15 GB, or a 32-bit process: the size is refused before any
        // memory is taken
        EXPECT_THROW(Load("huge-claim.bmp", file, unlimited), EOSError);
        return;
    }
    TBitmap bitmap = Load("huge-claim.bmp", file, unlimited);
    EXPECT_EQ(bitmap.Width(), 50000);
    EXPECT_EQ(bitmap.Height(), 50000);
    EXPECT_EQ(bitmap.Pixel(0, 49999), RGB(3, 2, 1));
    EXPECT_EQ(bitmap.Pixel(14, 49999), RGB(45, 44, 43));
    EXPECT_EQ(bitmap.Pixel(15, 49999), RGB(0, 0, 46));
    EXPECT_EQ(bitmap.Pixel(16, 49999), 0u);
    EXPECT_EQ(bitmap.Pixel(49999, 0), 0u);
}

// Indices beyond the colour table and runs past the picture's edges show black and write nothing
// outside the bitmap.
TEST(BmpReader, IndicesBeyondTheTableAndRunsOffThePictureAreBlack)
{
    TBmp b = Plain(8, 4, 2);
    b.palette = {0xFF0000, 0x00FF00};
    b.clrUsed = 2;
    b.pixels = {0, 1, 2, 255, 1, 0, 200, 3};
    TBitmap indexed = Load("beyond-table.bmp", testkit::bmp::File(b));
    EXPECT_EQ(indexed.Pixel(0, 1), 0xFF0000u);
    EXPECT_EQ(indexed.Pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(indexed.Pixel(2, 1), 0u);
    EXPECT_EQ(indexed.Pixel(3, 1), 0u);
    EXPECT_EQ(indexed.Pixel(2, 0), 0u);

    // a run of 255 in a 2 x 2 picture, a delta far up, data that ends inside an absolute run
    TBmp rle = RunLength(8, 2, 2, {255, 3, 0, 2, 200, 200, 5, 5, 0, 5, 1});
    rle.palette = {0, 0x0000FF, 0, 0x123456};
    rle.clrUsed = 4;
    TBitmap expanded = Load("rle-off-picture.bmp", testkit::bmp::File(rle));
    EXPECT_EQ(expanded.Pixel(0, 1), 0x123456u);
    EXPECT_EQ(expanded.Pixel(1, 1), 0x123456u);
    EXPECT_EQ(expanded.Pixel(0, 0), 0u);

    TBmp cut = RunLength(4, 3, 2, {0, 5, 0x11});
    cut.palette = {0, 0x0000FF};
    cut.clrUsed = 2;
    TBitmap partial = Load("rle-cut.bmp", testkit::bmp::File(cut));
    EXPECT_EQ(partial.Pixel(0, 1), 0x0000FFu);
    EXPECT_EQ(partial.Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(partial.Pixel(2, 1), 0u);
}

TEST(BmpReader, RunLengthGoesToTheDisplayFormat)
{
    for (int depth : {16, 8}) {
        TBmp rle = RunLength(8, 3, 1, {3, 15, 0, 1});
        rle.palette[15] = clWhite;
        TBitmap bitmap = Load("rle-depth.bmp", testkit::bmp::File(rle), TLoadOptions::ForDisplay(depth));
        EXPECT_EQ(bitmap.PixelFormat(), PixelFormatForDepth(depth));
        EXPECT_EQ(bitmap.Pixel(2, 0), clWhite);
    }
}

TEST(BmpReader, AssigningToABitmapSharesThePixels)
{
    TBitmap bitmap = Load("shared.bmp", testkit::bmp::File(Plain(24, 3, 3)));
    TBitmap source;
    bitmap.AssignTo(source);
    EXPECT_TRUE(source.SharesPixelsWith(bitmap));
    EXPECT_EQ(source.PixelFormat(), pf24bit);
}

}  // namespace

// The bytes of a pipe: read once, in order; Seek only where the stream stands (a pipe's seek
// fails).
class TPipeLikeStream : public TStream {
public:
    explicit TPipeLikeStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t n = std::min(count, bytes_.size() - at_);
        // a read of nothing may come with no buffer at all
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    int64_t Size() const override { return int64_t(bytes_.size()); }
    int64_t Position() const override { return int64_t(at_); }
    void Seek(int64_t position) override
    {
        if (position != int64_t(at_))
            throw EReadError("Stream read error");
    }
    bool Seekable() const override { return false; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// The command line's load of the rows that its pieces touch, from a stream that cannot seek (a
// pipe): the reader reads every row in order instead of seeking to the runs, bottom-up and
// top-down alike, and gets the picture whole.
TEST(BmpReader, RowsAloneFromAStreamThatCannotSeekAreReadInOrder)
{
    for (const bool topDown : {false, true}) {
        TBmp b = Plain(24, 5, 40);
        if (topDown)
            b.height = -40;
        const std::vector<uint8_t> file = testkit::bmp::File(b);
        const TBitmap whole = Load("whole.bmp", file);
        TLoadOptions rows;
        rows.Cut.PictureWidth = 5;
        rows.Cut.PictureHeight = 40;
        rows.Cut.Rows = TRowSet({{0, 3}, {20, 22}, {37, 40}}, 40);
        TPipeLikeStream pipe(file);
        TBitmap bitmap;
        ASSERT_NO_THROW(TBmpReader::LoadFromStream(pipe, bitmap, rows)) << "top-down " << topDown;
        ASSERT_EQ(bitmap.Height(), 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(bitmap.Pixel(x, y), whole.Pixel(x, y)) << x << ", " << y << ", top-down " << topDown;
    }
}

// Icons and metafiles made in code: which icon image is shown and how it is drawn, the metafile
// sizes from their headers, the files refused as not valid, and the refusal at the cut.

#include "BmpFixture.h"
#include "TestFiles.h"

#include "Bitmap.h"
#include "Errors.h"
#include "Icon.h"
#include "Metafile.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace vardolin;
using fixture::Put16;
using fixture::Put32;

namespace {

// An icon's image: a bitmap without file header, its height doubled, the XOR rows and the AND rows,
// both bottom-up. `xor_` and `mask` are given top row first.
struct TIconImage {
    int width = 0, height = 0, bits = 8;
    std::vector<uint32_t> palette;
    std::vector<std::vector<uint32_t>> xor_, mask;
    bool cutMask = false;  // the file ends where the mask would begin

    std::vector<uint8_t> Bytes() const
    {
        fixture::TBmp b;
        b.width = width;
        b.height = 2 * height;
        b.bits = uint16_t(bits);
        b.palette = palette;
        std::vector<uint8_t> dib = fixture::InfoHeader(b);
        auto bottomUp = [](std::vector<std::vector<uint32_t>> rows) {
            return std::vector<std::vector<uint32_t>>(rows.rbegin(), rows.rend());
        };
        std::vector<uint8_t> x = fixture::PackRows(bottomUp(xor_), bits);
        dib.insert(dib.end(), x.begin(), x.end());
        if (!cutMask) {
            std::vector<uint8_t> m = fixture::PackRows(bottomUp(mask), 1);
            dib.insert(dib.end(), m.begin(), m.end());
        }
        return dib;
    }
};

struct TEntry {
    int width, height, bits;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> IconFile(const std::vector<TEntry>& entries, uint16_t type = 1)
{
    std::vector<uint8_t> f;
    Put16(f, 0);
    Put16(f, type);
    Put16(f, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const TEntry& e : entries) {
        f.push_back(uint8_t(e.width));
        f.push_back(uint8_t(e.height));
        f.push_back(0);
        f.push_back(0);
        Put16(f, 1);
        Put16(f, uint32_t(e.bits));
        Put32(f, uint32_t(e.data.size()));
        Put32(f, offset);
        offset += uint32_t(e.data.size());
    }
    for (const TEntry& e : entries)
        f.insert(f.end(), e.data.begin(), e.data.end());
    return f;
}

// a w x h image of one palette index, mask clear
TEntry Solid(int w, int h, int bits, uint32_t index)
{
    TIconImage i;
    i.width = w;
    i.height = h;
    i.bits = bits;
    i.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    i.palette.resize(size_t(1) << bits, 0x808080);
    i.xor_.assign(size_t(h), std::vector<uint32_t>(size_t(w), index));
    i.mask.assign(size_t(h), std::vector<uint32_t>(size_t(w), 0));
    return {w, h, bits, i.Bytes()};
}

std::vector<uint32_t> DrawAll(const TGraphic& g, uint32_t background)
{
    std::vector<uint32_t> out(size_t(g.Width()) * size_t(g.Height()), 0xDEADBEEF);
    g.Draw(0, 0, g.Width(), g.Height(), out.data(), ptrdiff_t(g.Width()) * 4, background);
    return out;
}

TIcon LoadIcon(const std::string& name, const std::vector<uint8_t>& bytes)
{
    TIcon icon;
    icon.LoadFromFile(fixture::WriteFile(name, bytes));
    return icon;
}

TEST(Icon, ShowsTheDeepest32By32ImageElseTheFirst)
{
    const struct {
        const char* name;
        std::vector<TEntry> entries;
        int index, width, height;
        uint32_t colour;
    } rows[] = {
        {"one", {Solid(3, 2, 4, 1)}, 0, 3, 2, 0xFF0000},
        {"no_32", {Solid(16, 16, 4, 1), Solid(48, 48, 8, 2)}, 0, 16, 16, 0xFF0000},
        {"deepest_32",
         {Solid(16, 16, 8, 1), Solid(32, 32, 4, 2), Solid(32, 32, 8, 3), Solid(32, 32, 1, 1)}, 2, 32, 32, 0x0000FF},
        {"first_of_equal_32", {Solid(32, 32, 4, 2), Solid(32, 32, 4, 3)}, 0, 32, 32, 0x00FF00},
    };
    for (const auto& r : rows) {
        TIcon icon = LoadIcon(std::string(r.name) + ".ico", IconFile(r.entries));
        EXPECT_EQ(icon.ImageIndex(), r.index) << r.name;
        EXPECT_EQ(icon.Width(), r.width) << r.name;
        EXPECT_EQ(icon.Height(), r.height) << r.name;
        EXPECT_EQ(DrawAll(icon, 0x123456).back(), r.colour) << r.name;
    }
}

// screen = (background AND mask) XOR image: a set mask bit over black shows the background,
// over a colour it inverts the background by it; a missing mask shows the image everywhere
TEST(Icon, DrawsTheImageThroughItsMask)
{
    TIconImage i;
    i.width = 3;
    i.height = 2;
    i.bits = 4;
    i.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    i.palette.resize(16, 0);
    i.xor_ = {{1, 0, 2}, {3, 0, 0}};
    i.mask = {{0, 1, 1}, {0, 0, 1}};
    TIcon icon = LoadIcon("mask.ico", IconFile({{3, 2, 4, i.Bytes()}}));
    const uint32_t bg = 0x0F0F0F;
    EXPECT_EQ(DrawAll(icon, bg), (std::vector<uint32_t>{0xFF0000, bg, 0x00FF00 ^ bg, 0x0000FF, 0x000000, bg}));

    // only part of a drawn area: (1, 0, 2, 2)
    std::vector<uint32_t> part(4);
    icon.Draw(1, 0, 2, 2, part.data(), 8, bg);
    EXPECT_EQ(part, (std::vector<uint32_t>{bg, 0x00FF00 ^ bg, 0x000000, bg}));

    i.cutMask = true;
    TIcon unmasked = LoadIcon("no-mask.ico", IconFile({{3, 2, 4, i.Bytes()}}));
    EXPECT_EQ(DrawAll(unmasked, bg), (std::vector<uint32_t>{0xFF0000, 0, 0x00FF00, 0x0000FF, 0, 0}));
}

TEST(Icon, Blends32BitImagesByTheirAlpha)
{
    TIconImage i;
    i.width = 3;
    i.height = 1;
    i.bits = 32;
    i.xor_ = {{0xFFFF0000, 0x80FF0000, 0x00FF0000}};  // alpha, red, green, blue
    i.mask = {{1, 1, 1}};                            // not used once there is alpha
    TIcon icon = LoadIcon("alpha.ico", IconFile({{3, 1, 32, i.Bytes()}}));
    // (s * a + d * (255 - a) + 127) / 255 over white
    EXPECT_EQ(DrawAll(icon, clWhite), (std::vector<uint32_t>{0xFF0000, RGB(255, 127, 127), clWhite}));
}

TEST(Icon, PngImageInsideIsDrawnByThePngReader)
{
    const std::string corpora = VARDOLIN_CORPORA;
    if (!std::filesystem::exists(corpora))
        GTEST_SKIP() << "no corpora at " << corpora;
    std::vector<uint8_t> png = fixture::ReadFile(corpora + "/pngsuite/basn2c08.png");
    TIcon icon;
    try {
        icon = LoadIcon("png-inside.ico", IconFile({{32, 32, 32, png}}));
    } catch (const Exception& e) {
        FAIL() << e.Message();
    }
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
}

struct TBadFile {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    friend void PrintTo(const TBadFile& r, std::ostream* os) { *os << r.name; }
};

std::vector<uint8_t> Poke(std::vector<uint8_t> f, size_t at, uint8_t value)
{
    f[at] = value;
    return f;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> f, size_t n)
{
    f.resize(n);
    return f;
}

class IconRefused : public ::testing::TestWithParam<TBadFile> {};

// the file of the row, read by a graphic of class T, fails with `message`
template <class T>
void ExpectRefused(const TBadFile& row, const char* extension, const std::string& message)
{
    T graphic;
    try {
        graphic.LoadFromFile(fixture::WriteFile(std::string(row.name) + extension, row.bytes()));
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

TEST_P(IconRefused, IsNotAValidIcon) { ExpectRefused<TIcon>(GetParam(), ".ico", "Icon image is not valid"); }

const auto kGood = [] { return IconFile({Solid(3, 2, 4, 1)}); };
// the one entry's image starts at 22: its info header's planes at 22 + 12, bits at 22 + 14,
// compression at 22 + 16
INSTANTIATE_TEST_SUITE_P(
    Files, IconRefused,
    ::testing::Values(TBadFile{"empty", [] { return std::vector<uint8_t>{}; }},
                      TBadFile{"cut_directory", [] { return Cut(kGood(), 4); }},
                      TBadFile{"reserved_not_0", [] { return Poke(kGood(), 0, 1); }},
                      TBadFile{"cursor", [] { return IconFile({Solid(3, 2, 4, 1)}, 2); }},
                      TBadFile{"no_entries", [] { return IconFile({}); }},
                      TBadFile{"entries_past_the_end", [] { return Poke(kGood(), 4, 9); }},
                      TBadFile{"image_past_the_end", [] { return Cut(kGood(), 40); }},
                      TBadFile{"image_offset_past_the_end", [] { return Poke(kGood(), 21, 0x70); }},
                      TBadFile{"image_planes_2", [] { return Poke(kGood(), 22 + 12, 2); }},
                      TBadFile{"image_bits_3", [] { return Poke(kGood(), 22 + 14, 3); }},
                      TBadFile{"image_run_length", [] { return Poke(kGood(), 22 + 16, 2); }},
                      TBadFile{"image_header_size_16", [] { return Poke(kGood(), 22, 16); }},
                      TBadFile{"bmp_file", [] {
                                   fixture::TBmp b;
                                   b.width = b.height = 1;
                                   b.pixels = {0, 0, 0, 0};
                                   return fixture::File(b);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- metafiles ---

std::vector<uint8_t> MetaHeader(uint16_t type = 1, uint16_t version = 0x0300)
{
    std::vector<uint8_t> h;
    Put16(h, type);
    Put16(h, 9);
    Put16(h, version);
    Put32(h, 12);  // words in the file
    Put16(h, 0);
    Put32(h, 5);
    Put16(h, 0);
    return h;
}

std::vector<uint8_t> Record(uint16_t function, std::vector<int16_t> params)
{
    std::vector<uint8_t> r;
    Put32(r, uint32_t(3 + params.size()));
    Put16(r, function);
    for (int16_t p : params)
        Put16(r, uint16_t(p));
    return r;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch, int checksumError = 0)
{
    std::vector<uint8_t> h;
    Put32(h, 0x9AC6CDD7);
    Put16(h, 0);
    for (int16_t v : {left, top, right, bottom})
        Put16(h, uint16_t(v));
    Put16(h, inch);
    Put32(h, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(h[i] | (h[i + 1] << 8));
    Put16(h, uint16_t(sum ^ checksumError));
    return h;
}

std::vector<uint8_t> EmfHeader(int32_t fl, int32_t ft, int32_t fr, int32_t fb, uint32_t signature = 0x464D4520, uint32_t size = 88)
{
    std::vector<uint8_t> h;
    Put32(h, 1);
    Put32(h, size);
    for (int32_t v : {0, 0, 100, 100, fl, ft, fr, fb})
        Put32(h, uint32_t(v));
    Put32(h, signature);
    Put32(h, 0x10000);
    Put32(h, 88 + 20);  // bytes in the file
    Put32(h, 2);
    h.resize(88, 0);
    return h;
}

const std::vector<uint8_t> kEof = Record(0, {});
const std::vector<uint8_t> kEmfEof = [] {
    std::vector<uint8_t> r;
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
        Put32(r, v);
    return r;
}();

TEST(Metafile, SizeComesFromTheHeaderAt96Dpi)
{
    const struct {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        int width, height;
        bool enhanced;
    } rows[] = {
        {"placeable_twips", "a.wmf", Join({Placeable(0, 0, 2880, 720, 1440), MetaHeader(), kEof}), 192, 48, false},
        {"placeable_offset_box", "b.wmf", Join({Placeable(-100, 50, 900, 1050, 1000), MetaHeader(2, 0x100), kEof}), 96, 96, false},
        {"placeable_box_reversed", "c.wmf", Join({Placeable(720, 0, 0, 1440, 1440), MetaHeader(), kEof}), 48, 96, false},
        {"plain_with_window_extent", "d.wmf",
         Join({MetaHeader(), Record(0x0103, {8}), Record(0x020C, {300, 400}), kEof}), 400, 300, false},
        {"plain_without_extent", "e.wmf", Join({MetaHeader(), kEof}), 0, 0, false},
        {"enhanced", "f.emf", Join({EmfHeader(0, 0, 5080, 2540), kEmfEof}), 192, 96, true},
        {"enhanced_under_wmf_name", "g.wmf", Join({EmfHeader(-2540, -2540, 2540, 0), kEmfEof}), 192, 96, true},
    };
    for (const auto& r : rows) {
        TPicture picture;
        try {
            picture.LoadFromFile(fixture::WriteFile(r.file, r.bytes));
        } catch (const Exception& e) {
            ADD_FAILURE() << r.name << ": " << e.Message();
            continue;
        }
        auto* meta = dynamic_cast<TMetafile*>(picture.Graphic());
        ASSERT_NE(meta, nullptr) << r.name;
        EXPECT_EQ(meta->Width(), r.width) << r.name;
        EXPECT_EQ(meta->Height(), r.height) << r.name;
        EXPECT_EQ(meta->Enhanced(), r.enhanced) << r.name;
    }
}

TEST(Metafile, DrawsABlankPictureOnTheBackground)
{
    TMetafile meta;
    meta.LoadFromMemory(Join({Placeable(0, 0, 30, 15, 96), MetaHeader(), kEof}).data(), 22 + 18 + 6);
    ASSERT_EQ(meta.Width(), 30);
    EXPECT_EQ(DrawAll(meta, 0x00C0C0C0), std::vector<uint32_t>(30 * 15, 0x00C0C0C0));
}

class MetafileRefused : public ::testing::TestWithParam<TBadFile> {};

TEST_P(MetafileRefused, IsNotAValidMetafile) { ExpectRefused<TMetafile>(GetParam(), ".wmf", "Metafile is not valid"); }

INSTANTIATE_TEST_SUITE_P(
    Files, MetafileRefused,
    ::testing::Values(
        TBadFile{"empty", [] { return std::vector<uint8_t>{}; }},
        TBadFile{"text", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}; }},
        TBadFile{"placeable_bad_checksum", [] { return Join({Placeable(0, 0, 10, 10, 96, 1), MetaHeader(), kEof}); }},
        TBadFile{"placeable_zero_inch", [] { return Join({Placeable(0, 0, 10, 10, 0), MetaHeader(), kEof}); }},
        TBadFile{"placeable_cut", [] { return Cut(Placeable(0, 0, 10, 10, 96), 12); }},
        TBadFile{"placeable_without_meta_header", [] { return Placeable(0, 0, 10, 10, 96); }},
        TBadFile{"placeable_bad_meta_type", [] { return Join({Placeable(0, 0, 10, 10, 96), MetaHeader(3), kEof}); }},
        TBadFile{"plain_bad_version", [] { return Join({MetaHeader(1, 0x200), kEof}); }},
        TBadFile{"enhanced_bad_signature", [] { return Join({EmfHeader(0, 0, 10, 10, 0x464D4521), kEmfEof}); }},
        TBadFile{"enhanced_size_past_the_end", [] { return EmfHeader(0, 0, 10, 10, 0x464D4520, 4096); }},
        TBadFile{"enhanced_cut", [] { return Cut(EmfHeader(0, 0, 10, 10), 60); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Both are shown but cannot be cut: the cut's assignment refuses them.
TEST(IconAndMetafile, RefuseToBecomeABitmap)
{
    TIcon icon = LoadIcon("cut.ico", IconFile({Solid(3, 2, 4, 1)}));
    TMetafile meta;
    meta.LoadFromMemory(Join({MetaHeader(), kEof}).data(), 24);
    const std::pair<const TGraphic*, std::string> rows[] = {
        {&icon, "Cannot assign a TIcon to a TBitmap"}, {&meta, "Cannot assign a TMetafile to a TBitmap"}};
    for (const auto& [graphic, message] : rows) {
        TBitmap dest;
        try {
            graphic->AssignTo(dest);
            ADD_FAILURE() << message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

}  // namespace

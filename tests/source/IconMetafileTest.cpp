// Icons and metafiles made in code: which icon image is shown and how it is drawn, the metafile
// sizes from their headers, the files refused as not valid, and the refusal at the cut.

#include "Bmp.h"
#include "Corpora.h"
#include "Files.h"
#include "IconMetafile.h"
#include "Png.h"

#include "Bitmap.h"
#include "system/Errors.h"
#include "Icon.h"
#include "Metafile.h"
#include "PngImage.h"
#include "Picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <functional>

using namespace vardolin;

namespace {

using TIconImage = testkit::ico::TImage;
using TEntry = testkit::ico::TEntry;
using testkit::Cat;
namespace ico = testkit::ico;

// a w x h image of one palette index, mask clear
TEntry Solid(int w, int h, int bits, uint32_t index)
{
    // Pixels of index 1, 2 and 3 come out red, green and blue, so the colour that is drawn tells
    // which entry of a file was picked.
    TIconImage i;
    i.width = w;
    i.height = h;
    i.bits = bits;
    i.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // For 4 and 8 bits this pads the table with grey to 16 or 256 entries; for 1 bit it cuts it to
    // the first two, so there index must be 0 or 1.
    i.palette.resize(size_t(1) << bits, 0x808080);
    i.xor_.assign(size_t(h), std::vector<uint32_t>(size_t(w), index));
    i.mask.assign(size_t(h), std::vector<uint32_t>(size_t(w), 0));
    return {w, h, bits, i.Bytes()};
}

// Draws the whole graphic at its own size and returns its pixels row by row from the top, so that
// a test can compare them in one go.
std::vector<uint32_t> DrawAll(const TGraphic& g, uint32_t background)
{
    // The filler has a non-zero top byte, which none of the expected colours has, so a pixel that
    // Draw leaves untouched cannot pass for a drawn one.
    std::vector<uint32_t> out(size_t(g.Width()) * size_t(g.Height()), 0xDEADBEEF);
    // The stride is in bytes, 4 per pixel: a graphic 3 wide is drawn with a stride of 12.
    g.Draw(0, 0, g.Width(), g.Height(), out.data(), ptrdiff_t(g.Width()) * 4, background);
    return out;
}

// Goes through a real file, as LoadFromFile takes a path. An exception from the load passes to the
// caller, and the test of a damaged PNG entry relies on that.
TIcon LoadIcon(const std::string& name, const std::vector<uint8_t>& bytes)
{
    TIcon icon;
    icon.LoadFromFile(testkit::WriteFile(name, bytes));
    return icon;
}

TEST(Icon, ShowsTheDeepest32By32ImageElseTheFirst)
{
    // The index counts directory entries from 0. In "deepest_32" entry 0 is as deep as entry 2 but
    // 16 x 16, so its depth does not count; in "no_32" the larger and deeper 48 x 48 image still
    // loses to the first; among equals the earlier entry stays.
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
        TIcon icon = LoadIcon(std::string(r.name) + ".ico", ico::File(r.entries));
        EXPECT_EQ(icon.ImageIndex(), r.index) << r.name;
        EXPECT_EQ(icon.Width(), r.width) << r.name;
        EXPECT_EQ(icon.Height(), r.height) << r.name;
        // One pixel is enough, since each image has a single colour and a clear mask that lets no
        // background through.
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
    // Each number is a palette index, top row first. Together with the mask below, the six pixels
    // cover black and coloured pixels, each with the mask bit clear and set.
    i.xor_ = {{1, 0, 2}, {3, 0, 0}};
    i.mask = {{0, 1, 1}, {0, 0, 1}};
    TIcon icon = LoadIcon("mask.ico", ico::File({{3, 2, 4, i.Bytes()}}));
    // A grey that is neither black nor white keeps the cases apart: green over a set mask bit
    // gives 0x00FF00 ^ 0x0F0F0F = 0x0FF00F, which is neither the image's colour nor the
    // background.
    const uint32_t bg = 0x0F0F0F;
    EXPECT_EQ(DrawAll(icon, bg), (std::vector<uint32_t>{0xFF0000, bg, 0x00FF00 ^ bg, 0x0000FF, 0x000000, bg}));

    // only part of a drawn area: (1, 0, 2, 2)
    std::vector<uint32_t> part(4);
    // Takes columns 1 and 2 of both rows. The stride is that of the target, 2 pixels * 4 bytes =
    // 8, not that of the icon.
    icon.Draw(1, 0, 2, 2, part.data(), 8, bg);
    EXPECT_EQ(part, (std::vector<uint32_t>{bg, 0x00FF00 ^ bg, 0x000000, bg}));

    // Must be set before Bytes() is called again, as the image is encoded there. The two pixels
    // that showed the background above are now black, and the inverted one is plain green.
    i.cutMask = true;
    TIcon unmasked = LoadIcon("no-mask.ico", ico::File({{3, 2, 4, i.Bytes()}}));
    EXPECT_EQ(DrawAll(unmasked, bg), (std::vector<uint32_t>{0xFF0000, 0, 0x00FF00, 0x0000FF, 0, 0}));
}

TEST(Icon, Blends32BitImagesByTheirAlpha)
{
    TIconImage i;
    i.width = 3;
    i.height = 1;
    i.bits = 32;
    // The middle pixel has alpha 128: red is (255 * 128 + 255 * 127 + 127) / 255 = 255, green and
    // blue are (0 + 255 * 127 + 127) / 255 = 127 by integer division.
    i.xor_ = {{0xFFFF0000, 0x80FF0000, 0x00FF0000}};  // alpha, red, green, blue
    // All bits are set so that a use of the mask would show: the opaque red pixel would be
    // inverted against the white background to 0x00FFFF.
    i.mask = {{1, 1, 1}};                            // not used once there is alpha
    TIcon icon = LoadIcon("alpha.ico", ico::File({{3, 1, 32, i.Bytes()}}));
    // (s * a + d * (255 - a) + 127) / 255 over white
    EXPECT_EQ(DrawAll(icon, clWhite), (std::vector<uint32_t>{0xFF0000, RGB(255, 127, 127), clWhite}));
}

TEST(Icon, PngImageInsideIsDrawnByThePngReader)
{
    const std::string corpora = testkit::Corpus();
    VARDOLIN_REQUIRE_CORPUS(corpora);
    std::vector<uint8_t> png = testkit::ReadFile(corpora + "/pngsuite/basn2c08.png");
    TIcon icon;
    try {
        icon = LoadIcon("png-inside.ico", ico::File({{32, 32, 32, png}}));
    } catch (const Exception& e) {
        FAIL() << e.Message();
    }
    // Here the size is enough; the next test compares the pixels of a PNG entry with those of the
    // PNG reader.
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
}

// A PNG image is read where it lies in the icon's bytes: no temporary file, so a temporary folder
// that cannot be written (or does not exist) changes nothing, and a damaged PNG entry is a bad icon.
TEST(Icon, PngImageIsReadInMemory)
{
    const std::vector<uint8_t> png = testkit::png::Encode(testkit::png::RandomSamples(32, 32, 2, 8, 7));
    const std::vector<uint8_t> file = ico::File({{32, 32, 32, png}});
    // Written before TMPDIR is changed, so that just the load runs with the unusable folder.
    const std::string path = testkit::WriteFile("png-in-memory.ico", file);
    const char* old = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer is just tested for null, to tell an unset variable from an empty one.
    const std::string kept = old ? old : "";
    ::setenv("TMPDIR", "/nonexistent/vardolin-no-tmp", 1);
    TIcon icon;
    std::string message;
    try {
        icon.LoadFromFile(path);
    } catch (const Exception& e) {
        // The message is kept rather than reported here, so that the environment is restored
        // first.
        message = e.Message();
    }
    // Has to come before the ASSERT below, which leaves the test when it fails and would hand the
    // changed TMPDIR on to later tests.
    old ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_EQ(message, "");
    // The same PNG without the icon around it gives the expected pixels.
    TPNGObject alone;
    alone.LoadFromMemory(png.data(), png.size());
    EXPECT_EQ(DrawAll(icon, clWhite), DrawAll(alone, clWhite));

    std::vector<uint8_t> damaged = png;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33 and byte
    // 40 is the last of its type field, which the CRC covers along with the data.
    damaged[40] ^= 0xFF;  // inside IDAT: its CRC fails
    EXPECT_THROW(LoadIcon("png-damaged.ico", ico::File({{32, 32, 32, damaged}})), EInvalidGraphic);
}

// A file that must be refused. Its bytes come from a function, so they are built when the test
// runs and not when the table is set up. The name becomes part of the test's name, so it must be
// unique within its table and hold just letters, digits and underscores; PrintTo makes a failure
// show it.
struct TBadFile {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    friend void PrintTo(const TBadFile& r, std::ostream* os) { *os << r.name; }
};

// Works on its own copy, so the source stays as it was; the position must lie within the file.
std::vector<uint8_t> Poke(std::vector<uint8_t> f, size_t at, uint8_t value)
{
    f[at] = value;
    return f;
}

// Keeps the first n bytes; n must not exceed the length, or resize would append zeros instead of
// cutting.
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
    // Just EInvalidGraphic is caught: any other exception leaves the function and is reported by
    // the test framework as a failure, so both the type and the text of the refusal are checked.
    T graphic;
    try {
        graphic.LoadFromFile(testkit::WriteFile(std::string(row.name) + extension, row.bytes()));
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

TEST_P(IconRefused, IsNotAValidIcon) { ExpectRefused<TIcon>(GetParam(), ".ico", "Icon image is not valid"); }

// A valid icon that the rows damage in one place each. The directory takes 6 bytes and its entry
// 16, hence 22. A count of 9 at byte 4 asks for 6 + 9 * 16 = 150 bytes of directory; byte 21 is
// the top byte of the image's offset, so 0x70 there makes it 0x70000016; a cut at 40 leaves 18
// bytes of the image's header.
const auto kGood = [] { return ico::File({Solid(3, 2, 4, 1)}); };
// the one entry's image starts at 22: its info header's planes at 22 + 12, bits at 22 + 14,
// compression at 22 + 16
INSTANTIATE_TEST_SUITE_P(
    Files, IconRefused,
    ::testing::Values(TBadFile{"empty", [] { return std::vector<uint8_t>{}; }},
                      TBadFile{"cut_directory", [] { return Cut(kGood(), 4); }},
                      TBadFile{"reserved_not_0", [] { return Poke(kGood(), 0, 1); }},
                      TBadFile{"cursor", [] { return ico::File({Solid(3, 2, 4, 1)}, 2); }},
                      TBadFile{"no_entries", [] { return ico::File({}); }},
                      TBadFile{"entries_past_the_end", [] { return Poke(kGood(), 4, 9); }},
                      TBadFile{"image_past_the_end", [] { return Cut(kGood(), 40); }},
                      TBadFile{"image_offset_past_the_end", [] { return Poke(kGood(), 21, 0x70); }},
                      TBadFile{"image_planes_2", [] { return Poke(kGood(), 22 + 12, 2); }},
                      TBadFile{"image_bits_3", [] { return Poke(kGood(), 22 + 14, 3); }},
                      TBadFile{"image_run_length", [] { return Poke(kGood(), 22 + 16, 2); }},
                      TBadFile{"image_header_size_16", [] { return Poke(kGood(), 22, 16); }},
                      TBadFile{"bmp_file", [] {
                                   // A well-formed bitmap under the icon's extension: the content
                                   // has to decide, not the name.
                                   testkit::bmp::TBmp b;
                                   b.width = b.height = 1;
                                   b.pixels = {0, 0, 0, 0};
                                   return testkit::bmp::File(b);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- metafiles ---

using testkit::wmf::Placeable;
using testkit::wmf::Record;

// the METAHEADER of a file of 12 words
std::vector<uint8_t> MetaHeader(uint16_t type = 1, uint16_t version = 0x0300) { return testkit::wmf::Header(type, version, 12); }

// The frame is left, top, right, bottom in hundredths of a millimetre. The defaults give a header
// that loads; the refused rows override the signature or the size.
std::vector<uint8_t> EmfHeader(int32_t fl, int32_t ft, int32_t fr, int32_t fb, uint32_t signature = 0x464D4520, uint32_t size = 88)
{
    testkit::emf::THeader h;
    h.frame[0] = fl;
    h.frame[1] = ft;
    h.frame[2] = fr;
    h.frame[3] = fb;
    h.signature = signature;
    h.size = size;
    return testkit::emf::Header(h);
}

// The record that ends a metafile: function 0 without parameters, 3 words or 6 bytes.
const std::vector<uint8_t> kEof = Record(0, {});
const std::vector<uint8_t> kEmfEof = testkit::emf::Eof();

TEST(Metafile, SizeComesFromTheHeaderAt96Dpi)
{
    // A placeable size is the box's extent / units per inch * 96: 2880 / 1440 * 96 = 192. A
    // reversed box counts by its absolute extent. A plain file takes its window extent as pixels,
    // and that record stores the height before the width. An enhanced frame of 5080 is 50.8 mm, 2
    // inches, so 192.
    const struct {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        int width, height;
        bool enhanced;
    } rows[] = {
        {"placeable_twips", "a.wmf", Cat({Placeable(0, 0, 2880, 720, 1440), MetaHeader(), kEof}), 192, 48, false},
        {"placeable_offset_box", "b.wmf", Cat({Placeable(-100, 50, 900, 1050, 1000), MetaHeader(2, 0x100), kEof}), 96, 96, false},
        {"placeable_box_reversed", "c.wmf", Cat({Placeable(720, 0, 0, 1440, 1440), MetaHeader(), kEof}), 48, 96, false},
        {"plain_with_window_extent", "d.wmf",
         Cat({MetaHeader(), Record(0x0103, {8}), Record(0x020C, {300, 400}), kEof}), 400, 300, false},
        {"plain_without_extent", "e.wmf", Cat({MetaHeader(), kEof}), 0, 0, false},
        {"enhanced", "f.emf", Cat({EmfHeader(0, 0, 5080, 2540), kEmfEof}), 192, 96, true},
        {"enhanced_under_wmf_name", "g.wmf", Cat({EmfHeader(-2540, -2540, 2540, 0), kEmfEof}), 192, 96, true},
    };
    for (const auto& r : rows) {
        TPicture picture;
        try {
            picture.LoadFromFile(testkit::WriteFile(r.file, r.bytes));
        } catch (const Exception& e) {
            ADD_FAILURE() << r.name << ": " << e.Message();
            // Goes on with the next row, so one file that fails to load does not hide the results
            // of the others.
            continue;
        }
        // The picture chooses the graphic's class itself, so the cast checks that choice before
        // the size is read.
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
    // The length is 22 bytes of placeable header, 18 of METAHEADER and 6 of end record. The vector
    // is a temporary that lives until the call returns.
    meta.LoadFromMemory(Cat({Placeable(0, 0, 30, 15, 96), MetaHeader(), kEof}).data(), 22 + 18 + 6);
    ASSERT_EQ(meta.Width(), 30);
    // The file has no drawing records, so all 450 pixels must be the background.
    EXPECT_EQ(DrawAll(meta, 0x00C0C0C0), std::vector<uint32_t>(30 * 15, 0x00C0C0C0));
}

class MetafileRefused : public ::testing::TestWithParam<TBadFile> {};

// The enhanced rows are written under .wmf as well, and the message is the same for each kind of
// metafile.
TEST_P(MetafileRefused, IsNotAValidMetafile) { ExpectRefused<TMetafile>(GetParam(), ".wmf", "Metafile is not valid"); }

// Each row breaks one rule: a wrong checksum, 0 units per inch, which the size is divided by, a
// type or version other than those loaded above, or a header that claims or needs more bytes than
// there are.
INSTANTIATE_TEST_SUITE_P(
    Files, MetafileRefused,
    ::testing::Values(
        TBadFile{"empty", [] { return std::vector<uint8_t>{}; }},
        TBadFile{"text", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}; }},
        TBadFile{"placeable_bad_checksum", [] { return Cat({Placeable(0, 0, 10, 10, 96, 1), MetaHeader(), kEof}); }},
        TBadFile{"placeable_zero_inch", [] { return Cat({Placeable(0, 0, 10, 10, 0), MetaHeader(), kEof}); }},
        TBadFile{"placeable_cut", [] { return Cut(Placeable(0, 0, 10, 10, 96), 12); }},
        TBadFile{"placeable_without_meta_header", [] { return Placeable(0, 0, 10, 10, 96); }},
        TBadFile{"placeable_bad_meta_type", [] { return Cat({Placeable(0, 0, 10, 10, 96), MetaHeader(3), kEof}); }},
        TBadFile{"plain_bad_version", [] { return Cat({MetaHeader(1, 0x200), kEof}); }},
        TBadFile{"enhanced_bad_signature", [] { return Cat({EmfHeader(0, 0, 10, 10, 0x464D4521), kEmfEof}); }},
        TBadFile{"enhanced_size_past_the_end", [] { return EmfHeader(0, 0, 10, 10, 0x464D4520, 4096); }},
        TBadFile{"enhanced_cut", [] { return Cut(EmfHeader(0, 0, 10, 10), 60); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Both are shown but cannot be cut: the cut's assignment refuses them.
TEST(IconAndMetafile, RefuseToBecomeABitmap)
{
    TIcon icon = LoadIcon("cut.ico", ico::File({Solid(3, 2, 4, 1)}));
    TMetafile meta;
    meta.LoadFromMemory(Cat({MetaHeader(), kEof}).data(), 24);
    const std::pair<const TGraphic*, std::string> rows[] = {
        {&icon, "Cannot assign a TIcon to a TBitmap"}, {&meta, "Cannot assign a TMetafile to a TBitmap"}};
    for (const auto& [graphic, message] : rows) {
        // A fresh bitmap for each row, so neither refusal can depend on the other.
        TBitmap dest;
        try {
            graphic->AssignTo(dest);
            // Reached when the assignment returns without throwing; the message then names the
            // graphic that was accepted.
            ADD_FAILURE() << message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

}  // namespace

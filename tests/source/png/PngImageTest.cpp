// TPNGObject against generated files: every failure with its message, pixels against libpng and
// our conversion rules, the worked figures of the conversion, and hostile files.
#include "PngErrors.h"
#include "SystemText.h"
#include "Files.h"
#include "Png.h"
#include "PngReference.h"
#include "Process.h"
#include "PngImage.h"
#include "PngInflater.h"

#include "Bitmap.h"
#include "system/Errors.h"
#include "system/Stream.h"
#include "system/ThreadBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <typeindex>
#include <zlib.h>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <system_error>
#include <thread>

using namespace vardolin;
using namespace pngtest;
using namespace testkit;
using namespace testkit::png;

namespace {

// Goes through a real file in the test folder, so a later Load() with the same name overwrites it.
// Errors of the load pass through to the caller, which is what the EXPECT_THROW(Load(...)) tests
// build on. The default depth of 32 keeps each pixel's own colour; a test of the fixed tables
// passes 8.
TPNGObject Load(const std::string& name, const Bytes& bytes, int displayDepth = 32)
{
    TPNGObject png;
    png.LoadFromFile(WriteFile(name, bytes), TLoadOptions::ForDisplay(displayDepth));
    return png;
}

// Asks the PNG for a bitmap of its own by AssignTo(). With nothing but a const reference to the
// PNG, a test can cut twice and compare the results.
TBitmap Cut(const TPNGObject& png)
{
    TBitmap bitmap;
    png.AssignTo(bitmap);
    return bitmap;
}

// Flattens the bitmap row by row, so pixel (x, y) lands at y * width + x, the order that
// TExpected::colours and TSamples use. The vectors can then be compared index by index. An empty
// bitmap gives an empty vector.
std::vector<uint32_t> Pixels(const TBitmap& b)
{
    // The sides are widened before they are multiplied, so that the product is not formed in int.
    std::vector<uint32_t> out(size_t(b.Width()) * size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
        b.ReadRow(y, 0, b.Width(), out.data() + size_t(y) * size_t(b.Width()));
    return out;
}

// our source bitmap against libpng's samples and the conversion rules, at a display of that depth
void ExpectLikeLibpng(const std::string& path, int displayDepth = 32)
{
    SCOPED_TRACE(path + " at a display of " + std::to_string(displayDepth) + " bits");
    TLibpngImage reference = ReadWithLibpng(path);
    // An ASSERT leaves only this function, not the test that called it. Where libpng refuses the
    // file there is nothing to compare with, and a caller that checks several display depths goes
    // on to the next.
    ASSERT_EQ(reference.error, "");
    TExpected expected = ExpectedBitmap(reference, displayDepth);
    TPNGObject png;
    png.LoadFromFile(path, TLoadOptions::ForDisplay(displayDepth));
    ASSERT_EQ(png.Width(), int(reference.width));
    ASSERT_EQ(png.Height(), int(reference.height));
    TBitmap bitmap = Cut(png);
    // The pixel format is compared as its number of bits, so the enumerators have to keep the
    // values 1, 4, 8 and 24 that the rules state in expected.bits.
    EXPECT_EQ(int(bitmap.PixelFormat()), expected.bits);
    EXPECT_EQ(bitmap.Transparent(), expected.keyMode);
    if (expected.keyMode)
        EXPECT_EQ(bitmap.TransparentColor(), expected.key);
    std::vector<uint32_t> got = Pixels(bitmap);
    // Must stop here on a difference: the loop below indexes the expected colours by the length of
    // ours.
    ASSERT_EQ(got.size(), expected.colours.size());
    // One summary instead of a failure for each pixel: wrong counts the mismatches, and the
    // post-increment lets only the first of them set the index. With mismatches at 5, 9 and 12 the
    // message says 3 wrong, first at pixel 5.
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected.colours[i] && wrong++ == 0)
            first = i;
    // The streamed part is evaluated only when the check fails, so got[first] is not touched for a
    // picture that matches, not even for one without pixels.
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first << ": " << std::hex << got[first] << " instead of "
                         << expected.colours[first];
}

// ---- every failure, in the order in which the reader meets them ----

struct TFailure {
    // Becomes both the file name and part of the test's name, so it has to be unique in the table
    // and made of letters, digits and underscores.
    const char* name;
    // A function rather than the bytes, so that the file is built when its test runs and not when
    // the table is set up.
    std::function<Bytes()> file;
    // Compared with the type of the object thrown, not with what a catch clause would accept: a
    // base class or a derived class in its place fails the test.
    std::type_index kind;
    std::string message;
};

const std::string kZlibPrefix =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";

// Image data for an 8-bit grey of w x h, unfiltered. At 4 x 3 it inflates to 3 rows of 1 filter
// byte and 4 samples, 15 bytes. The table's streams of 10 and 16 zero bytes are measured against
// that: one row short, and one byte too many. Rows with a bad header carry the 4 x 3 data too,
// since the header must be refused before the data matters.
Bytes GreyIdat(uint32_t w, uint32_t h) { return IdatChunks(Compress(Filtered(RandomSamples(w, int(h), 0, 8, 1), 0, 0)), 1 << 16); }
Bytes End() { return Chunk("IEND", {}); }
// The entries are distinguishable colours cut to a byte each. Entry 256 wraps round to (0, 255,
// 0), the same as entry 0, which does no harm: the row with 257 entries is about the chunk's
// length, 771 bytes, a multiple of 3 that is still too long.
Bytes Plte(size_t entries)
{
    Bytes d;
    for (size_t i = 0; i < entries; ++i)
        d.insert(d.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    return Chunk("PLTE", d);
}

// The sound file that some rows damage by offset. The signature takes bytes 0 to 7, the length and
// type of IHDR bytes 8 to 15, its data starts at 16. So byte 8 + 8 + 3 is the low byte of the
// width: flipping its bit makes 4 into 5, a legal width, and only the CRC can object.
Bytes GoodGrey() { return Cat({Signature(), Ihdr(4, 3, 8, 0), GreyIdat(4, 3), End()}); }

// Mostly one damage a row. The rows with two pin down which check comes first: a first chunk other
// than IHDR is reported before its CRC, while a bad CRC is reported before bad contents of a
// palette or of image data.
std::vector<TFailure> Failures()
{
    const std::string crc = EPngInvalidCRC().Message();
    // A file that ends between two chunks raises EPngUnexpectedEnd (signature_only,
    // ends_after_ihdr, ends_after_idat). One that ends inside a chunk, be it in the header, the
    // data or a length that points past the end, raises EPngInvalidCRC. Keep the two apart when
    // changing how chunks are read.
    return {
        {"empty_file", [] { return Bytes{}; }, typeid(EPNGInvalidFileHeader), EPNGInvalidFileHeader().Message()},
        {"shorter_than_signature", [] { return Bytes{0x89, 'P', 'N'}; }, typeid(EPNGInvalidFileHeader),
         EPNGInvalidFileHeader().Message()},
        {"jpeg_data", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1}; },
         typeid(EPNGInvalidFileHeader), EPNGInvalidFileHeader().Message()},
        {"signature_line_ending_changed",
         [] { Bytes b = GoodGrey(); b[4] = 0x0A; return b; }, typeid(EPNGInvalidFileHeader),
         EPNGInvalidFileHeader().Message()},
        {"signature_only", [] { return Signature(); }, typeid(EPngUnexpectedEnd), EPngUnexpectedEnd().Message()},
        {"first_chunk_gama",
         [] { return Cat({Signature(), Chunk("gAMA", Be32(45455)), Ihdr(4, 3, 8, 0), GreyIdat(4, 3), End()}); },
         typeid(EPNGIHDRNotFirst), EPNGIHDRNotFirst().Message()},
        {"first_chunk_not_ihdr_and_damaged",
         [] { return Cat({Signature(), Chunk("IDAT", {1, 2, 3}, true)}); }, typeid(EPNGIHDRNotFirst),
         EPNGIHDRNotFirst().Message()},
        {"ihdr_crc", [] { Bytes b = GoodGrey(); b[8 + 8 + 3] ^= 1; return b; }, typeid(EPngInvalidCRC), crc},
        {"ancillary_crc",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("tEXt", {'a', 0, 'b'}, true), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidCRC), crc},
        {"idat_crc_with_bad_data_too",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("IDAT", {0xFF, 0xFF, 0xFF}, true), End()}); },
         typeid(EPngInvalidCRC), crc},
        {"iend_crc", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), GreyIdat(4, 3), Chunk("IEND", {}, true)}); },
         typeid(EPngInvalidCRC), crc},
        {"file_ends_inside_idat",
         [] { Bytes b = Cat({Signature(), Ihdr(4, 3, 8, 0), GreyIdat(4, 3)}); b.resize(b.size() - 6); return b; },
         typeid(EPngInvalidCRC), crc},
        {"file_ends_inside_a_chunk_header",
         [] { Bytes b = Cat({Signature(), Ihdr(4, 3, 8, 0), GreyIdat(4, 3)}); b.insert(b.end(), {0, 0, 0}); return b; },
         typeid(EPngInvalidCRC), crc},
        {"chunk_length_beyond_the_file",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Be32(0x7FFFFFFF), Bytes{'t', 'E', 'X', 't', 1, 2}}); },
         typeid(EPngInvalidCRC), crc},
        {"ihdr_12_bytes",
         [] {
             Bytes full = Ihdr(4, 3, 8, 0);
             // A chunk starts with 4 bytes of length and 4 of type, so 8 to 20 takes the first 12
             // of the 13 data bytes and drops the interlace byte.
             Bytes d(full.begin() + 8, full.begin() + 20);
             // Chunk() writes a fitting length and CRC for the 12 bytes, so that nothing but the
             // size of the header is wrong.
             return Cat({Signature(), Chunk("IHDR", d), GreyIdat(4, 3), End()});
         },
         typeid(EPngInvalidIHDR), EPngInvalidIHDR().Message()},
        {"width_0", [] { return Cat({Signature(), Ihdr(0, 3, 8, 0), GreyIdat(4, 3), End()}); }, typeid(EPngInvalidIHDR),
         EPngInvalidIHDR().Message()},
        {"height_0", [] { return Cat({Signature(), Ihdr(4, 0, 8, 0), GreyIdat(4, 3), End()}); }, typeid(EPngInvalidIHDR),
         EPngInvalidIHDR().Message()},
        {"rgb_depth_4", [] { return Cat({Signature(), Ihdr(4, 3, 4, 2), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidIHDR), EPngInvalidIHDR().Message()},
        {"palette_depth_16", [] { return Cat({Signature(), Ihdr(4, 3, 16, 3), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidIHDR), EPngInvalidIHDR().Message()},
        {"grey_depth_3", [] { return Cat({Signature(), Ihdr(4, 3, 3, 0), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidIHDR), EPngInvalidIHDR().Message()},
        {"colour_type_5", [] { return Cat({Signature(), Ihdr(4, 3, 8, 5), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidIHDR), EPngInvalidIHDR().Message()},
        {"width_65536", [] { return Cat({Signature(), Ihdr(65536, 3, 8, 0), GreyIdat(4, 3), End()}); },
         typeid(EPNGSizeExceeds), EPNGSizeExceeds().Message()},
        {"height_4294967295", [] { return Cat({Signature(), Ihdr(4, 0xFFFFFFFF, 8, 0), GreyIdat(4, 3), End()}); },
         typeid(EPNGSizeExceeds), EPNGSizeExceeds().Message()},
        {"compression_1", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0, 0, 1), GreyIdat(4, 3), End()}); },
         typeid(EPNGUnknownCompression), EPNGUnknownCompression().Message()},
        {"filter_method_1", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0, 0, 0, 1), GreyIdat(4, 3), End()}); },
         typeid(EPNGUnknownFilter), EPNGUnknownFilter().Message()},
        {"interlace_2", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0, 2), GreyIdat(4, 3), End()}); },
         typeid(EPNGUnknownInterlace), EPNGUnknownInterlace().Message()},
        {"plte_not_multiple_of_3",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 3), Chunk("PLTE", {1, 2, 3, 4}), GreyIdat(4, 3), End()}); },
         typeid(EPNGInvalidPalette), EPNGInvalidPalette().Message()},
        {"plte_257_entries", [] { return Cat({Signature(), Ihdr(4, 3, 8, 3), Plte(257), GreyIdat(4, 3), End()}); },
         typeid(EPNGInvalidPalette), EPNGInvalidPalette().Message()},
        {"plte_in_rgb_not_multiple_of_3",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 2), Chunk("PLTE", {1, 2}), GreyIdat(4, 3), End()}); },
         typeid(EPNGInvalidPalette), EPNGInvalidPalette().Message()},
        {"trns_257_bytes",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 3), Plte(4), Chunk("tRNS", Bytes(257, 0)), GreyIdat(4, 3), End()}); },
         typeid(EPNGInvalidPalette), EPNGInvalidPalette().Message()},
        {"palette_picture_without_plte", [] { return Cat({Signature(), Ihdr(4, 3, 8, 3), GreyIdat(4, 3), End()}); },
         typeid(EPNGInvalidPalette), EPNGInvalidPalette().Message()},
        {"bad_palette_with_bad_crc",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 3), Chunk("PLTE", {1, 2, 3, 4}, true), GreyIdat(4, 3), End()}); },
         typeid(EPngInvalidCRC), crc},
        {"unknown_critical_chunk",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("ABCD", {1}), GreyIdat(4, 3), End()}); },
         typeid(EPNGUnknownCriticalChunk), EPNGUnknownCriticalChunk().Message()},
        {"idat_run_broken_by_text",
         [] {
             Bytes z = Compress(Filtered(RandomSamples(4, 3, 0, 8, 1), 0, 0));
             // Joined, the two parts are a valid stream. The text chunk between them ends the run
             // of IDAT chunks, so the picture has 5 compressed bytes to live on and counts as
             // incomplete.
             Bytes a(z.begin(), z.begin() + 5), b(z.begin() + 5, z.end());
             return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("IDAT", a), Chunk("tEXt", {'k', 0}), Chunk("IDAT", b), End()});
         },
         typeid(EPNGMissingMultipleIDAT), EPNGMissingMultipleIDAT().Message()},
        {"data_ends_before_the_last_row",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), IdatChunks(Compress(Bytes(10, 0)), 100), End()}); },
         typeid(EPNGMissingMultipleIDAT), EPNGMissingMultipleIDAT().Message()},
        {"empty_idat", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("IDAT", {}), End()}); },
         typeid(EPNGMissingMultipleIDAT), EPNGMissingMultipleIDAT().Message()},
        {"not_zlib_data", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("IDAT", {0x12, 0x34, 0x56, 0x78}), End()}); },
         typeid(EPNGZLIBError), kZlibPrefix + "data error (-3)"},
        {"zlib_checksum_wrong",
         [] {
             Bytes z = Compress(Filtered(RandomSamples(4, 3, 0, 8, 1), 0, 0));
             // The last four bytes of a zlib stream are the checksum of the inflated data. All
             // rows inflate properly here, and the load must fail nevertheless: a complete picture
             // is not enough.
             z.back() ^= 0xFF;
             // The chunk is made after the change, so its CRC fits and the damage gets as far as
             // inflate.
             return Cat({Signature(), Ihdr(4, 3, 8, 0), Chunk("IDAT", z), End()});
         },
         typeid(EPNGZLIBError), kZlibPrefix + "data error (-3)"},
        {"more_data_than_the_picture_holds",
         [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), IdatChunks(Compress(Bytes(16, 0)), 100), End()}); },
         typeid(EPNGZLIBError), kZlibPrefix + "data error (-3)"},
        {"filter_type_5", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), IdatChunks(Compress(Filtered(RandomSamples(4, 3, 0, 8, 1), 0, 5)), 100), End()}); },
         typeid(EPNGUnknownFilter), EPNGUnknownFilter().Message()},
        {"ends_after_ihdr", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0)}); }, typeid(EPngUnexpectedEnd),
         EPngUnexpectedEnd().Message()},
        {"ends_after_idat", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), GreyIdat(4, 3)}); },
         typeid(EPngUnexpectedEnd), EPngUnexpectedEnd().Message()},
        {"iend_without_idat", [] { return Cat({Signature(), Ihdr(4, 3, 8, 0), End()}); }, typeid(EPNGNoImageData),
         EPNGNoImageData().Message()},
    };
}

// every row with each inflate engine: isa-l's failures end in zlib's messages
const TInflateEngine kEngines[] = {ieZlib, ieIsal};

// Used as a suffix of test names, where a hyphen as in isa-l is not allowed.
std::string EngineName(TInflateEngine engine) { return engine == ieZlib ? "zlib" : "isal"; }

// Differs from the default options in the engine alone, so the display depth and the limits are
// those of a plain load.
TLoadOptions Using(TInflateEngine engine)
{
    TLoadOptions options;
    options.Read.FastInflate = engine == ieIsal;
    return options;
}

// Pairs each row of the table with each engine. Kind and message are expected to be the same for
// both, so a new row needs no expectation for each engine.
class PngFailure : public testing::TestWithParam<std::tuple<TFailure, TInflateEngine>> {};

TEST_P(PngFailure, RaisesItsKindWithItsMessage)
{
    const auto& [f, engine] = GetParam();
    std::string path = WriteFile(std::string(f.name) + ".png", f.file());
    TPNGObject png;
    try {
        png.LoadFromFile(path, Using(engine));
        // Reached only when no exception came. FAIL() records the failure and returns; it does not
        // throw, so the catch below does not see it.
        FAIL() << "loaded";
    } catch (const Exception& e) {
        // typeid of a reference gives the type of the object itself, for which the exception has
        // to be caught by reference. A copy into Exception would lose it.
        EXPECT_EQ(std::type_index(typeid(e)), f.kind) << typeid(e).name();
        EXPECT_EQ(e.Message(), f.message);
    }
    // The header of many of these files is sound and gives 4 x 3. A width of 0 shows that a
    // refused load leaves nothing of it in the object.
    EXPECT_EQ(png.Width(), 0);
}

// The generator has to give names that are unique in the suite, here the row's name with the
// engine's, such as width_0_isal.
INSTANTIATE_TEST_SUITE_P(Table, PngFailure, testing::Combine(testing::ValuesIn(Failures()), testing::ValuesIn(kEngines)),
                         [](const testing::TestParamInfo<PngFailure::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + EngineName(std::get<1>(info.param));
                         });

// The failure table takes its messages from the exception classes, so it would follow a change of
// wording without notice. Here the texts are spelled out and compared letter for letter, line
// breaks included.
TEST(PngMessages, ReadAsTheUserSeesThem)
{
    EXPECT_EQ(EPNGInvalidFileHeader().Message(),
              "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an "
              "invalid header. This file may be corruped, try obtaining it again.");
    EXPECT_EQ(EPNGIHDRNotFirst().Message(),
              "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is "
              "not the first)");
    EXPECT_EQ(EPNGSizeExceeds().Message(),
              "This \"Portable Network Graphics\" image is not supported because either it's width or height "
              "exceeds the maximum size, which is 65535 pixels length.");
    const char* codes[] = {"file error (-1)", "stream error (-2)", "data error (-3)", "insufficient memory (-4)",
                           "buffer error (-5)", "incompatible version (-6)"};
    // Codes run downwards from -1 while the array runs upwards from 0: -3 gives index 2, "data
    // error (-3)".
    for (int c = -1; c >= -6; --c)
        EXPECT_EQ(EPNGZLIBError(c).Message(), kZlibPrefix + codes[-c - 1]);
}

TEST(PngOpen, MissingFileGivesTheSystemsText)
{
    TPNGObject png;
    // Writing an empty file is only a way to get a path in the test folder; the longer name made
    // from it is not created.
    std::string path = WriteFile("x", {}) + "-not-there.png";
    try {
        png.LoadFromFile(path);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), testkit::Sys("Cannot open file \"" + path + "\". No such file or directory"));
    }
}

TEST(PngOpen, FailedLoadKeepsThePreviousPicture)
{
    TPNGObject png = Load("first.png", GoodGrey());
    // The header of the second file is valid and says 9 x 9; the load fails only afterwards, where
    // the image data should follow. The first picture survives only if the object is changed once
    // a load has succeeded.
    EXPECT_THROW(png.LoadFromFile(WriteFile("second.png", Cat({Signature(), Ihdr(9, 9, 8, 0)}))), EPngUnexpectedEnd);
    EXPECT_EQ(png.Width(), 4);
    // The width alone would not show that the pixels are still there, so the old picture is cut as
    // well.
    EXPECT_EQ(Cut(png).Height(), 3);
}

TEST(PngChunks, AncillaryChunksArePassedOverAndCHrmIsNotChecked)
{
    TSamples s = RandomSamples(5, 4, 2, 8, 3);
    Bytes bad = Chunk("cHRM", Bytes(32, 7), true);  // skipped unread: its wrong CRC does not count
    // The values are big-endian. In pHYs 0, 0, 11, 19 is 11 * 256 + 19 = 2835 pixels a unit, with
    // unit 1; in tIME 0x07EA is the year 2026. In tEXt a zero byte separates the keyword from the
    // text.
    Bytes beforeIdat = Cat({bad, Chunk("abcD", {1, 2, 3}), Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}),
                            Chunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}),
                            Chunk("tIME", {0x07, 0xEA, 12, 23, 14, 30, 5})});
    // A zTXt chunk holds the keyword, the zero that ends it, the compression method 0 and then a
    // zlib stream. Hence two zeros in a row.
    Bytes z = Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    Bytes text = Compress(Bytes{'h', 'e', 'l', 'l', 'o'});
    z.insert(z.end(), text.begin(), text.end());
    beforeIdat = Cat({beforeIdat, Chunk("zTXt", z)});
    std::string path = WriteFile("ancillary.png", Encode(s, {.beforeIdat = beforeIdat}));
    TPNGObject png;
    png.LoadFromFile(path);
    // Both kinds of text end up in one list in file order, the plain one first. The count is
    // asserted because the next lines index the list.
    ASSERT_EQ(png.Texts().size(), 2u);
    EXPECT_EQ(png.Texts()[0].keyword, "Title");
    EXPECT_EQ(png.Texts()[0].text, "x");
    EXPECT_EQ(png.Texts()[1].text, "hello");
    EXPECT_EQ(png.PixelsPerUnitX(), 2835u);
    EXPECT_EQ(png.PhysicalUnit(), 1);
    EXPECT_EQ(png.ModificationTime()[0], 2026);
    // Only the chunk with an unfamiliar type is kept raw. Those that were interpreted are not
    // listed again, nor is the cHRM chunk that was passed over.
    ASSERT_EQ(png.OtherChunks().size(), 1u);
    EXPECT_EQ(png.OtherChunks()[0].type, "abcD");
    EXPECT_EQ(png.OtherChunks()[0].data, (Bytes{1, 2, 3}));
    ExpectLikeLibpng(path);
}

TEST(PngChunks, ManySmallCompressedTextsCannotFillTheMemory)
{
    // each zTXt is about 1 KiB in the file and 1 MiB inflated
    Bytes z = {'k', 0, 0};
    Bytes text = Compress(Bytes(1 << 20, 'a'), 9);
    z.insert(z.end(), text.begin(), text.end());
    Bytes zChunk = Chunk("zTXt", z);
    Bytes many;
    // The 200 chunks would inflate to 200 MiB of text. The load is expected to succeed all the
    // same: too much text is dropped, not reported.
    for (int i = 0; i < 200; ++i)
        many.insert(many.end(), zChunk.begin(), zChunk.end());
    TPNGObject png = Load("ztxt-bomb.png", Encode(RandomSamples(2, 2, 0, 8, 1), {.beforeIdat = many}));
    size_t held = 0;
    for (const TPngText& t : png.Texts())
        held += t.text.size();
    // The bound is on the sum over all chunks, since each text of 1 MiB is harmless by itself. The
    // lower limit makes sure that texts are kept until the bound is near, three whole ones at
    // least, and not thrown away altogether.
    EXPECT_LE(held, size_t(4) << 20);
    EXPECT_GE(held, size_t(3) << 20);
}

TEST(PngChunks, LaterIdatRunAndChunksAfterIendAreIgnored)
{
    TSamples s = RandomSamples(6, 5, 0, 8, 4);
    // Put together by hand because Encode() takes extra chunks only before the image data. The
    // first run, in pieces of 7 bytes, holds the whole picture; that is the difference from the
    // failure idat_run_broken_by_text, whose first run is incomplete. The second run is no valid
    // data, and the three bytes after IEND are not even a chunk header.
    Bytes file = Cat({Signature(), Ihdr(6, 5, 8, 0), IdatChunks(Compress(Filtered(s, 0, -1)), 7),
                      Chunk("tEXt", {'k', 0}), Chunk("IDAT", {9, 9, 9}), End(), Bytes{1, 2, 3}});
    TPNGObject png = Load("later-idat.png", file);
    std::vector<uint32_t> got = Pixels(Cut(png));
    // Without gAMA an 8-bit grey sample is used as it is for red, green and blue.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], RGB(uint8_t(s.values[i]), uint8_t(s.values[i]), uint8_t(s.values[i])));
}

// ---- every colour type and depth against libpng ----

struct TKind {
    const char* name;
    int colourType, depth;
};

// The combinations of colour type and depth that PNG allows. DecodeCases() picks rgb8 by its index
// 5, so a new kind belongs at the end, or that index has to move with it.
const TKind kKinds[] = {
    {"grey1", 0, 1}, {"grey2", 0, 2}, {"grey4", 0, 4}, {"grey8", 0, 8}, {"grey16", 0, 16},
    {"rgb8", 2, 8}, {"rgb16", 2, 16}, {"palette1", 3, 1}, {"palette2", 3, 2}, {"palette4", 3, 4},
    {"palette8", 3, 8}, {"greyalpha8", 4, 8}, {"greyalpha16", 4, 16}, {"rgba8", 6, 8}, {"rgba16", 6, 16},
};

// a palette of 2^depth entries; a few pixels beyond it when there are fewer
Bytes PaletteFor(int depth, uint32_t seed, size_t missing = 0)
{
    std::mt19937 r(seed);
    Bytes d;
    // With depth 8 and 3 missing the palette has 253 entries, while the random samples reach up to
    // 255. Pixels with 253 to 255 then point beyond the palette.
    size_t n = (size_t(1) << depth) - missing;
    for (size_t i = 0; i < n * 3; ++i)
        d.push_back(uint8_t(r()));
    return Chunk("PLTE", d);
}

// the tRNS chunk of a case: none; a key colour for greys and colours, two entries below 255 for a
// palette (alpha mode); or, for a palette, one fully transparent entry (key colour mode)
enum TTrns { trNone, trKeyOrAlpha, trPaletteKey };

// One generated file. A filter of -1 cycles through the five types row by row. CaseName() spells
// out each of these fields, and a new one has to appear there too, or two cases may share a name.
struct TDecodeCase {
    TKind kind;
    uint32_t width, height;
    int interlace, filter;
    TTrns trns;
    bool gamma;
};

// Serves twice: as the name generator of the suite and, in the test itself, for the file name. The
// filter -1 is written as a word, because a minus sign is not allowed in a test name.
std::string CaseName(const testing::TestParamInfo<TDecodeCase>& info)
{
    const TDecodeCase& c = info.param;
    return std::string(c.kind.name) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           (c.interlace ? "_adam7" : "") + (c.filter < 0 ? "_allfilters" : "_filter" + std::to_string(c.filter)) +
           (c.trns == trKeyOrAlpha ? "_trns" : c.trns == trPaletteKey ? "_trnskey" : "") + (c.gamma ? "_gamma" : "");
}

std::vector<TDecodeCase> DecodeCases()
{
    std::vector<TDecodeCase> out;
    for (const TKind& k : kKinds) {
        // 13 is not a multiple of 8, so packed rows end inside a byte: at 1 bit a row takes 2
        // bytes, of which the last 3 bits are padding.
        out.push_back({k, 13, 11, 0, -1, trNone, false});
        out.push_back({k, 13, 11, 1, -1, trNone, false});
        // One pixel in Adam7 belongs to the first pass, and the other six are empty and must
        // contribute no filter bytes. Filter 4 on that pixel has no neighbour to the left or above
        // to predict from.
        out.push_back({k, 1, 1, 1, 4, trNone, false});
        out.push_back({k, 9, 7, 0, -1, trNone, true});
        // tRNS is meant for these three colour types only; types 4 and 6 have an alpha channel of
        // their own.
        if (k.colourType == 0 || k.colourType == 2 || k.colourType == 3)
            out.push_back({k, 17, 5, 1, -1, trKeyOrAlpha, false});
        if (k.colourType == 3)
            out.push_back({k, 17, 5, 0, -1, trPaletteKey, false});
    }
    // The other cases cycle through the filters or use 4. These run each type on all rows of one
    // picture, so that a failure names the filter at fault.
    for (int f = 0; f <= 4; ++f)
        out.push_back({kKinds[5], 31, 9, 0, f, trNone, false});
    return out;
}

// Instantiated, this suite is called Kinds/PngDecode. The plain TESTs further down form a separate
// suite named PngDecode, which matters when tests are selected by a filter.
class PngDecode : public testing::TestWithParam<TDecodeCase> {};

TEST_P(PngDecode, MatchesLibpngThroughOurRules)
{
    const TDecodeCase& c = GetParam();
    // The seed depends only on the size (13 x 11 gives 414), so the plain and the interlaced case
    // of a kind hold the same samples, and each run sees the same pictures.
    TSamples s = RandomSamples(c.width, int(c.height), c.kind.colourType, c.kind.depth, c.width * 31 + c.height);
    Bytes before;
    // The order in which the chunks are appended counts: a gAMA chunk after PLTE has no effect on
    // the picture, and tRNS refers to the palette before it.
    if (c.gamma)
        before = Cat({before, Chunk("gAMA", Be32(100000))});
    if (c.kind.colourType == 3)
        before = Cat({before, PaletteFor(c.kind.depth, 7, c.kind.depth == 8 ? 3 : 0)});
    // A palette of depth 1 has two entries, so its tRNS may not have three bytes. In the longer
    // form the third byte, 255, is opaque and leaves the mode as it is.
    if (c.trns == trPaletteKey) {
        // entry 1 fully transparent, the others opaque
        before = Cat({before, Chunk("tRNS", c.kind.depth == 1 ? Bytes{255, 0} : Bytes{255, 0, 255})});
    } else if (c.trns == trKeyOrAlpha) {
        if (c.kind.colourType == 3) {
            // two entries below 255, no more than the palette holds
            before = Cat({before, Chunk("tRNS", c.kind.depth == 1 ? Bytes{128, 0} : Bytes{128, 0, 255})});
        } else {
            // the key: a sample that occurs in the picture
            Bytes t;
            // The key is the first pixel's own value, so at least that pixel is transparent. Each
            // channel takes two bytes, high one first, whatever the depth: a sample of 200 becomes
            // 0, 200 and 0x1234 becomes 0x12, 0x34.
            for (int ch = 0; ch < s.Channels(); ++ch)
                t.insert(t.end(), {uint8_t(s.values[size_t(ch)] >> 8), uint8_t(s.values[size_t(ch)])});
            before = Cat({before, Chunk("tRNS", t)});
        }
    }
    // With 23 bytes a chunk the compressed stream is split at arbitrary places, so inflate has to
    // carry its state from one IDAT to the next.
    std::string path = WriteFile(CaseName({c, 0}) + ".png",
                                 Encode(s, {.interlace = c.interlace, .filter = c.filter, .idatPiece = 23, .beforeIdat = before}));
    // a display of more than 8 bits: every pixel's own colour; of 8 bits: the fixed tables
    ExpectLikeLibpng(path, 32);
    ExpectLikeLibpng(path, 8);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngDecode, testing::ValuesIn(DecodeCases()), CaseName);

// A display of 16 or 24 bits shows any colour, as one of 32: palette pictures and low-depth
// greys keep their own colours there (the fixed tables are for 8 bits and fewer).
TEST(PngDecode, PaletteAndGreyKeepTheirColoursAtSixteenBits)
{
    // These are the depths at which a palette picture or a grey would use a fixed table on a
    // display of 8 bits; the rules expect the same result at 16 and 24 bits as at 32.
    for (int depth : {1, 2, 4, 8}) {
        const std::string name = "palette" + std::to_string(depth) + ".png";
        const std::string path = WriteFile(name, Encode(RandomSamples(13, 7, 3, depth, uint32_t(depth)),
                                                        {.beforeIdat = PaletteFor(depth, 11)}));
        const std::string grey = WriteFile("grey" + std::to_string(depth) + ".png",
                                           Encode(RandomSamples(13, 7, 0, depth, uint32_t(depth + 4))));
        for (int display : {16, 24}) {
            ExpectLikeLibpng(path, display);
            ExpectLikeLibpng(grey, display);
        }
    }
}

TEST(PngDecode, LargePictureOnTheSecondThreadMatchesLibpng)
{
    // 1200 x 1300 RGBA: far more than one block of inflated data, so rows are unfiltered on the
    // second thread while inflate goes on
    for (int interlace : {0, 1}) {
        // Without interlacing this is 1300 rows of 1 + 4800 bytes, about 6.2 MB of inflated data.
        // The seed is the same for both rounds, which differ only in the order of the rows.
        TSamples s = RandomSamples(1200, 1300, 6, 8, 99);
        ExpectLikeLibpng(WriteFile("large" + std::to_string(interlace) + ".png",
                                   Encode(s, {.interlace = interlace, .idatPiece = 100000})));
    }
}

// However many helpers the thread budget gives (none, one for the pipeline, both, both and the
// prefault of the planes' pages, and the row bands of a conversion besides), the picture and its
// cut are the same, and the helpers go back.
TEST(PngDecode, EveryShareOfTheThreadBudgetGivesTheSamePicture)
{
    // RGBA: inflate and unfilter on helpers; grey+alpha: its conversion in row bands
    for (int colourType : {6, 4}) {
        const std::string path = WriteFile("budget" + std::to_string(colourType) + ".png",
                                           Encode(RandomSamples(1200, 1300, colourType, 8, 17)));
        std::vector<uint32_t> first;
        // The first count sets the reference for the others. 16 is more than the load can use; 0
        // leaves all the work to the calling thread.
        for (unsigned helpers : {16u, 3u, 2u, 1u, 0u}) {
            SCOPED_TRACE(std::to_string(helpers) + " helpers, colour type " + std::to_string(colourType));
            TLoadOptions options;
            // The budget is shared, and the options keep their reference to it, so the test can
            // still ask it after the load.
            options.Limits.Threads = std::make_shared<TThreadBudget>(helpers);
            TPNGObject png;
            png.LoadFromFile(path, options);
            // The cut belongs inside the round: its conversion draws on the same budget, and
            // Free() below has to cover those helpers as well.
            const std::vector<uint32_t> pixels = Pixels(Cut(png));
            if (first.empty())
                first = pixels;
            EXPECT_TRUE(pixels == first);
            // A helper that is not given back would go unnoticed in the pixels, but it would leave
            // less for the next load on this budget.
            EXPECT_EQ(options.Limits.Threads->Free(), helpers);
        }
    }
}

#ifdef __linux__
// Where the system starts no thread at all (a process limit reached), the pipeline's stages and
// the conversion's bands run on the caller's thread: the same picture, no "Resource temporarily
// unavailable". The child that loads it has a process limit of its own, as a user other than root
// (root's limit is not enforced).
TEST(PngDecode, NoThreadFromTheSystemGivesTheSamePicture)
{
    const Bytes file = Encode(RandomSamples(1200, 1300, 6, 8, 23));
    // Loaded in the parent before the fork, where threads can start normally. The child inherits
    // the pixels and compares with them itself.
    const std::vector<uint32_t> expected = Pixels(Cut(Load("no-thread.png", file)));
    const testkit::TForkedRun child = testkit::RunForked([&](std::string& text) {
        const rlimit one{1, 1};
        // The group has to be changed before the user, since a process that has given up root may
        // no longer change its group. The limit comes last and then applies to the new user. If
        // any step fails, the child ends with 77, which the parent takes as a reason to skip.
        if ((geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) || setrlimit(RLIMIT_NPROC, &one) != 0) {
            text = "no process limit of its own";
            return 77;
        }
        try {
            // A trial thread. If it starts, the limit is not enforced here, and a pass would prove
            // nothing about the fallback, so the test is skipped.
            std::thread([] {}).join();
            text = "the system still starts threads";
            return 77;
        } catch (const std::system_error&) {
        }
        try {
            TLoadOptions options;
            // The budget offers 16 helpers, so the load does try to start threads and the refusal
            // comes from the system. A budget of 0 would avoid the situation to be tested.
            options.Limits.Threads = std::make_shared<TThreadBudget>(16);
            // Read from memory, because the child may run as another user who need not have access
            // to the test folder.
            TMemoryStream stream(file.data(), file.size());
            TPNGObject png;
            png.LoadFromStream(stream, options);
            // Set in advance: the text is shown only if the comparison on the next line makes the
            // status 1.
            text = "other pixels";
            return Pixels(Cut(png)) == expected ? 0 : 1;
        } catch (const Exception& e) {
            text = e.Message();
            return 1;
        }
    });
    if (child.status == 77)
        GTEST_SKIP() << child.text;
    EXPECT_EQ(child.status, 0) << child.text;
}
#endif

TEST(PngDecode, BadFilterLateInALargePictureFails)
{
    TSamples s = RandomSamples(1500, 1000, 2, 8, 5);
    Bytes raw = Filtered(s, 0, 1);
    // A row takes 1 + 1500 * 3 = 4501 bytes, so the filter byte of row 900 is at 4,050,900. It is
    // changed before compression: the stream and its CRCs are valid, and only the unfiltering can
    // find it.
    raw[(1 + 1500 * 3) * 900] = 7;  // the filter byte of row 900
    Bytes file = Cat({Signature(), Ihdr(1500, 1000, 8, 2), IdatChunks(Compress(raw), 1 << 20), End()});
    EXPECT_THROW(Load("late-filter.png", file), EPNGUnknownFilter);
}

// Failures in a picture large enough that reading, inflating and unfiltering run on three
// threads: each is still reported as the reader meets it in the file.
struct TLargeFailure {
    const char* name;
    // The function may change the chunks it is given, since each test run cuts the stream into a
    // new vector.
    std::function<Bytes(std::vector<Bytes>& idat)> file;  // from the IDAT chunks' data, 64 KiB each
    std::type_index kind;
};

// Wraps the chunks in a file for 1200 x 1300 RGB, the size the test's stream is made for; the two
// must change together. badCrc holds indices into idat, and with end false the IEND chunk is left
// out.
Bytes LargeFile(const std::vector<Bytes>& idat, std::initializer_list<size_t> badCrc = {}, bool end = true)
{
    Bytes out = Cat({Signature(), Ihdr(1200, 1300, 8, 2)});
    for (size_t i = 0; i < idat.size(); ++i) {
        bool bad = std::find(badCrc.begin(), badCrc.end(), i) != badCrc.end();
        out = Cat({out, Chunk("IDAT", idat[i], bad)});
    }
    return end ? Cat({out, End()}) : out;
}

// With the work on several threads, reading runs ahead of inflating and can meet a bad CRC before
// inflate meets earlier garbage. The earlier damage must win: garbage in chunk 2 beats a bad CRC
// near the end. Within one chunk the CRC comes first, as chunk 20 shows.
std::vector<TLargeFailure> LargeFailures()
{
    return {
        {"crc_of_a_late_chunk", [](std::vector<Bytes>& d) { return LargeFile(d, {d.size() - 3}); }, typeid(EPngInvalidCRC)},
        {"garbage_late_in_the_stream",
         [](std::vector<Bytes>& d) { std::fill(d[d.size() - 5].begin(), d[d.size() - 5].end(), 0xFF); return LargeFile(d); },
         typeid(EPNGZLIBError)},
        {"garbage_early_then_a_damaged_chunk",
         [](std::vector<Bytes>& d) { std::fill(d[2].begin(), d[2].end(), 0xFF); return LargeFile(d, {d.size() - 2}); },
         typeid(EPNGZLIBError)},
        {"garbage_in_the_damaged_chunk",
         [](std::vector<Bytes>& d) { std::fill(d[20].begin(), d[20].end(), 0xFF); return LargeFile(d, {20}); },
         typeid(EPngInvalidCRC)},
        {"last_chunks_missing", [](std::vector<Bytes>& d) { d.resize(d.size() - 4); return LargeFile(d); },
         typeid(EPNGMissingMultipleIDAT)},
        {"file_cut_inside_a_late_chunk",
         [](std::vector<Bytes>& d) { Bytes f = LargeFile(d); f.resize(f.size() - 40000); return f; },
         typeid(EPngInvalidCRC)},
        {"no_iend", [](std::vector<Bytes>& d) { return LargeFile(d, {}, false); }, typeid(EPngUnexpectedEnd)},
    };
}

class PngLargeFailure : public testing::TestWithParam<std::tuple<TLargeFailure, TInflateEngine>> {};

TEST_P(PngLargeFailure, IsReportedInFileOrder)
{
    const auto& [failure, engine] = GetParam();
    // Compressed once and shared by all runs of this test, which only copy pieces out of it. The
    // 1300 rows of 3601 bytes are random and hardly shrink, which gives a long run of chunks even
    // at 64 KiB each.
    static const Bytes stream = Compress(Filtered(RandomSamples(1200, 1300, 2, 8, 21), 0, -1), 1);
    std::vector<Bytes> idat;
    for (size_t at = 0; at < stream.size(); at += 65536)
        idat.emplace_back(stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(std::min(stream.size(), at + 65536)));
    // The cases reach for chunks 2 and 20 and for some counted from the end. With more than 40
    // chunks those places exist and stay clearly apart.
    ASSERT_GT(idat.size(), 40u);
    Bytes file = failure.file(idat);
    const std::string path = WriteFile(std::string(failure.name) + ".png", file);
    // the stages on three threads with the planes' pages faulted ahead on a fourth, on three, on
    // two (the unfilter inside the inflate), and all on one
    for (unsigned helpers : {3u, 2u, 1u, 0u}) {
        TLoadOptions options = Using(engine);
        // A new budget for each count, so that MostTaken() below speaks of this load alone.
        options.Limits.Threads = std::make_shared<TThreadBudget>(helpers);
        TPNGObject png;
        try {
            png.LoadFromFile(path, options);
            // Not FAIL(), which would leave the test: the remaining helper counts are still worth
            // trying.
            ADD_FAILURE() << "loaded with " << helpers << " helpers";
        } catch (const Exception& e) {
            EXPECT_EQ(std::type_index(typeid(e)), failure.kind) << e.Message() << ", " << helpers << " helpers";
        }
        // Here the load ended in an exception, so this covers the way out by an error, where the
        // stages are stopped in the middle of their work.
        EXPECT_EQ(options.Limits.Threads->Free(), helpers) << "the helpers are given back";
        // the prefault only where the system maps memory at its first touch
        EXPECT_EQ(options.Limits.Threads->MostTaken(), TPrefault::Available() ? helpers : std::min(helpers, 2u))
            << "all of them were at work";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PngLargeFailure,
                         testing::Combine(testing::ValuesIn(LargeFailures()), testing::ValuesIn(kEngines)),
                         [](const testing::TestParamInfo<PngLargeFailure::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + EngineName(std::get<1>(info.param));
                         });

// ---- the two inflate engines ----

// what a load ends in: the error's kind and message, or the cut's pixels
std::string Outcome(const std::string& path, TInflateEngine engine)
{
    TPNGObject png;
    try {
        png.LoadFromFile(path, Using(engine));
    } catch (const Exception& e) {
        return std::string(typeid(e).name()) + ": " + e.Message();
    }
    // Outside the try block on purpose of the comparison: only errors of the load count as an
    // outcome, and one from the conversion fails the test.
    TBitmap b = Cut(png);
    std::vector<uint32_t> pixels = Pixels(b);
    std::string out = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + ":";
    out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 4);
    return out;
}

TEST(PngInflateEngines, DamagedStreamsEndAlikeWithBoth)
{
    // bytes of the compressed stream changed (the CRCs made right again), so that inflate itself
    // meets the damage: isa-l and zlib differ in what they check, and zlib's word must stand
    if (!InflateEngineAvailable(ieIsal))
        GTEST_SKIP() << "built without isa-l";
    // The fixed seed makes the damage of each round repeatable, so the round number in a failure
    // is enough to find the stream again.
    std::mt19937 r(5);
    int failed = 0;
    for (int round = 0; round < 400; ++round) {
        const int type = round % 3 == 0 ? 6 : round % 3 == 1 ? 2 : 0;
        TSamples s = RandomSamples(13 + round % 7, 11, type, 8, uint32_t(round));
        Bytes z = Compress(Filtered(s, round % 4 == 0, -1), round % 2 ? 9 : 1);
        const int changes = 1 + round % 3;
        for (int k = 0; k < changes; ++k) {
            // the header, the first blocks' code tables, or anywhere
            size_t at = k == 0 && round % 5 == 0 ? r() % 2 : round % 2 ? r() % std::min<size_t>(z.size(), 40) : r() % z.size();
            // Every seventh round flips one bit; the others write a random byte, which now and
            // then equals the old one. A round may therefore load without an error, and then the
            // pixels are compared.
            z[at] = uint8_t(round % 7 == 0 ? z[at] ^ (1u << (r() % 8)) : r());
        }
        // Takes off 1 to 6 bytes: part or all of the 4-byte checksum, and at most two bytes of the
        // data before it.
        if (round % 11 == 0)
            z.resize(z.size() - 1 - r() % 6);  // the stream cut short
        // The interlace flag has to repeat the condition used for Filtered() above; otherwise the
        // sizes would disagree and the damage to the stream would not be what is tested.
        Bytes file = Cat({Signature(), Ihdr(s.width, s.height, 8, type, round % 4 == 0), IdatChunks(z, 1 + r() % 64), End()});
        std::string path = WriteFile("engines.png", file);
        std::string zlib = Outcome(path, ieZlib);
        // Each picture here is 11 rows high, so an outcome without x11: is an error.
        failed += zlib.find("x11:") == std::string::npos;
        ASSERT_EQ(Outcome(path, ieIsal), zlib) << "round " << round;
    }
    EXPECT_GT(failed, 100);  // most damage is caught
}

TEST(PngInflateEngines, IsalGivesUpWhereZlibWouldReport)
{
    if (!InflateEngineAvailable(ieIsal))
        GTEST_SKIP() << "built without isa-l";
    // the whole stream fed at once into a pipe that takes the rows on this thread
    auto Feed = [](const Bytes& z, uint64_t total) {
        TPngBlockPipe pipe(1 << 16, 1, false, [](const uint8_t*, size_t) {});
        // The total is the number of inflated bytes the picture needs. It is passed separately
        // from the data so that the last check below can ask for one byte less than the stream
        // holds.
        TPngInflater inflater(total, pipe, ieIsal);
        inflater.Feed(z.data(), z.size());
        inflater.Finish();
        return inflater.ImageComplete();
    };
    Bytes good = Compress(Bytes(5000, 7));
    EXPECT_TRUE(Feed(good, 5000));
    Bytes checksum = good;
    checksum.back() ^= 1;
    Bytes windowTooLarge = good;  // zlib refuses a window above 32 KiB; the check bits made right
    windowTooLarge[0] = 0x88;
    // The two header bytes, read as one number, must be a multiple of 31. 0x88 * 256 = 34816
    // leaves 3, so the second byte becomes 28, and 34844 is 31 * 1124. Only the window size is
    // left to object to.
    windowTooLarge[1] = uint8_t(31 - (0x88 * 256) % 31);
    Bytes presetDictionary = good;
    // Bit 0x20 of the second header byte announces a preset dictionary, which nobody supplies
    // here.
    presetDictionary[1] |= 0x20;
    // Keeps the upper three bits and works out the five check bits anew. For a stream starting 78
    // 9C: 0x9C with the bit set gives 0xA0 in the upper bits, 0x78A0 leaves 4, so 27 is added and
    // the byte is 0xBB. The outer % 31 turns a 31 into 0 when nothing needs adding.
    presetDictionary[1] = uint8_t((presetDictionary[1] & 0xE0) + (31 - (presetDictionary[0] * 256 + (presetDictionary[1] & 0xE0)) % 31) % 31);
    // With this engine the damage does not come out as a zlib error: it gives up with
    // EInflateRetry, whatever the reason, and names no cause.
    for (const Bytes& bad : {checksum, windowTooLarge, presetDictionary, Bytes{0x12, 0x34, 0x56, 0x78}})
        EXPECT_THROW(Feed(bad, 5000), EInflateRetry);
    EXPECT_THROW(Feed(good, 4999), EInflateRetry);  // more than the picture holds
}

// ---- the worked figures of the conversion ----

TEST(PngConvert, RgbaBlendsOverWhite)
{
    // Each channel becomes (s * a + 255 * (255 - a) + 255) / 256, rounded down. At alpha 128 red
    // stays 255 and a 0 becomes 32640 / 256 = 127. Alpha 0 gives 255, plain white, and alpha 255
    // gives the sample back, so 10 stays 10.
    TSamples s{3, 1, 6, 8, {255, 0, 0, 128, 10, 200, 30, 0, 10, 200, 30, 255}};
    TPNGObject png = Load("rgba.png", Encode(s));
    EXPECT_EQ(png.Transparency(), ptAlpha);
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Pixel(0, 0), RGB(255, 127, 127));
    EXPECT_EQ(b.Pixel(1, 0), clWhite);
    EXPECT_EQ(b.Pixel(2, 0), RGB(10, 200, 30));
}

TEST(PngConvert, GreyAlphaBlendsWithoutGamma)
{
    TSamples s{2, 1, 4, 8, {0, 128, 100, 255}};
    // This gAMA value would brighten the mid greys in other colour types. The opaque 100 below has
    // to stay 100, which shows that grey with alpha skips the correction.
    Bytes gamma = Chunk("gAMA", Be32(100000));
    TBitmap b = Cut(Load("greyalpha.png", Encode(s, {.beforeIdat = gamma})));
    EXPECT_EQ(b.Pixel(0, 0), RGB(127, 127, 127));
    EXPECT_EQ(b.Pixel(1, 0), RGB(100, 100, 100));
}

TEST(PngConvert, RgbKeyColourBecomesWhite)
{
    TSamples s{3, 1, 2, 8, {0, 255, 0, 0, 254, 0, 1, 2, 3}};
    // Three values of two bytes, high byte first: the key is (0, 255, 0). The second pixel differs
    // from it by one in green and must not be taken for it.
    Bytes trns = Chunk("tRNS", {0, 0, 0, 255, 0, 0});
    TPNGObject png = Load("rgbkey.png", Encode(s, {.beforeIdat = trns}));
    EXPECT_EQ(png.Transparency(), ptKeyColour);
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_TRUE(b.Transparent());
    // The bitmap names the original key, although its pixels of that colour have been painted
    // white.
    EXPECT_EQ(b.TransparentColor(), RGB(0, 255, 0));
    EXPECT_EQ(b.Pixel(0, 0), clWhite);
    EXPECT_EQ(b.Pixel(1, 0), RGB(0, 254, 0));
    EXPECT_EQ(b.Pixel(2, 0), RGB(1, 2, 3));
}

TEST(PngConvert, PaletteWithOneTransparentEntryIsKeyColourInTheHalftoneTable)
{
    TSamples s{5, 1, 3, 8, {0, 1, 2, 3, 4}};
    Bytes plte = Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 255, 255, 255});
    // One entry at 0 and the rest at 255 make a key colour. Two entries below 255, a single one
    // that is not 0, or an empty chunk lead to alpha mode instead, as the tests after this one
    // show. Entry 4 has no byte here and counts as opaque.
    Bytes trns = Chunk("tRNS", {255, 255, 255, 0});
    TPNGObject png = Load("palkey.png", Encode(s, {.beforeIdat = Cat({plte, trns})}), 8);
    EXPECT_EQ(png.Transparency(), ptKeyColour);
    EXPECT_EQ(png.KeyColour(), RGB(10, 20, 30));
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Palette(), HalftonePalette());
    // The key's pixel gets the last index of the table, whatever its palette colour; the nearest
    // match for (10, 20, 30) would be a dark one.
    EXPECT_EQ(b.PixelIndex(3, 0), 255);
    EXPECT_EQ(b.Pixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b.Pixel(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(b.Pixel(4, 0), clWhite);
}

TEST(PngConvert, PaletteWithTwoTransparentEntriesBlendsInto24Bits)
{
    TSamples s{4, 1, 3, 8, {0, 1, 2, 3}};
    Bytes plte = Chunk("PLTE", {255, 0, 0, 0, 0, 0, 0, 0, 255, 10, 20, 30});
    // Two bytes for four entries. Entry 0 vanishes into white, entry 1 is black at half strength
    // and gives 127, and the two without a byte are opaque.
    Bytes trns = Chunk("tRNS", {0, 128});
    TPNGObject png = Load("palalpha.png", Encode(s, {.beforeIdat = Cat({plte, trns})}));
    EXPECT_EQ(png.Transparency(), ptAlpha);
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Pixel(0, 0), clWhite);
    EXPECT_EQ(b.Pixel(1, 0), RGB(127, 127, 127));
    EXPECT_EQ(b.Pixel(2, 0), RGB(0, 0, 255));  // beyond the tRNS entries: opaque
    EXPECT_EQ(b.Pixel(3, 0), RGB(10, 20, 30));
}

TEST(PngConvert, PaletteWithAnEmptyTrnsIsAlphaModeAndOpaque)
{
    TSamples s{2, 1, 3, 2, {0, 1}};
    Bytes plte = Chunk("PLTE", {255, 0, 0, 1, 2, 3});
    TPNGObject png = Load("palempty.png", Encode(s, {.beforeIdat = Cat({plte, Chunk("tRNS", {})})}));
    // The presence of the chunk decides, not its contents: with no entry below 255 all colours are
    // opaque and still take the alpha path.
    EXPECT_EQ(png.Transparency(), ptAlpha);
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf24bit);  // not 4 bits: alpha mode takes 24
    EXPECT_EQ(b.Pixel(1, 0), RGB(1, 2, 3));
}

TEST(PngConvert, NothingLoadedGivesAnEmptyBitmap)
{
    TPNGObject png;
    TBitmap b;
    png.AssignTo(b);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    // A marker value: drawing from an object without a picture must leave the caller's buffer
    // alone, not even fill it with the background.
    uint32_t pixel = 7;
    png.Draw(0, 0, 1, 1, &pixel, 4, clWhite);
    EXPECT_EQ(pixel, 7u);
}

TEST(PngConvert, PaletteWithOneHalfTransparentEntryIsBlendedNotKeyed)
{
    // one entry below 255 but none at 0 names no key colour: the opaque black must stay black
    TSamples s{3, 1, 3, 8, {0, 1, 2}};
    Bytes plte = Chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 0, 255});
    Bytes trns = Chunk("tRNS", {255, 128});
    TPNGObject png = Load("palhalf.png", Encode(s, {.beforeIdat = Cat({plte, trns})}));
    EXPECT_EQ(png.Transparency(), ptAlpha);
    TBitmap b = Cut(png);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(b.Pixel(1, 0), RGB(255, 127, 127));  // red at alpha 128 over white
    EXPECT_EQ(b.Pixel(2, 0), RGB(0, 0, 255));
}

TEST(PngConvert, FixedTablesForLowDepthsAtEightBits)
{
    // 1 bit: black and white; 2 and 4 bits: the 16 standard colours, nearest colour
    TSamples grey1{2, 1, 0, 1, {0, 1}};
    TBitmap b1 = Cut(Load("g1.png", Encode(grey1), 8));
    EXPECT_EQ(b1.PixelFormat(), pf1bit);
    EXPECT_EQ(b1.Palette(), MonochromePalette());
    EXPECT_EQ(b1.Pixel(0, 0), 0u);
    EXPECT_EQ(b1.Pixel(1, 0), clWhite);

    // A 2-bit sample is scaled by 85. The sample 1 is 43 away from grey 128 and 85 from black, and
    // the sample 2, 170, is 22 away from silver 192 and 42 from grey 128.
    TSamples grey2{4, 1, 0, 2, {0, 1, 2, 3}};
    TBitmap b2 = Cut(Load("g2.png", Encode(grey2), 8));
    EXPECT_EQ(b2.PixelFormat(), pf4bit);
    EXPECT_EQ(b2.Palette(), Standard16Palette());
    // 0, 85, 170, 255 to the nearest of the 16: black, grey 128, silver 192, white
    EXPECT_EQ(b2.PixelIndex(0, 0), 0);
    EXPECT_EQ(b2.PixelIndex(1, 0), 7);
    EXPECT_EQ(b2.PixelIndex(2, 0), 8);
    EXPECT_EQ(b2.PixelIndex(3, 0), 15);
}

// above 8 bits of display a palette picture and a grey of 1, 2 or 4 bits keep every pixel's colour
TEST(PngConvert, OwnColoursAboveEightBitsFixedTablesAtEight)
{
    struct TRow {
        const char* name;
        TSamples samples;
        Bytes plte;  // empty for a grey
        // The expected colours of the single row from left to right, at a display of 32 bits and
        // of 8. Both lists have to be as long as the picture is wide, since one index runs through
        // both.
        std::vector<uint32_t> at32, at8;
    };
    // At 8 bits the gold goes to yellow, the nearest of the 16. Red and blue in a 1-bit picture
    // both turn black, since the table has only black and white. 4-bit greys are scaled by 17, so
    // 1, 7 and 14 are 17, 119 and 238, and the last is nearer to white than to silver.
    const TRow rows[] = {
        {"4-bit palette, a gold that the 16 colours lack", {2, 1, 3, 4, {0, 1}},
         Chunk("PLTE", {255, 214, 0, 0, 0, 128}), {RGB(255, 214, 0), RGB(0, 0, 128)},
         {RGB(255, 255, 0), RGB(0, 0, 128)}},
        {"1-bit palette of red and blue", {2, 1, 3, 1, {0, 1}}, Chunk("PLTE", {255, 0, 0, 0, 0, 255}),
         {RGB(255, 0, 0), RGB(0, 0, 255)}, {RGB(0, 0, 0), RGB(0, 0, 0)}},
        {"2-bit grey", {4, 1, 0, 2, {0, 1, 2, 3}}, {},
         {RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)},
         {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 255, 255)}},
        {"4-bit grey", {3, 1, 0, 4, {1, 7, 14}}, {},
         {RGB(17, 17, 17), RGB(119, 119, 119), RGB(238, 238, 238)},
         {RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)}},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes file = Encode(r.samples, {.beforeIdat = r.plte});
        TBitmap deep = Cut(Load("own.png", file, 32));
        EXPECT_EQ(deep.PixelFormat(), pf24bit);
        TBitmap shallow = Cut(Load("own.png", file, 8));
        // The row's depth decides between 1 and 4 bits; that it is not 24 is enough to show that a
        // fixed table was used.
        EXPECT_NE(shallow.PixelFormat(), pf24bit);
        for (int x = 0; x < int(r.at32.size()); ++x) {
            EXPECT_EQ(deep.Pixel(x, 0), r.at32[size_t(x)]) << x;
            EXPECT_EQ(shallow.Pixel(x, 0), r.at8[size_t(x)]) << x;
        }
    }
}

// key colour mode at both depths: the key's pixels white, the bitmap marked with the key
TEST(PngConvert, PaletteKeyColourAtBothDepths)
{
    TSamples s{3, 1, 3, 4, {0, 1, 2}};
    const Bytes file = Encode(s, {.beforeIdat = Cat({Chunk("PLTE", {255, 214, 0, 9, 9, 9, 0, 0, 255}),
                                                     Chunk("tRNS", {255, 0})})});
    for (int depth : {32, 8}) {
        SCOPED_TRACE(depth);
        TPNGObject png = Load("palkey4.png", file, depth);
        EXPECT_EQ(png.Transparency(), ptKeyColour);
        TBitmap b = Cut(png);
        EXPECT_EQ(b.PixelFormat(), depth == 32 ? pf24bit : pf4bit);
        EXPECT_TRUE(b.Transparent());
        // The key is the palette's own colour at both depths, not the table colour nearest to it.
        EXPECT_EQ(b.TransparentColor(), RGB(9, 9, 9));
        EXPECT_EQ(b.Pixel(0, 0), depth == 32 ? RGB(255, 214, 0) : RGB(255, 255, 0));
        EXPECT_EQ(b.Pixel(1, 0), clWhite);
        EXPECT_EQ(b.Pixel(2, 0), RGB(0, 0, 255));
    }
}

TEST(PngConvert, GreyKeyColourOfEachDepth)
{
    struct TRow {
        int depth;
        uint16_t trns;
        uint32_t key;
    } rows[] = {
        {1, 1, RGB(255, 255, 255)},   {4, 3, RGB(51, 51, 51)},      {8, 77, RGB(77, 77, 77)},
        {2, 1, RGB(17, 17, 17)},      // low byte as a ramp entry: pixel 1 is grey 85, not 17
        {16, 0x1234, RGB(0x34, 0x34, 0x34)},  // low byte, while pixels hold high bytes
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.depth);
        // The samples do not matter here: the key is derived from the chunk and the depth, whether
        // or not a pixel has that value.
        TSamples s = RandomSamples(3, 2, 0, r.depth, 1);
        TPNGObject png = Load("greykey.png", Encode(s, {.beforeIdat = Chunk("tRNS", {uint8_t(r.trns >> 8), uint8_t(r.trns)})}));
        EXPECT_EQ(png.Transparency(), ptKeyColour);
        EXPECT_EQ(png.KeyColour(), r.key);
    }
}

TEST(PngConvert, GammaTable)
{
    // Its first pixel holds the three values whose corrected figures are checked, so one pixel
    // shows the table at work on each channel.
    TSamples s{3, 1, 2, 8, {64, 128, 192, 0, 255, 1, 9, 99, 199}};
    TPNGObject bright = Load("gamma100000.png", Encode(s, {.beforeIdat = Chunk("gAMA", Be32(100000))}));
    // The file value is the gamma times 100000. The figures fit 255 * (v / 255) ^ (1 / 2.2) for a
    // gamma of 1: 64 gives 136.0, 128 gives 186.4 and 192 gives 224.1, cut or rounded to the same
    // bytes.
    EXPECT_EQ(bright.GammaTable()[64], 136);
    EXPECT_EQ(bright.GammaTable()[128], 186);
    EXPECT_EQ(bright.GammaTable()[192], 224);
    EXPECT_EQ(Cut(bright).Pixel(0, 0), RGB(136, 186, 224));

    TPNGObject plain = Load("gamma45455.png", Encode(s, {.beforeIdat = Chunk("gAMA", Be32(45455))}));
    // 0.45455 times 2.2 is 1 as far as a byte can tell, so the most usual gAMA value must change
    // nothing.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(plain.GammaTable()[size_t(i)], i);
    EXPECT_EQ(Pixels(Cut(plain)), Pixels(Cut(Load("nogamma.png", Encode(s)))));

    // only before PLTE and IDAT, and only a non-zero value
    Bytes late = Cat({Chunk("PLTE", {1, 2, 3}), Chunk("gAMA", Be32(100000))});
    // An entry that maps 64 to itself stands for a chunk that was ignored; applied, it would give
    // 136 here.
    EXPECT_EQ(Load("gammalate.png", Encode(s, {.beforeIdat = late})).GammaTable()[64], 64);
    EXPECT_EQ(Load("gammazero.png", Encode(s, {.beforeIdat = Chunk("gAMA", Be32(0))})).GammaTable()[64], 64);
}

TEST(PngConvert, GammaAppliesToPaletteAndGreyRampOnly)
{
    Bytes gamma = Chunk("gAMA", Be32(100000));
    TSamples pal{1, 1, 3, 8, {0}};
    Bytes plte = Chunk("PLTE", {64, 128, 192});
    TSamples rgba{1, 1, 6, 8, {64, 128, 192, 64}};
    TSamples grey2{2, 1, 0, 2, {1, 2}};
    // the palette colour and an 8-bit bitmap: the nearest halftone entry of the corrected colour
    TPNGObject p = Load("gpal.png", Encode(pal, {.beforeIdat = Cat({gamma, plte})}));
    EXPECT_EQ(p.Colours()[0], RGB(136, 186, 224));
    // alpha is not corrected: 64 stays 64
    uint32_t blended = Cut(Load("grgba.png", Encode(rgba, {.beforeIdat = gamma}))).Pixel(0, 0);
    // Worked out with 191 = 255 - 64 for the white. The colour is corrected first and blended
    // afterwards: 64 becomes 136, and (136 * 64 + 191 * 255 + 255) / 256 is 225. Blending the
    // uncorrected 64 would give 207.
    auto blend = [](int s) { return uint8_t((s * 64 + 191 * 255 + 255) / 256); };
    EXPECT_EQ(blended, RGB(blend(136), blend(186), blend(224)));
    TPNGObject g = Load("ggrey2.png", Encode(grey2, {.beforeIdat = gamma}));
    // The ramp of a 2-bit grey has 16 entries in steps of 17, so the sample 1, grey 85, sits at
    // entry 5 and not at entry 1.
    EXPECT_EQ(g.Colours()[5], RGB(g.GammaTable()[85], g.GammaTable()[85], g.GammaTable()[85]));
}

// ---- the same picture stored two ways gives the same source bitmap ----

TEST(PngConvert, SixteenBitEqualsItsHighByteTwin)
{
    // Palette pictures are left out, as they have no 16-bit form.
    for (int type : {0, 2, 4, 6}) {
        SCOPED_TRACE(type);
        TSamples wide = RandomSamples(19, 7, type, 16, 5 + uint32_t(type));
        TSamples narrow = wide;
        narrow.depth = 8;
        // Cuts instead of rounding: 0x12FF becomes 0x12. A conversion that rounded 16-bit samples
        // would differ from this twin.
        for (auto& v : narrow.values)
            v = uint16_t(v >> 8);
        // A value that does change the colours, so the test also covers whether the correction
        // sees the same byte in both pictures.
        Bytes gamma = Chunk("gAMA", Be32(70000));
        TBitmap a = Cut(Load("wide.png", Encode(wide, {.beforeIdat = gamma})));
        TBitmap b = Cut(Load("narrow.png", Encode(narrow, {.beforeIdat = gamma})));
        EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
        EXPECT_EQ(Pixels(a), Pixels(b));
    }
}

TEST(PngConvert, Adam7EqualsNonInterlaced)
{
    // The sizes lie around the 8 x 8 grid of Adam7. At a width of 1 several passes have no pixels
    // at all, 8 fills one cell and 9 starts the next; a height of size + 3 keeps the two sides
    // different.
    for (const TKind& k : kKinds)
        for (uint32_t size : {1u, 2u, 5u, 8u, 9u, 23u}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(size));
            TSamples s = RandomSamples(size, int(size + 3), k.colourType, k.depth, size);
            Bytes before = k.colourType == 3 ? PaletteFor(k.depth, 3) : Bytes{};
            TBitmap a = Cut(Load("adam7.png", Encode(s, {.interlace = 1, .beforeIdat = before})));
            TBitmap b = Cut(Load("plain.png", Encode(s, {.interlace = 0, .beforeIdat = before})));
            EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
            EXPECT_EQ(Pixels(a), Pixels(b));
        }
}

TEST(PngConvert, CutIsANewDrawingEveryTime)
{
    TSamples s = RandomSamples(8, 8, 2, 8, 12);
    TPNGObject png = Load("again.png", Encode(s));
    TBitmap first = Cut(png);
    std::vector<uint32_t> before = Pixels(first);
    // Would show up below if the bitmap shared its pixels with the PNG or with a cut kept from
    // before.
    first.SetPixel(0, 0, RGB(1, 2, 3));  // a change to one bitmap reaches neither the PNG nor the next cut
    EXPECT_EQ(Pixels(Cut(png)), before);
}

// ---- the screen ----

TEST(PngDraw, TransparencyShowsTheBackground)
{
    const uint32_t background = RGB(0, 0, 100);
    TSamples rgba{3, 1, 6, 8, {255, 0, 0, 128, 10, 200, 30, 0, 10, 200, 30, 255}};
    uint32_t out[3] = {};
    // The stride is given in bytes, here the 12 of a single row of three pixels.
    Load("drawrgba.png", Encode(rgba)).Draw(0, 0, 3, 1, out, sizeof out, background);
    // The formula of the blend over white, with the background in its place. The blue channel is
    // (0 * 128 + 127 * 100 + 255) / 256 = 50, and green is 0 on both sides and stays 0.
    EXPECT_EQ(out[0], RGB((255 * 128 + 255) / 256, 255 / 256, (127 * 100 + 255) / 256));
    EXPECT_EQ(out[1], background);
    EXPECT_EQ(out[2], RGB(10, 200, 30));

    TSamples rgb{2, 1, 2, 8, {0, 255, 0, 1, 2, 3}};
    uint32_t key[2] = {};
    Load("drawkey.png", Encode(rgb, {.beforeIdat = Chunk("tRNS", {0, 0, 0, 255, 0, 0})}))
        .Draw(0, 0, 2, 1, key, sizeof key, background);
    // The cut paints the key's pixels white, but drawing has to leave them out. So Draw() cannot
    // simply copy the cut.
    EXPECT_EQ(key[0], background);
    EXPECT_EQ(key[1], RGB(1, 2, 3));
}

TEST(PngDraw, AnAreaEqualsThatPartOfTheWholeDrawing)
{
    for (int type : {0, 2, 3, 4, 6}) {
        SCOPED_TRACE(type);
        TSamples s = RandomSamples(40, 30, type, 8, 77);
        TPNGObject png = Load("area.png", Encode(s, {.beforeIdat = type == 3 ? PaletteFor(8, 1) : Bytes{}}));
        std::vector<uint32_t> whole(40 * 30);
        png.Draw(0, 0, 40, 30, whole.data(), 40 * 4, clWhite);
        if (type != 3)  // in a palette picture the cut takes the nearest halftone colours
            EXPECT_EQ(whole, Pixels(Cut(png)));
        // The filler has a non-zero top byte, which a colour 0x00RRGGBB does not have, so a pixel
        // that was not written cannot match by chance.
        std::vector<uint32_t> part(7 * 5, 0xDEADBEEF);
        // Columns 31 to 37 and rows 22 to 26, inside the 40 x 30 picture and starting away from
        // its edges, so a mix-up of offsets and strides shows.
        png.Draw(31, 22, 7, 5, part.data(), 7 * 4, clWhite);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(part[size_t(y * 7 + x)], whole[size_t((22 + y) * 40 + 31 + x)]);
    }
}

// ---- hostile files ----

TEST(PngHostile, EveryTruncationFailsWithAPngMessage)
{
    TSamples s = RandomSamples(7, 6, 3, 4, 8);
    // Small, but with a palette, transparency, Adam7 and several IDAT chunks, so that the cuts
    // fall into many different states of the reader.
    Bytes file = Encode(s, {.interlace = 1, .idatPiece = 9,
                            .beforeIdat = Cat({PaletteFor(4, 2), Chunk("tRNS", {0, 128, 7})})});
    // Starts with an empty file and ends one byte short of the whole, where only the last CRC byte
    // of IEND is missing. Even that must fail, although the picture itself is complete.
    for (size_t n = 0; n < file.size(); ++n) {
        Bytes cut(file.begin(), file.begin() + ptrdiff_t(n));
        TPNGObject png;
        // EPNGError is asked for, not just any exception: a truncated file has to be reported as a
        // bad PNG.
        EXPECT_THROW(png.LoadFromFile(WriteFile("truncated.png", cut)), EPNGError) << n << " bytes";
    }
}

TEST(PngHostile, DamagedBytesNeverCrash)
{
    // CRCs are recomputed after each change, so the damage reaches the decoder itself
    TSamples s = RandomSamples(9, 8, 6, 16, 4);
    Bytes raw = Filtered(s, 1, -1);
    std::mt19937 r(1);
    for (int round = 0; round < 300; ++round) {
        // The IHDR data of the 9 x 8 RGBA picture: width, height, 16 bits, type 6, compression 0,
        // filter 0, Adam7. It has to describe what Filtered() produced above.
        Bytes header = {0, 0, 0, 9, 0, 0, 0, 8, 16, 6, 0, 0, 1};
        Bytes data = raw;
        // Changes one of bytes 8 to 12, from the depth to the interlace method. The width and
        // height stay as they are, so that no round turns into a test of huge allocations.
        if (round % 2)
            header[size_t(8 + r() % 5)] = uint8_t(r());
        for (int k = 0; k < 3; ++k)
            data[r() % data.size()] = uint8_t(r());
        Bytes file = Cat({Signature(), Chunk("IHDR", header), IdatChunks(Compress(data), 50), End()});
        TPNGObject png;
        // Loading and refusing are both fine. What fails the test is a crash, an exception not
        // derived from Exception, or a cut whose width disagrees with the picture.
        try {
            png.LoadFromFile(WriteFile("damaged.png", file));
            TBitmap b = Cut(png);
            EXPECT_EQ(b.Width(), png.Width());
        } catch (const Exception&) {
        }
    }
}

TEST(PngHostile, HugeHeaderWithLittleDataFailsWithoutTouchingItsMemory)
{
    // 65535 x 65535 grey is 4 GiB of pixels: it is refused or reserved untouched, and the few
    // bytes of data end the picture long before its rows
    // (with no pixel limit, as --max-pixels 0 loads it)
    Bytes file = Cat({Signature(), Ihdr(65535, 65535, 8, 0), IdatChunks(Compress(Bytes(1000, 0)), 1 << 16), End()});
    TLoadOptions unlimited;
    unlimited.Limits.MaxPixels = 0;
    TPNGObject png;
    // Two endings are accepted because it depends on the machine whether 4 GiB can be reserved. If
    // they can, the short data is what gets reported.
    try {
        png.LoadFromFile(WriteFile("huge.png", file), unlimited);
        FAIL();
    } catch (const EPNGMissingMultipleIDAT&) {
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), testkit::Sys("Cannot allocate memory"));
    }
    // Eight bytes a pixel in the file, some 32 GiB in all. Which error comes first is left open;
    // the load just has to end in one.
    Bytes rgba = Cat({Signature(), Ihdr(65535, 65535, 16, 6), IdatChunks(Compress(Bytes(1000, 0)), 1 << 16), End()});
    EXPECT_THROW(png.LoadFromFile(WriteFile("huge-rgba.png", rgba), unlimited), Exception);
}

TEST(PngHostile, DecompressionBombStopsAtThePicturesSize)
{
    // 64 MiB of zeros for a 16 x 16 picture: inflate stops after 272 bytes with a data error
    std::vector<uint8_t> zeros(64 << 20, 0);
    // The 272 bytes are 16 rows of 1 filter byte and 16 samples. The file itself stays small,
    // since zeros compress extremely well, so its size gives no warning of the 64 MiB inside.
    Bytes file = Cat({Signature(), Ihdr(16, 16, 8, 0), IdatChunks(Compress(zeros, 9), 1 << 16), End()});
    EXPECT_THROW(Load("bomb.png", file), EPNGZLIBError);
}

TEST(PngHostile, PaletteIndicesBeyondThePaletteAreBlack)
{
    TSamples s{3, 1, 3, 8, {0, 1, 200}};
    TPNGObject png = Load("shortpal.png", Encode(s, {.beforeIdat = Chunk("PLTE", {255, 255, 255, 9, 9, 9})}));
    // The colour table reaches beyond the two entries of the file, and the rest of it is black. An
    // index of 200 therefore reads a defined entry and is not an error.
    EXPECT_EQ(png.Colours()[200], 0u);
    EXPECT_EQ(Cut(png).Pixel(2, 0), 0u);
}

// The header peek (the slicer budgets a load from it) states the alpha plane that a picture with
// an alpha channel makes the load hold, one byte a pixel of every row beside its colours; a tRNS
// chunk keeps its alpha in the palette or a key colour, no plane, so a picture with one peeks as
// the same picture without.
TEST(PngPeek, StatesTheAlphaPlaneOfAnAlphaChannel)
{
    constexpr uint32_t kWidth = 3001, kHeight = 2000;
    const auto peekBytes = [&](int depth, int colourType, const Bytes& trns) {
        // Only the signature, the header and perhaps a tRNS chunk, with neither palette nor image
        // data. The peek has to be content with that, where a load would fail.
        const Bytes file = Cat({Signature(), Ihdr(kWidth, kHeight, depth, colourType), trns});
        TMemoryStream stream(file.data(), file.size());
        const THeaderPeek peek = TPNGObject::PeekHeader(stream, TLoadOptions());
        EXPECT_EQ(peek.Width, kWidth);
        EXPECT_EQ(peek.Height, kHeight);
        return peek.Bytes(TLoadOptions());
    };
    const uint64_t plane = THeaderPeek::Stride(kWidth, 8) * kHeight;
    struct TPair {
        int depth, opaque, withAlpha;
    };
    // Grey against grey with alpha, and RGB against RGBA, at both depths. The plane is one byte a
    // pixel even for 16-bit samples, so the same amount is expected for all four.
    for (const TPair& p : {TPair{8, 0, 4}, TPair{16, 0, 4}, TPair{8, 2, 6}, TPair{16, 2, 6}}) {
        const uint64_t opaque = peekBytes(p.depth, p.opaque, {}), alpha = peekBytes(p.depth, p.withAlpha, {});
        // the unfilter's rows grow with the samples too, by a few rows' bytes
        EXPECT_GE(alpha, opaque + plane) << p.depth << " bits, colour type " << p.withAlpha;
        // The margin is 16 * 3001 = 48,016 bytes, while the plane takes about 6 million. It leaves
        // room for the longer row buffers but not for a second plane or a wider alpha.
        EXPECT_LT(alpha, opaque + plane + 16 * uint64_t(kWidth)) << p.depth << " bits, colour type " << p.withAlpha;
    }
    // Exactly equal, without a margin: the rows are the same length with and without tRNS, and so
    // are the planes.
    EXPECT_EQ(peekBytes(8, 3, Chunk("tRNS", {0, 128})), peekBytes(8, 3, {}));
    EXPECT_EQ(peekBytes(8, 2, Chunk("tRNS", {0, 1, 0, 2, 0, 3})), peekBytes(8, 2, {}));
}

}  // namespace

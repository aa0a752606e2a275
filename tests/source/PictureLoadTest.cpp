// Loading a picture file by its extension: the rule that finds the extension, the table that maps
// it to a graphic class, and the messages of every failure; a failed load keeps the old picture.

#include "Bmp.h"
#include "Corpora.h"
#include "SystemText.h"
#include "Files.h"
#include "IconMetafile.h"
#include "Jpeg.h"
#include "Memory.h"
#include "Png.h"

#include "Bitmap.h"
#include "system/Errors.h"
#include "FileFormats.h"
#include "Picture.h"
#include "PngErrors.h"
#include "system/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>

using namespace vardolin;

namespace {

TEST(FileFormatsList, HoldsTheSevenEntriesInOrder)
{
    const auto& entries = TFileFormatsList::Instance().Entries();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"wmf", "TMetafile"}, {"emf", "TMetafile"}, {"ico", "TIcon"},      {"bmp", "TBitmap"},
        {"jpeg", "TJPEGImage"}, {"jpg", "TJPEGImage"}, {"png", "TPNGObject"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].extension, expected[i].first) << i;
        EXPECT_EQ(entries[i].className, expected[i].second) << i;
    }
}

TEST(FileFormatsList, LaterEntriesWin)
{
    TFileFormatsList list;
    list.Add({"bmp", "TFirst", "", nullptr});
    list.Add({"bmp", "TSecond", "", nullptr});
    ASSERT_NE(list.Find("BMP"), nullptr);
    EXPECT_EQ(list.Find("BMP")->className, "TSecond");
    EXPECT_EQ(list.Find("gif"), nullptr);
}

// The extension of a path and the class it selects ("" when none).
struct TExtensionRow {
    const char* name;
    std::string path;
    std::string extension;
    std::string className;
    friend void PrintTo(const TExtensionRow& r, std::ostream* os) { *os << r.name; }
};

class ExtensionRule : public ::testing::TestWithParam<TExtensionRow> {};

TEST_P(ExtensionRule, FindsTheExtensionAndItsClass)
{
    const TExtensionRow& r = GetParam();
    EXPECT_EQ(TPicture::ExtensionOf(r.path), r.extension);
    const auto* entry = TFileFormatsList::Instance().Find(r.extension);
    EXPECT_EQ(entry ? entry->className : std::string(), r.className);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExtensionRule,
    ::testing::Values(TExtensionRow{"upper_jpg", "/p/PHOTO.JPG", "JPG", "TJPEGImage"},
                      TExtensionRow{"mixed_jpeg", "/p/Photo.Jpeg", "Jpeg", "TJPEGImage"},
                      TExtensionRow{"upper_png", "a.PNG", "PNG", "TPNGObject"},
                      TExtensionRow{"last_dot_counts", "/p/photo.tar.PNG", "PNG", "TPNGObject"},
                      TExtensionRow{"bmp", "/p/x.bmp", "bmp", "TBitmap"},
                      TExtensionRow{"icon", "/p/x.ICO", "ICO", "TIcon"},
                      TExtensionRow{"wmf", "x.wmf", "wmf", "TMetafile"},
                      TExtensionRow{"emf", "x.Emf", "Emf", "TMetafile"},
                      TExtensionRow{"none", "/p/photo", "", ""},
                      TExtensionRow{"ends_in_dot", "/p/photo.", "", ""},
                      TExtensionRow{"dot_in_folder_only", "/p/v1.2/photo", "", ""},
                      TExtensionRow{"dot_in_folder_and_name", "/p/v1.2/photo.bmp", "bmp", "TBitmap"},
                      TExtensionRow{"hidden_file", "/p/.bmp", "bmp", "TBitmap"},
                      // on Linux "\" and ":" are characters of a name, not separators
#ifdef _WIN32
                      // Windows: "\\" separates and ":" names a drive, so neither is part of an extension
                      TExtensionRow{"backslash_separates", "a.b\\x", "", ""},
                      TExtensionRow{"backslash_before_the_name", "C:\\p.q\\photo.bmp", "bmp", "TBitmap"},
                      TExtensionRow{"colon_ends_it", "/p/photo.bmp:1", "", ""},
#else
                      // Linux: both are ordinary characters of a name
                      TExtensionRow{"backslash_is_a_character", "a.b\\x", "b\\x", ""},
                      TExtensionRow{"colon_is_a_character", "/p/photo.bmp:1", "bmp:1", ""},
#endif
                      TExtensionRow{"gif", "/p/x.gif", "gif", ""}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> TwoByTwoBmp()
{
    testkit::bmp::TBmp b;
    b.width = 2;
    b.height = 2;
    b.pixels = testkit::bmp::PackRows({{0x0000FF, 0x00FF00}, {0xFF0000, 0xFFFFFF}}, 24);
    return testkit::bmp::File(b);
}

std::vector<uint8_t> SmallPng() { return testkit::png::Encode(testkit::png::RandomSamples(32, 32, 2, 8, 3)); }
std::vector<uint8_t> SmallJpeg() { return testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 8, 3)); }
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

const std::vector<uint8_t> kJpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

// A file of that name and content, loaded into a picture; the expected class, or the message.
struct TLoadRow {
    const char* name;
    std::string fileName;          // in the test's folder; "" for a path given in full below
    std::vector<uint8_t> content;  // not written when `missing`
    bool missing = false;
    std::string className;  // on success
    std::string message;    // on failure
    friend void PrintTo(const TLoadRow& r, std::ostream* os) { *os << r.name; }
};

class LoadByExtension : public ::testing::TestWithParam<TLoadRow> {};

// the same bytes in memory, read by the reader that the file name's extension names: the same
// class, or the same message (a missing file has no bytes to read)
void ExpectTheSameFromMemory(const TLoadRow& r)
{
    if (r.missing)
        return;
    TPicture picture;
    TMemoryStream stream(r.content.data(), r.content.size());
    try {
        picture.LoadFromStream(stream, TPicture::ExtensionOf(r.fileName));
        ASSERT_TRUE(r.message.empty()) << "loaded from memory";
        EXPECT_EQ(std::string(picture.Graphic()->ClassName()), r.className);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), r.message) << "from memory";
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
}

TEST_P(LoadByExtension, LoadsOrFailsWithItsMessage)
{
    const TLoadRow& r = GetParam();
    ExpectTheSameFromMemory(r);
    const std::string path = r.missing ? testkit::TempDir() + "/" + r.fileName : testkit::WriteFile(r.fileName, r.content);
    TPicture picture;
    if (r.message.empty()) {
        ASSERT_NO_THROW(picture.LoadFromFile(path));
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(std::string(picture.Graphic()->ClassName()), r.className);
        return;
    }
    try {
        picture.LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const Exception& e) {
        std::string expected = r.message;
        if (auto at = expected.find("<path>"); at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(e.Message(), testkit::Sys(expected));
    }
    EXPECT_EQ(picture.Graphic(), nullptr);
}

const std::string kUnknown = "Unknown picture file extension (.";

INSTANTIATE_TEST_SUITE_P(
    Files, LoadByExtension,
    ::testing::Values(
        TLoadRow{"bmp", "two.bmp", TwoByTwoBmp(), false, "TBitmap", ""},
        TLoadRow{"upper_bmp", "TWO.BMP", TwoByTwoBmp(), false, "TBitmap", ""},
        TLoadRow{"empty_bmp", "empty.bmp", {}, false, "TBitmap", ""},
        TLoadRow{"no_extension", "photo", TwoByTwoBmp(), false, "", kUnknown + ")"},
        TLoadRow{"ends_in_dot", "photo.", TwoByTwoBmp(), false, "", kUnknown + ")"},
        TLoadRow{"gif", "photo.gif", TwoByTwoBmp(), false, "", kUnknown + "gif)"},
        TLoadRow{"upper_gif", "photo.GIF", TwoByTwoBmp(), false, "", kUnknown + "GIF)"},
        // the extension is looked at before the file: a missing .gif is still an unknown extension
        TLoadRow{"missing_gif", "missing.gif", {}, true, "", kUnknown + "gif)"},
        TLoadRow{"missing_file", "missing.bmp", {}, true, "",
                 "Cannot open file \"<path>\". No such file or directory"},
        TLoadRow{"jpeg_data_as_bmp", "photo.bmp", kJpegStart, false, "", "Bitmap image is not valid"},
        TLoadRow{"bmp_cut_in_file_header", "cut.bmp", {'B', 'M', 0, 0}, false, "", "Stream read error"},
        TLoadRow{"bmp_data_as_icon", "two.ico", TwoByTwoBmp(), false, "", "Icon image is not valid"},
        TLoadRow{"bmp_data_as_wmf", "two.wmf", TwoByTwoBmp(), false, "", "Metafile is not valid"},
        TLoadRow{"bmp_data_as_emf", "two.emf", TwoByTwoBmp(), false, "", "Metafile is not valid"},
        TLoadRow{"png", "small.png", SmallPng(), false, "TPNGObject", ""},
        // a file that ends inside a chunk fails its CRC
        TLoadRow{"png_cut_short", "short.png", Truncated(SmallPng(), 40), false, "", EPngInvalidCRC().Message()},
        TLoadRow{"jpeg", "small.jpg", SmallJpeg(), false, "TJPEGImage", ""},
        TLoadRow{"bmp_data_as_jpeg", "two.jpg", TwoByTwoBmp(), false, "", "JPEG error #53"},
        TLoadRow{"icon", "one.ico", testkit::ico::File({{32, 32, 32, SmallPng()}}), false, "TIcon", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadByExtension, FolderNamedLikeAPictureCannotBeOpened)
{
    const std::string dir = testkit::TempDir() + "/folder.bmp";
    mkdir(dir.c_str(), 0700);
    TPicture picture;
    try {
        picture.LoadFromFile(dir);
        FAIL() << "loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), testkit::Sys("Cannot open file \"" + dir + "\". Is a directory"));
    }
}

// The corpora's JPEG and PNG files under names of every case reach their readers.
TEST(LoadByExtension, JpegAndPngNamesReachTheirReaders)
{
    const std::string corpora = testkit::Corpus();
    VARDOLIN_REQUIRE_CORPUS(corpora);
    const std::vector<uint8_t> jpeg = testkit::ReadFile(corpora + "/jpeg/testorig.jpg");
    const std::vector<uint8_t> png = testkit::ReadFile(corpora + "/pngsuite/basn2c08.png");
    const struct {
        const char* name;
        const std::vector<uint8_t>& content;
        const char* className;
        int width, height;
    } rows[] = {{"PHOTO.JPG", jpeg, "TJPEGImage", 227, 149},
                {"Photo.Jpeg", jpeg, "TJPEGImage", 227, 149},
                {"a.PNG", png, "TPNGObject", 32, 32},
                {"photo.tar.PNG", png, "TPNGObject", 32, 32}};
    for (const auto& r : rows) {
        TPicture picture;
        try {
            picture.LoadFromFile(testkit::WriteFile(r.name, r.content));
        } catch (const Exception& e) {
            ADD_FAILURE() << r.name << ": " << e.Message();
            continue;
        }
        EXPECT_EQ(std::string(picture.Graphic()->ClassName()), r.className) << r.name;
        EXPECT_EQ(picture.Width(), r.width) << r.name;
        EXPECT_EQ(picture.Height(), r.height) << r.name;
    }
}

TEST(LoadByExtension, FailedSecondLoadKeepsTheFirstPicture)
{
    TPicture picture;
    picture.LoadFromFile(testkit::WriteFile("first.bmp", TwoByTwoBmp()));
    TGraphic* first = picture.Graphic();
    ASSERT_NE(first, nullptr);

    for (const std::string& bad : {testkit::WriteFile("second.bmp", kJpegStart),
                                   testkit::WriteFile("second.gif", TwoByTwoBmp()),
                                   testkit::TempDir() + "/absent.bmp"}) {
        EXPECT_THROW(picture.LoadFromFile(bad), Exception) << bad;
        EXPECT_EQ(picture.Graphic(), first) << bad;
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(picture.Height(), 2);
        EXPECT_EQ(static_cast<TBitmap*>(first)->Pixel(0, 0), 0xFF0000u);
    }

    // an empty BMP replaces the picture: it loads, as a 0 x 0 one
    picture.LoadFromFile(testkit::WriteFile("empty-after.bmp", {}));
    EXPECT_NE(picture.Graphic(), first);
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// The pixel limit: every reader that decodes by a header's size refuses a picture beyond it as
// the header states it, naming the size and the limit; a picture of exactly the limit loads. 40 x 30
// pictures stand for huge ones: the check is the same multiplication.
struct TLimitRow {
    const char* name;
    const char* extension;
    std::function<std::vector<uint8_t>()> make;
};

void PrintTo(const TLimitRow& row, std::ostream* os) { *os << row.name; }

std::vector<uint8_t> LimitBmp(int32_t height, uint16_t bits, uint32_t compression = 0)
{
    testkit::bmp::TBmp b;
    b.width = 40;
    b.height = height;
    b.bits = bits;
    b.compression = compression;
    if (bits <= 8)
        b.clrUsed = 2, b.palette = {0x000000, 0xFFFFFF};
    // run-length: a run of 40 and an end of line a row; plain: whatever bytes
    for (int row = 0; row < 30; ++row)
        for (int i = 0; i < 160; ++i)
            b.pixels.push_back(compression ? uint8_t(i == 0 ? 40 : 0) : uint8_t(i + row));
    return testkit::bmp::File(b);
}

std::vector<uint8_t> LimitJpeg(int components, bool arithmetic, bool progressive)
{
    testkit::jpeg::TEncodeOptions o;
    o.inputSpace = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    o.arithmetic = arithmetic;
    o.progressive = progressive;
    return testkit::jpeg::Encode(testkit::jpeg::NoisySamples(40, 30, components), o);
}

std::vector<uint8_t> LimitPng(int colourType, int interlace = 0)
{
    testkit::png::TEncodeOptions o;
    o.interlace = interlace;
    if (colourType == 3)
        o.beforeIdat = testkit::png::Chunk("PLTE", std::vector<uint8_t>(768, 9));
    return testkit::png::Encode(testkit::png::RandomSamples(40, 30, colourType, 8, 5), o);
}

std::vector<uint8_t> LimitIcon(bool png)
{
    testkit::ico::TImage image;
    image.width = 40;
    image.height = 30;
    image.bits = 8;
    image.palette = {0x000000, 0xFFFFFF};
    image.xor_.assign(30, std::vector<uint32_t>(40, 1));
    image.mask.assign(30, std::vector<uint32_t>(40, 0));
    return testkit::ico::File({{40, 30, png ? 32 : 8, png ? LimitPng(6) : image.Bytes()}});
}

class PixelLimit : public testing::TestWithParam<TLimitRow> {};

TEST_P(PixelLimit, RefusesBeyondTheLimitFromTheHeader)
{
    const TLimitRow& row = GetParam();
    const std::string path = testkit::WriteFile(std::string(row.name) + "." + row.extension, row.make());
    for (const uint64_t limit : {uint64_t(1200), uint64_t(0)}) {
        TLoadOptions options;
        options.Limits.MaxPixels = limit;
        TPicture picture;
        ASSERT_NO_THROW(picture.LoadFromFile(path, options)) << limit;
        EXPECT_EQ(picture.Width(), 40);
        EXPECT_EQ(picture.Height(), 30);
    }
    TLoadOptions options;
    options.Limits.MaxPixels = 1199;
    try {
        TPicture().LoadFromFile(path, options);
        ADD_FAILURE() << "loaded";
    } catch (const EPixelLimit& e) {
        EXPECT_EQ(e.Message(), "The picture is 40 x 30 pixels, larger than the largest that is opened, 1199 pixels");
        EXPECT_EQ(e.Width(), 40u);
        EXPECT_EQ(e.Height(), 30u);
        EXPECT_EQ(e.Limit(), 1199u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, PixelLimit,
    testing::Values(TLimitRow{"BmpBottomUp24", "bmp", [] { return LimitBmp(30, 24); }},
                    TLimitRow{"BmpTopDown32", "bmp", [] { return LimitBmp(-30, 32); }},
                    TLimitRow{"BmpRle8", "bmp", [] { return LimitBmp(30, 8, 1); }},
                    TLimitRow{"PngRgba", "png", [] { return LimitPng(6); }},
                    TLimitRow{"PngPaletteInterlaced", "png", [] { return LimitPng(3, 1); }},
                    TLimitRow{"JpegBaseline", "jpg", [] { return LimitJpeg(3, false, false); }},
                    TLimitRow{"JpegArithmeticGrey", "jpg", [] { return LimitJpeg(1, true, false); }},
                    TLimitRow{"JpegProgressive", "jpeg", [] { return LimitJpeg(3, false, true); }},
                    TLimitRow{"IconBitmap", "ico", [] { return LimitIcon(false); }},
                    TLimitRow{"IconPng", "ico", [] { return LimitIcon(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit's own words: a square limit as its side, the window's default among them.
TEST(PixelLimit, MessageNamesTheSizeAndTheLimit)
{
    EXPECT_EQ(EPixelLimit(65500, 65500, TLimitOptions::DefaultMaxPixels).Message(),
              "The picture is 65500 x 65500 pixels, larger than the largest that is opened, 16384 x 16384 pixels");
    EXPECT_EQ(EPixelLimit(3, 1, 1).Message(), "The picture is 3 x 1 pixels, larger than the largest that is opened, 1 x 1 pixels");
    EXPECT_EQ(EPixelLimit(4, 1, 3).Message(), "The picture is 4 x 1 pixels, larger than the largest that is opened, 3 pixels");
    // the header's word, unclipped, and no overflow in the product
    TLimitOptions limits;
    EXPECT_FALSE(limits.AllowsPixels(UINT64_MAX, UINT64_MAX));
    EXPECT_TRUE(limits.AllowsPixels(16384, 16384));
    EXPECT_FALSE(limits.AllowsPixels(16384, 16385));
    EXPECT_TRUE(limits.AllowsPixels(uint64_t(16384) * 16384, 1));
    EXPECT_TRUE(limits.AllowsPixels(0, UINT64_MAX));
}

#ifndef _WIN32
// A pipe and a device tell no size: they are read to their end, under the ceiling, with the result
// of a file holding the same bytes; an endless one is refused.
std::vector<uint32_t> Pixels(const TPicture& picture)
{
    TBitmap bitmap;
    picture.Graphic()->AssignTo(bitmap);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(bitmap.Pixel(x, y));
    return pixels;
}

TEST(LoadByExtension, PipesAndDevicesAreReadToTheirEnd)
{
    testkit::TTempFolder dir("vardolin-pipe");
    // 700 x 700 at 24 bits: more than one block of what a pipe brings
    testkit::bmp::TBmp large;
    large.width = 700;
    large.height = 700;
    for (size_t i = 0; i < size_t(700) * 2100; ++i)
        large.pixels.push_back(uint8_t(i * 7 + i / 2100));
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"bmp", TwoByTwoBmp()}, {"jpg", SmallJpeg()}, {"png", SmallPng()}, {"bmp", testkit::bmp::File(large)}};
    int serial = 0;
    for (const auto& [ext, bytes] : files) {
        const std::string n = std::to_string(++serial) + "." + ext;
        const std::string file = dir / ("file" + n), fifo = dir / ("pipe" + n);
        testkit::WriteFileAt(file, bytes);
        // in writes of 100 bytes: the reader takes what each read brings
        const testkit::TPipeFeed feed(fifo, bytes, 100);
        TPicture fromPipe, fromFile;
        EXPECT_NO_THROW(fromPipe.LoadFromFile(fifo)) << ext;
        fromFile.LoadFromFile(file);
        ASSERT_NE(fromPipe.Graphic(), nullptr) << ext;
        EXPECT_EQ(fromPipe.Width(), fromFile.Width()) << ext;
        EXPECT_EQ(Pixels(fromPipe), Pixels(fromFile)) << ext;
    }

    // a device: /dev/null reads as an empty file, /dev/zero never ends
    std::filesystem::create_symlink("/dev/null", dir / "null.bmp");
    TPicture empty;
    empty.LoadFromFile(dir / "null.bmp");
    EXPECT_EQ(empty.Width(), 0);
    // A format with a signature refuses the endless zeros at their first block, with the message
    // a file of those bytes gets; one without (an icon) holds no more than the ceiling on the way,
    // never a second copy of it.
    TLoadOptions small;
    small.Limits.Memory = std::make_shared<TPixelAllocator>(uint64_t(64) << 20);
    testkit::WriteFileAt(dir / "zeros", std::vector<uint8_t>(size_t(1) << 20, 0));
    for (const char* ext : {"bmp", "jpg", "png", "ico"}) {
        const std::string zero = dir / ("zero." + std::string(ext)), zeros = dir / ("zeros." + std::string(ext));
        std::filesystem::create_symlink("/dev/zero", zero);
        std::filesystem::create_symlink(dir / "zeros", zeros);
        std::string expected = testkit::Sys("Cannot allocate memory");
        if (std::string(ext) != "ico") {
            try {
                TPicture().LoadFromFile(zeros, small);
                ADD_FAILURE() << ext << ": zeros load";
            } catch (const Exception& e) {
                expected = e.Message();
            }
        }
        TPicture endless;
        testkit::TPeakGrowth memory;
        try {
            endless.LoadFromFile(zero, small);
            ADD_FAILURE() << ext << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), expected) << ext;
        }
        if (memory.Resettable() && !testkit::kAddressSanitizer)
            EXPECT_LT(memory.Growth(), std::string(ext) == "ico" ? uint64_t(80) << 20 : uint64_t(8) << 20) << ext;
    }
}

// A pipe beyond the pixel limit is refused from its header in the first block: endless bytes
// after the picture's own would otherwise be read to the ceiling.
TEST(LoadByExtension, APipeBeyondThePixelLimitIsRefusedFromItsFirstBlock)
{
    testkit::TTempFolder dir("vardolin-pipe-limit");
    TLoadOptions options;
    options.Limits.Memory = std::make_shared<TPixelAllocator>(uint64_t(64) << 20);
    options.Limits.MaxPixels = 1199;
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"bmp", LimitBmp(30, 24)}, {"png", LimitPng(2)}, {"jpg", LimitJpeg(3, false, false)}};
    for (const auto& [ext, bytes] : files) {
        const testkit::TPipeFeed feed(dir / ("endless." + std::string(ext)), bytes, SIZE_MAX, true);
        testkit::TPeakGrowth memory;
        try {
            TPicture().LoadFromFile(dir / ("endless." + std::string(ext)), options);
            ADD_FAILURE() << ext << ": loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "The picture is 40 x 30 pixels, larger than the largest that is opened, 1199 pixels")
                << ext;
        }
        if (memory.Resettable() && !testkit::kAddressSanitizer)
            EXPECT_LT(memory.Growth(), uint64_t(8) << 20) << ext;
    }
}

// A BMP whose file ends before the bytes it had when its reading began: cut short while it was
// read, as a stream that promises more than it gives stands for
TEST(LoadByExtension, ABmpCutShortWhileItIsReadFails)
{
    class TShrinking : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        int64_t Size() const override { return TMemoryStream::Size() + 64; }
    };
    testkit::bmp::TBmp b;
    b.width = 8;
    b.height = 8;
    b.pixels.assign(5 * 24, 0x40);  // 5 of its 8 rows: the stream promises 64 bytes more
    const std::vector<uint8_t> file = testkit::bmp::File(b);
    TShrinking stream(file.data(), file.size());
    TPicture picture;
    try {
        picture.LoadFromStream(stream, "bmp");
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
}
#endif

}  // namespace

// Every file of PngSuite: the valid ones give libpng's pixels through our conversion rules, the
// broken ones (x*.png) fail with their message.
//
// Where our rules differ from libpng's reading: libpng leaves gamma to the caller (our reference
// applies the file's gAMA by our table, as the cut does); chunks libpng checks that we pass over
// (cHRM, unknown ancillary ones) change nothing here.
#include "PngErrors.h"
#include "Corpora.h"
#include "PngReference.h"
#include "PngImage.h"
#include "PngInflater.h"
#include "PngRowDecoder.h"
#include "PngUnfilter.h"

#include "Files.h"
#include "Png.h"

#include "Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <typeindex>
#include <zlib.h>

using namespace vardolin;
using namespace pngtest;

namespace {

const std::filesystem::path kSuite = std::filesystem::path(testkit::Corpus("pngsuite"));

std::vector<std::string> SuiteFiles()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kSuite, ec))
        if (e.path().extension() == ".png")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        names.push_back("missing");  // one row that skips itself
    return names;
}

std::string RowName(const testing::TestParamInfo<std::string>& info)
{
    std::string n = info.param.substr(0, info.param.find('.'));
    std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
}

// what each broken file of the suite is, and the failure it meets first
const std::map<std::string, std::type_index>& BrokenKinds()
{
    static const std::map<std::string, std::type_index> kinds = {
        {"xc1n0g08.png", typeid(EPngInvalidIHDR)},        // colour type 1
        {"xc9n2c08.png", typeid(EPngInvalidIHDR)},        // colour type 9
        {"xcrn0g04.png", typeid(EPNGInvalidFileHeader)},  // signature with CR LF turned into LF
        {"xcsn0g01.png", typeid(EPngInvalidCRC)},         // wrong CRC of an IDAT chunk
        {"xd0n2c08.png", typeid(EPngInvalidIHDR)},        // bit depth 0
        {"xd3n2c08.png", typeid(EPngInvalidIHDR)},        // bit depth 3
        {"xd9n2c08.png", typeid(EPngInvalidIHDR)},        // bit depth 99
        {"xdtn0g01.png", typeid(EPNGNoImageData)},        // no IDAT chunk
        {"xhdn0g08.png", typeid(EPngInvalidCRC)},         // wrong CRC of the IHDR chunk
        {"xlfn0g04.png", typeid(EPNGInvalidFileHeader)},  // signature with LF turned into CR LF
        {"xs1n0g01.png", typeid(EPNGInvalidFileHeader)},  // signature byte 1 changed
        {"xs2n0g01.png", typeid(EPNGInvalidFileHeader)},  // signature byte 2 changed
        {"xs4n0g01.png", typeid(EPNGInvalidFileHeader)},  // signature byte 4 changed
        {"xs7n0g01.png", typeid(EPNGInvalidFileHeader)},  // signature byte 7 changed
    };
    return kinds;
}

class PngSuite : public testing::TestWithParam<std::string> {};

TEST_P(PngSuite, DecodesOrFailsAsItShould)
{
    VARDOLIN_REQUIRE_CORPUS(kSuite.string());
    const std::string& name = GetParam();
    std::string path = (kSuite / name).string();
    if (name[0] != 'x') {
        TLibpngImage reference = ReadWithLibpng(path);
        ASSERT_EQ(reference.error, "") << "libpng refuses a valid file";
        TExpected expected = ExpectedBitmap(reference);
        TPNGObject png;
        png.LoadFromFile(path);
        TBitmap bitmap;
        png.AssignTo(bitmap);
        ASSERT_EQ(bitmap.Width(), int(reference.width));
        ASSERT_EQ(bitmap.Height(), int(reference.height));
        EXPECT_EQ(int(bitmap.PixelFormat()), expected.bits);
        size_t wrong = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                if (bitmap.Pixel(x, y) != expected.colours[size_t(y) * reference.width + size_t(x)])
                    ++wrong;
        EXPECT_EQ(wrong, 0u);
        return;
    }
    auto kind = BrokenKinds().find(name);
    ASSERT_NE(kind, BrokenKinds().end()) << "a broken file without its expected failure";
    TPNGObject png;
    try {
        png.LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const EPNGError& e) {
        EXPECT_EQ(std::type_index(typeid(e)), kind->second) << e.Message();
        EXPECT_FALSE(e.Message().empty());
    }
}

TEST_P(PngSuite, BothInflateEnginesGiveTheSameOutcome)
{
    if (!std::filesystem::is_directory(kSuite))
        GTEST_SKIP() << "PngSuite not found at " << kSuite;
    if (!InflateEngineAvailable(ieIsal))
        GTEST_SKIP() << "built without isa-l";
    std::string path = (kSuite / GetParam()).string();
    auto outcome = [&](TInflateEngine engine) {
        TPNGObject png;
        try {
            TLoadOptions options;
            options.Read.FastInflate = engine == ieIsal;
            png.LoadFromFile(path, options);
        } catch (const EPNGError& e) {
            return std::string(typeid(e).name()) + e.Message();
        }
        TBitmap bitmap;
        png.AssignTo(bitmap);
        std::string pixels = std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                pixels += std::to_string(bitmap.Pixel(x, y)) + ",";
        return pixels;
    };
    EXPECT_EQ(outcome(ieIsal), outcome(ieZlib));
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuite, testing::ValuesIn(SuiteFiles()), RowName);

// the files that hold a picture
std::vector<std::string> ValidSuiteFiles()
{
    std::vector<std::string> names = SuiteFiles();
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == 'x'; }),
                names.end());
    if (names.empty())
        names.push_back("missing");  // one row that skips itself
    return names;
}

class PngSuiteRows : public testing::TestWithParam<std::string> {};

// every row of every pass of a valid file, unfiltered by each vector kernel that runs here and by
// the plain form, from the file's own inflated image data
TEST_P(PngSuiteRows, EveryUnfilterKernelGivesThePlainRows)
{
    VARDOLIN_REQUIRE_CORPUS(kSuite.string());
    const std::string& name = GetParam();
    const testkit::Bytes file = testkit::ReadFile((kSuite / name).string());
    ASSERT_GE(file.size(), 33u);
    auto be32 = [&](size_t at) { return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3]; };
    TPngHeader header;
    header.width = be32(16);
    header.height = be32(20);
    header.bitDepth = file[24];
    header.colourType = file[25];
    header.interlace = file[28];
    const testkit::Bytes compressed = testkit::png::ImageData(file);
    std::vector<uint8_t> stream(size_t(header.FilteredSize()));
    uLongf size = uLongf(stream.size());
    ASSERT_EQ(uncompress(stream.data(), &size, compressed.data(), uLong(compressed.size())), Z_OK);
    ASSERT_EQ(size, stream.size());
    const int bpp = header.FilterBpp();
    for (TUnfilterKernel kernel : {TUnfilterKernel::Sse2, TUnfilterKernel::Sse41, TUnfilterKernel::Avx2}) {
        if (!UnfilterKernelRuns(kernel))
            continue;
        const uint8_t* at = stream.data();
        for (const TPngPass& pass : PngPasses(header)) {
            const size_t n = size_t(header.RowBytes(pass.width));
            std::vector<uint8_t> prior(n, 0), fast(n), plain(n);
            for (uint32_t y = 0; y < pass.height; ++y, at += 1 + n) {
                PngUnfilterRow(kernel, at[0], at + 1, fast.data(), prior.data(), n, bpp);
                PngUnfilterRowScalar(at[0], at + 1, plain.data(), prior.data(), n, bpp);
                ASSERT_EQ(fast, plain) << "kernel " << int(kernel) << ", filter " << int(at[0]) << ", row " << y;
                prior.swap(plain);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuiteRows, testing::ValuesIn(ValidSuiteFiles()), RowName);

}  // namespace

// Tiny files whose headers claim enormous pictures, and a cut asking for an enormous piece: each
// is refused with its message, or loads without touching the memory of what the file does not
// hold. Every case goes the window's way (load, draw the first corner, cut with the default
// values) and may raise at most the resident memory by 500 MB on the way. Under the window's
// pixel limit those beyond it are refused from the header, before any memory is taken.

#include "Bmp.h"
#include "SystemText.h"
#include "Files.h"
#include "IconMetafile.h"
#include "Jpeg.h"
#include "Memory.h"
#include "Png.h"
#include "Replay.h"

#include "Cut.h"
#include "system/Errors.h"
#include "Picture.h"
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

using namespace vardolin;
using testkit::Bytes;
using testkit::Cat;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kResidentBound = 500 * 1000 * 1000;

// the bound is checked in the plain build only; the outcomes are checked in both
using testkit::kAddressSanitizer;

Bytes HugePng(uint32_t width, uint32_t height, int depth, int colourType)
{
    using namespace testkit::png;
    Bytes palette = colourType == 3 ? Chunk("PLTE", Bytes(768, 7)) : Bytes{};
    return Cat({Signature(), Ihdr(width, height, depth, colourType), palette,
                IdatChunks(Compress(Bytes(64, 0)), 1 << 16), Chunk("IEND", {})});
}

// a 100-byte BMP: the header claims the size, 46 bytes of pixels follow
Bytes HugeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0)
{
    testkit::bmp::TBmp b;
    b.width = width;
    b.height = height;
    b.bits = bits;
    b.compression = compression;
    if (bits <= 8)
        b.clrUsed = 2, b.palette = {0x000000, 0xFFFFFF};
    const size_t header = testkit::bmp::File(b).size();
    // RLE: a run of 4, end of line, and so on; plain: whatever bytes
    for (size_t i = header; i < 100; ++i)
        b.pixels.push_back(compression ? uint8_t(i % 2 ? 0 : 4) : uint8_t(i));
    return testkit::bmp::File(b);
}

Bytes HugeJpeg(int components, bool arithmetic, bool progressive)
{
    testkit::jpeg::TEncodeOptions o;
    o.inputSpace = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    o.arithmetic = arithmetic;
    o.progressive = progressive;
    Bytes file = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, components), o);
    testkit::jpeg::SetFrameSize(file, 65500, 65500);
    return file;
}

// ICONDIR with one entry, its image a BITMAPINFOHEADER of twice the height or a PNG file
Bytes Icon(const Bytes& image) { return testkit::ico::File({{0, 0, 32, image}}); }

Bytes HugeIconBitmap()
{
    testkit::bmp::TBmp b;
    b.width = 40000;
    b.height = 80000;  // XOR image and mask: 40000 x 40000
    b.bits = 32;
    b.pixels.assign(60, 0x80);
    const Bytes file = testkit::bmp::File(b);
    return Icon(Bytes(file.begin() + 14, file.end()));  // without the file header
}

// EMR_HEADER whose frame is 2^31 - 1 hundredths of a millimetre wide (81 km)
Bytes HugeEmf()
{
    testkit::emf::THeader h;
    h.bounds[2] = h.bounds[3] = 10;
    h.frame[2] = h.frame[3] = 0x7FFFFFFF;
    h.bytes = 88;
    h.records = 1;
    h.handles = 1;
    h.device[0] = 1920;
    h.device[1] = 1080;
    h.millimetres[0] = 508;
    h.millimetres[1] = 286;
    return testkit::emf::Header(h);
}

struct THugeCase {
    const char* name;
    const char* extension;
    std::function<Bytes()> make;
    uint64_t width, height;  // the size the header states (0 x 0: no pixel limit holds it)
    uint64_t claim;          // the bytes of the picture's bitmap as the header gives it
    const char* refusal;     // the message when the claim is above the ceiling ("" loads then)
    const char* outcome;     // the message when it fits ("" when load, draw and cut succeed)
};

void PrintTo(const THugeCase& c, std::ostream* os) { *os << c.name; }

class HugeHeader : public testing::TestWithParam<THugeCase> {};

// the outcome with no pixel limit, under the tests' memory ceiling
std::string UnlimitedOutcome(const THugeCase& c)
{
    return testkit::Sys(c.claim > regress::TestOptions().Limits.Memory->Ceiling() ? c.refusal : c.outcome);
}

TEST_P(HugeHeader, EndsWithItsMessageWithinTheMemoryBound)
{
    const THugeCase& c = GetParam();
    const Bytes file = c.make();
    ASSERT_LT(file.size(), 4096u);
    const std::string path = testkit::WriteFile(std::string(c.name) + "." + c.extension, file);

    // with no pixel limit, the memory's and the decoders' own bounds
    testkit::TPeakGrowth memory;
    const std::string outcome = regress::RunTheWindowsWay(path, regress::TestOptions(0));
    const uint64_t growth = memory.Growth();

    const std::string expected = UnlimitedOutcome(c);
    if (sizeof(void*) == 4 && outcome != expected)
        // a 32-bit process cannot hold what the ceiling lets a 64-bit one try: refused there
        EXPECT_EQ(outcome, testkit::Sys(c.refusal));
    else
        EXPECT_EQ(outcome, expected);
    if (memory.Resettable() && !kAddressSanitizer)
        EXPECT_LT(growth, kResidentBound) << growth / kMiB << " MiB";
}

// The window's pixel limit: a header beyond it is refused at once, and nothing else changes.
TEST_P(HugeHeader, BeyondThePixelLimitIsRefusedFromTheHeader)
{
    const THugeCase& c = GetParam();
    const std::string path = testkit::WriteFile(std::string(c.name) + "-limited." + c.extension, c.make());
    const TLoadOptions options = regress::TestOptions();
    const bool beyond = !options.Limits.AllowsPixels(c.width, c.height);

    testkit::TPeakGrowth memory;
    const std::string outcome = regress::RunTheWindowsWay(path, options);
    const uint64_t growth = memory.Growth();
    if (!beyond) {
        EXPECT_EQ(outcome, UnlimitedOutcome(c));
        return;
    }
    EXPECT_EQ(outcome, EPixelLimit(c.width, c.height, TLimitOptions::DefaultMaxPixels).Message());
    if (memory.Resettable() && !kAddressSanitizer)
        EXPECT_LT(growth, 16 * kMiB) << growth / kMiB << " MiB";
}

constexpr uint64_t Rgb32(uint64_t w, uint64_t h) { return w * h * 4; }

constexpr const char* kNoMemory = "Cannot allocate memory";
constexpr const char* kSystemNoMemory = "System Error.  Code: 12.\r\nCannot allocate memory";
constexpr const char* kPngMissingParts =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
constexpr const char* kJpegCutShort = "JPEG error #43";

INSTANTIATE_TEST_SUITE_P(
    Files, HugeHeader,
    testing::Values(
        // 17 GB of RGBA from 64 zero bytes of image data; the 1-bit and palette pictures fit and
        // their few rows are found missing
        THugeCase{"PngRgba65535", "png", [] { return HugePng(65535, 65535, 8, 6); }, 65535, 65535, Rgb32(65535, 65535),
                  kNoMemory, ""},
        THugeCase{"PngGrey1Bit65535", "png", [] { return HugePng(65535, 65535, 1, 0); }, 65535, 65535, 65535 * 8192,
                  kNoMemory, kPngMissingParts},
        THugeCase{"PngPalette65535x1000", "png", [] { return HugePng(65535, 1000, 8, 3); }, 65535, 1000, 65535 * 1000,
                  kNoMemory, kPngMissingParts},
        // 7.5 GB claimed by a 100-byte file: the rows that are not there stay untouched; run-length
        // data expands into the display's 32 bits
        THugeCase{"Bmp24Bit50000", "bmp", [] { return HugeBmp(50000, 50000, 24); }, 50000, 50000, 150000ull * 50000,
                  kSystemNoMemory, ""},
        THugeCase{"Bmp32BitTopDown40000", "bmp", [] { return HugeBmp(40000, -40000, 32); }, 40000, 40000, Rgb32(40000, 40000),
                  kSystemNoMemory, ""},
        THugeCase{"BmpRle8_40000", "bmp", [] { return HugeBmp(40000, 40000, 8, 1); }, 40000, 40000, Rgb32(40000, 40000),
                  kSystemNoMemory, ""},
        THugeCase{"Bmp1Bit2000000000x1", "bmp", [] { return HugeBmp(2000000000, 1, 1); }, 2000000000, 1, 250000000,
                  kSystemNoMemory, ""},
        // 65500 x 65500 from a few hundred bytes of Huffman-coded data: refused as cut short
        // before any pixel memory is taken
        THugeCase{"JpegColour65500", "jpg", [] { return HugeJpeg(3, false, false); }, 65500, 65500, 0, "", kJpegCutShort},
        THugeCase{"JpegGrey65500", "jpg", [] { return HugeJpeg(1, false, false); }, 65500, 65500, 0, "", kJpegCutShort},
        THugeCase{"JpegGreyProgressive65500", "jpg", [] { return HugeJpeg(1, false, true); }, 65500, 65500, 0, "",
                  kJpegCutShort},
        // an icon's image of 40000 x 40000 at 32 bits loads untouched (an icon is not cut), and one
        // holding the 17 GB PNG is refused
        THugeCase{"IconBitmap40000", "ico", HugeIconBitmap, 40000, 40000, 160000ull * 40000, kSystemNoMemory,
                  "Cannot assign a TIcon to a TBitmap"},
        THugeCase{"IconPng65535", "ico", [] { return Icon(HugePng(65535, 65535, 8, 6)); }, 65535, 65535, Rgb32(65535, 65535),
                  kNoMemory, ""},
        THugeCase{"EmfFrame81Km", "emf", HugeEmf, 0, 0, 0, "", "Cannot assign a TMetafile to a TBitmap"}),
    [](const auto& info) { return std::string(info.param.name); });

// A border of 2000000000 pixels is a piece no machine holds: the cut refuses it before it takes
// the memory.
TEST(HugeCut, BorderOfTwoBillionPixelsIsRefused)
{
    TPicture picture;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(64);
    bitmap->SetHeight(64);
    picture.SetGraphic(std::move(bitmap));
    for (int TSliceParams::*field : {&TSliceParams::TopSize, &TSliceParams::LeftSize, &TSliceParams::BottomLen}) {
        TSliceParams params;
        params.*field = 2000000000;
        testkit::TPeakGrowth memory;
        EXPECT_THROW(CutPieces(picture, params, regress::TestOptions(), [](TPieceKind, const TBitmap&) {}), EOutOfResources);
        if (memory.Resettable() && !kAddressSanitizer)
            EXPECT_LT(memory.Growth(), kResidentBound);
    }
}

}  // namespace

// libjpeg-turbo's own test images: decodes that nobody on this project made.

#include "Corpora.h"
#include "Files.h"
#include "JpegReference.h"

#include "Bitmap.h"
#include "JpegImage.h"

#include <gtest/gtest.h>

#include <jerror.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace vardolin;

namespace {

const std::string kFolder = testkit::Corpus("jpeg/");

// a binary PPM (P6, maximum 255) as RGB samples
testkit::jpeg::TSamples ReadPpm(const std::string& path)
{
    // The file is read once as bytes and parsed through a text copy of the same length, so an
    // offset found in the text stream holds for the byte vector too.
    testkit::Bytes bytes = testkit::ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();  // the one white-space byte before the samples
    // Any other header returns with an empty sample vector instead of an error. A `#` line in the
    // header ends the same way, as the number extraction stops there and leaves `maximum` at 0.
    testkit::jpeg::TSamples s{width, height, 3, {}};
    if (magic != "P6" || maximum != 255)
        return s;
    // The stream now stands on the first sample: after the header "P6\n227 149\n255\n" that is
    // offset 3 + 8 + 4 = 15.
    const size_t start = size_t(in.tellg());
    s.values.assign(bytes.begin() + long(start), bytes.end());
    return s;
}

class JpegCorpus : public testing::Test {
protected:
    void SetUp() override
    {
        VARDOLIN_REQUIRE_CORPUS(kFolder + "testorig.jpg");
    }

    static TBitmap Decode(const std::string& name)
    {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(kFolder + name);
        TBitmap bitmap;
        jpeg.AssignTo(bitmap);
        return bitmap;
    }

    static void ExpectRgb(const TBitmap& bitmap, const testkit::jpeg::TSamples& rgb)
    {
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        ASSERT_EQ(bitmap.Width(), rgb.width);
        ASSERT_EQ(bitmap.Height(), rgb.height);
        // Guards the reads through `rgb.At` below, and is where a PPM that ReadPpm could not take
        // shows up, its sample vector being empty.
        ASSERT_EQ(rgb.values.size(), size_t(rgb.width) * size_t(rgb.height) * 3);
        int differ = 0;
        for (int y = 0; y < rgb.height; ++y)
            for (int x = 0; x < rgb.width; ++x) {
                const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
                const uint8_t* want = rgb.At(x, y);
                // The scan line holds blue, green, red and the reference red, green, blue, so
                // index 2 is held against 0. A pixel counts once however many of its samples
                // differ, and no tolerance is allowed.
                differ += !(p[2] == want[0] && p[1] == want[1] && p[0] == want[2]);
            }
        EXPECT_EQ(differ, 0);
    }
};

TEST_F(JpegCorpus, BaselineEqualsTheFloatDctReference)
{
    ExpectRgb(Decode("testorig.jpg"), ReadPpm(kFolder + "testimgflt.ppm"));
}

TEST_F(JpegCorpus, ProgressiveAndArithmeticEqualLibjpeg)
{
    for (const char* name : {"testimgp.jpg", "testimgari.jpg"}) {
        SCOPED_TRACE(name);
        const jpegtest::TReference ref = jpegtest::DecodeReference(testkit::ReadFile(kFolder + name));
        ASSERT_EQ(ref.error, 0);
        ExpectRgb(Decode(name), ref.pixels);
    }
}

TEST_F(JpegCorpus, GreyBecomesTheGreyLevels)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(kFolder + "testimggray.jpg");
    EXPECT_TRUE(jpeg.Grayscale());
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    // With quantization on, the reference's samples are indices into its colour map rather than
    // grey values, so they can be compared directly with PixelIndex below.
    const jpegtest::TReference ref = jpegtest::DecodeReference(jpeg.Data(), JCS_GRAYSCALE, {236, false});
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Palette().size(), 236u);
    ASSERT_EQ(bitmap.Width(), ref.pixels.width);
    ASSERT_EQ(bitmap.Height(), ref.pixels.height);
    int differ = 0;
    for (int y = 0; y < ref.pixels.height; ++y)
        for (int x = 0; x < ref.pixels.width; ++x)
            differ += bitmap.PixelIndex(x, y) != ref.pixels.At(x, y)[0];
    EXPECT_EQ(differ, 0) << "libjpeg's one-pass quantizer, Floyd-Steinberg, 236 levels";
}

TEST_F(JpegCorpus, TwelveBitFileIsRefused)
{
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromFile(kFolder + "testorig12.jpg");
        // FAIL records the failure and returns rather than throwing, so it cannot land in the
        // handler below.
        FAIL() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code(), JERR_BAD_PRECISION);
        EXPECT_EQ(e.Message(), "JPEG error #15");
    }
}

}  // namespace

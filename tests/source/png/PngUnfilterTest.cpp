// The vector kernels of the row filters against the plain, byte-at-a-time reference: every filter
// type and pixel size over widths 1 to 70 and a few large ones, Paeth rows two at a time, the Paeth
// predictor over every (a, b, c), a table of the pixels where its ties decide, and streams of rows
// of random types through the row decoder.
#include "PngRowDecoder.h"
#include "PngUnfilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vardolin;

namespace {

const int kPixelSizes[] = {1, 2, 3, 4, 6, 8};

// the predictor as the PNG standard writes it
int StandardPaeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Random bytes; or, so that predictors tie often, only 0, 1 and 2; or only 0 and 255 (where the
// sums wrap).
std::vector<uint8_t> TestBytes(std::mt19937& random, size_t n, int kind)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& v : bytes)
        v = uint8_t(kind == 0 ? random() : kind == 1 ? random() % 3 : 255 * (random() % 2));
    return bytes;
}

// Calls `check` with rows of every pixel size, every width of 1 to 70 pixels and a few large ones,
// in each kind of bytes of TestBytes: (bpp, pixels, kind).
template <class TCheck>
void ForEveryRowShape(const TCheck& check)
{
    std::vector<size_t> widths;
    for (size_t w = 1; w <= 70; ++w)
        widths.push_back(w);
    widths.insert(widths.end(), {1000, 4099, 8000});
    for (int bpp : kPixelSizes)
        for (size_t pixels : widths)
            for (int kind = 0; kind < 3; ++kind)
                check(bpp, pixels, kind);
}

std::string KernelName(const testing::TestParamInfo<TUnfilterKernel>& info)
{
    switch (info.param) {
    case TUnfilterKernel::Plain: return "Plain";
    case TUnfilterKernel::Sse2: return "Sse2";
    case TUnfilterKernel::Sse41: return "Sse41";
    case TUnfilterKernel::Avx2: return "Avx2";
    }
    return "Unknown";
}

class UnfilterKernel : public testing::TestWithParam<TUnfilterKernel> {
protected:
    void SetUp() override
    {
        if (!UnfilterKernelRuns(GetParam()))
            GTEST_SKIP() << KernelName({GetParam(), 0}) << ": not in this build, or not run by this processor";
    }
};

TEST_P(UnfilterKernel, EqualsThePlainFormAtEveryTypeSizeAndWidth)
{
    std::mt19937 random(3);
    ForEveryRowShape([&](int bpp, size_t pixels, int kind) {
        const size_t n = pixels * size_t(bpp);
        // rows of exactly n bytes, so that a read past the end meets the address sanitizer; the
        // output has a guard after it that must stay as it was
        const std::vector<uint8_t> in = TestBytes(random, n, kind), prior = TestBytes(random, n, kind);
        for (int type = 0; type <= 4; ++type) {
            std::vector<uint8_t> fast(n + 16, 0xCD), plain(n + 16, 0xCD);
            PngUnfilterRow(GetParam(), type, in.data(), fast.data(), prior.data(), n, bpp);
            PngUnfilterRowScalar(type, in.data(), plain.data(), prior.data(), n, bpp);
            ASSERT_EQ(fast, plain) << "filter " << type << ", " << bpp << " bytes a pixel, " << pixels
                                   << " pixels, bytes of kind " << kind;
        }
    });
}

// Two Paeth rows at once against the plain form row after row; rows of pixels of up to 4 bytes
// from 16 pixels on (fewer, or larger pixels: refused, nothing written).
TEST_P(UnfilterKernel, PaethPairsEqualTwoPlainRows)
{
    std::mt19937 random(5);
    ForEveryRowShape([&](int bpp, size_t pixels, int kind) {
        const size_t n = pixels * size_t(bpp);
        const std::vector<uint8_t> in0 = TestBytes(random, n, kind), in1 = TestBytes(random, n, kind);
        const std::vector<uint8_t> prior = TestBytes(random, n, kind);
        std::vector<uint8_t> first(n + 16, 0xCD), second(n + 16, 0xCD);
        const bool taken =
            PngPaethRowPair(GetParam(), in0.data(), in1.data(), first.data(), second.data(), prior.data(), n, bpp);
        ASSERT_EQ(taken, bpp <= 4 && pixels >= 16) << bpp << " bytes a pixel, " << pixels;
        std::vector<uint8_t> plain0(n + 16, 0xCD), plain1(n + 16, 0xCD);
        if (taken) {
            PngUnfilterRowScalar(4, in0.data(), plain0.data(), prior.data(), n, bpp);
            PngUnfilterRowScalar(4, in1.data(), plain1.data(), plain0.data(), n, bpp);
        }
        ASSERT_EQ(first, plain0) << bpp << " bytes a pixel, " << pixels << " pixels, bytes of kind " << kind;
        ASSERT_EQ(second, plain1) << bpp << " bytes a pixel, " << pixels << " pixels, bytes of kind " << kind;
    });
}

// A row where every (a, b, c) of 8-bit samples meets the predictor once, four to a pixel of four
// bytes: pixel 2j's result gives a, the row above holds c over it and b over pixel 2j + 1, whose
// result is checked. (The other pixel sizes run the same lanes; the random rows above hold them.)
TEST_P(UnfilterKernel, PaethOverEveryLeftAboveAndUpperLeft)
{
    constexpr size_t kBpp = 4, kTriples = size_t(1) << 24, n = 2 * kTriples;
    std::vector<uint8_t> prior(n), want(n), in(n);
    for (size_t t = 0; t < kTriples; ++t) {
        const size_t here = 2 * kBpp * (t / kBpp) + t % kBpp, next = here + kBpp;
        want[here] = uint8_t(t >> 16);  // a
        prior[next] = uint8_t(t >> 8);  // b
        prior[here] = uint8_t(t);       // c
        want[next] = uint8_t(t * 7 + 1);
    }
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= kBpp ? want[i - kBpp] : 0, c = i >= kBpp ? prior[i - kBpp] : 0;
        in[i] = uint8_t(want[i] - StandardPaeth(a, prior[i], c));
    }
    std::vector<uint8_t> out(n);
    PngUnfilterRow(GetParam(), 4, in.data(), out.data(), prior.data(), n, int(kBpp));
    ASSERT_TRUE(out == want);
}

// one pixel after a first one that sets a, in every lane of the pixel
struct TTie {
    int a, b, c;
    int winner;  // the predictor
    const char* what;
};

const TTie kTies[] = {
    {7, 7, 7, 7, "all equal: a"},
    {10, 10, 0, 10, "a == b, c apart (pa == pb): a"},
    {3, 9, 9, 3, "b == c (pa == 0): a"},
    {9, 3, 9, 3, "a == c (pb == 0): b"},
    {6, 12, 10, 6, "pa == pc < pb: a"},
    {8, 14, 10, 14, "pb == pc < pa: b"},
    {1, 3, 2, 2, "p == c (pc == 0): c"},
    {0, 255, 0, 255, "a == c == 0, b == 255: b"},
    {255, 0, 255, 0, "a == c == 255, b == 0: b"},
    {0, 0, 255, 0, "a == b == 0, c == 255 (pa == pb == 255): a"},
    {255, 255, 0, 255, "a == b == 255, c == 0: a"},
    {0, 255, 255, 0, "b == c == 255, a == 0: a"},
    {128, 0, 255, 0, "pb smallest past the middle: b"},
    {254, 1, 128, 128, "p near c: c"},
};

TEST_P(UnfilterKernel, PaethTiesGoToTheLeftThenAboveThenUpperLeft)
{
    for (const TTie& tie : kTies) {
        ASSERT_EQ(StandardPaeth(tie.a, tie.b, tie.c), tie.winner) << "the table itself: " << tie.what;
        for (int bpp : kPixelSizes) {
            const size_t size = size_t(bpp);
            // the first pixel's predictor is the byte above it (c here), so its result is a
            std::vector<uint8_t> prior(2 * size), in(2 * size), out(2 * size);
            for (size_t k = 0; k < size; ++k) {
                prior[k] = uint8_t(tie.c);
                prior[size + k] = uint8_t(tie.b);
                in[k] = uint8_t(tie.a - tie.c);
                in[size + k] = 0x80;  // so that the sum wraps for winners of 128 and more
            }
            PngUnfilterRow(GetParam(), 4, in.data(), out.data(), prior.data(), out.size(), bpp);
            for (size_t k = 0; k < size; ++k) {
                ASSERT_EQ(out[k], tie.a) << tie.what << ", " << bpp << " bytes a pixel";
                ASSERT_EQ(out[size + k], uint8_t(tie.winner + 0x80)) << tie.what << ", " << bpp << " bytes a pixel";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, UnfilterKernel,
                         testing::Values(TUnfilterKernel::Sse2, TUnfilterKernel::Sse41, TUnfilterKernel::Avx2),
                         KernelName);

// a header whose filters' pixel size is `bpp` bytes, with samples of 8 or 16 bits
TPngHeader HeaderOf(int bpp, uint32_t width, uint32_t height, int interlace)
{
    TPngHeader h;
    h.width = width;
    h.height = height;
    h.interlace = uint8_t(interlace);
    switch (bpp) {
    case 1: h.colourType = 0, h.bitDepth = 8; break;
    case 2: h.colourType = 0, h.bitDepth = 16; break;
    case 3: h.colourType = 2, h.bitDepth = 8; break;
    case 4: h.colourType = 6, h.bitDepth = 8; break;
    case 6: h.colourType = 2, h.bitDepth = 16; break;
    default: h.colourType = 6, h.bitDepth = 16; break;
    }
    return h;
}

// The decoder over a stream of rows of random types (Paeth after each of the five first), handed
// over in pieces of random sizes, against the plain form row by row: its samples are the rows
// themselves.
TEST(PngUnfilterStream, RowsOfRandomTypesGiveThePlainRows)
{
    std::mt19937 random(11);
    const int leading[] = {0, 4, 1, 4, 2, 4, 3, 4, 4, 4};
    for (int bpp : kPixelSizes)
        for (uint32_t width : {1u, 2u, 3u, 5u, 8u, 13u, 31u, 64u, 70u, 1000u, 4099u})
            for (int interlace : {0, 1}) {
                const uint32_t height = width > 100 ? 12 : 23;
                const TPngHeader header = HeaderOf(bpp, width, height, interlace);
                ASSERT_EQ(header.FilterBpp(), bpp);
                // the stream, and what the plain form makes of it pass by pass
                std::vector<uint8_t> stream, want(size_t(width) * height * size_t(bpp));
                int row = 0;
                for (const TPngPass& pass : PngPasses(header)) {
                    const size_t n = size_t(header.RowBytes(pass.width));
                    std::vector<uint8_t> prior(n, 0), out(n);
                    for (uint32_t y = 0; y < pass.height; ++y, ++row) {
                        const int type = row < 10 ? leading[row] : int(random() % 5);
                        const std::vector<uint8_t> in = TestBytes(random, n, row % 3);
                        stream.push_back(uint8_t(type));
                        stream.insert(stream.end(), in.begin(), in.end());
                        PngUnfilterRowScalar(type, in.data(), out.data(), prior.data(), n, bpp);
                        for (uint32_t x = 0; x < pass.width; ++x)
                            std::copy_n(&out[size_t(x) * bpp], bpp,
                                        &want[((size_t(pass.y0) + y * pass.dy) * width + pass.x0 + x * pass.dx) * bpp]);
                        prior.swap(out);
                    }
                }
                std::vector<uint8_t> got(want.size(), 0xCD);
                TPngPlanes planes;
                planes.samples = got.data();
                planes.sampleStride = size_t(width) * size_t(bpp);
                TPngRowDecoder decoder(header, planes, nullptr);
                for (size_t at = 0; at < stream.size();) {
                    const size_t piece = std::min(stream.size() - at, size_t(1 + random() % (3 * width * bpp + 8)));
                    decoder.Consume(stream.data() + at, piece);
                    at += piece;
                }
                ASSERT_TRUE(decoder.Complete());
                ASSERT_EQ(got, want) << bpp << " bytes a pixel, " << width << " wide, interlace " << interlace;
            }
}

}  // namespace

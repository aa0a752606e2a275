// The image data deflated in segments across threads: one zlib stream, inflated by zlib to the
// bytes given, whatever the segments and the threads.
#include "PngWriter.h"
#include "system/ThreadBudget.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

using namespace vardolin;

namespace {

// filtered-row-like bytes: runs, repeats further back than a segment and noise, so that matches
// reach across the segments' edges
std::vector<uint8_t> Sample(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = i % 997 < 500 ? uint8_t(i / 7) : i >= 3000 && i % 3 ? data[i - 3000] : uint8_t(state >> 24);
    }
    return data;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected, int& rc)
{
    std::vector<uint8_t> out(expected + 1);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    rc = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    if (rc == Z_STREAM_END && z.avail_in != 0)
        rc = Z_DATA_ERROR;  // bytes after the stream's end
    inflateEnd(&z);
    return out;
}

struct TSegmentCase {
    const char* name;
    size_t size, segment;
    int level;
};

void PrintTo(const TSegmentCase& c, std::ostream* os) { *os << c.name; }

class DeflateInSegmentsTest : public testing::TestWithParam<TSegmentCase> {};

TEST_P(DeflateInSegmentsTest, InflatesToTheBytesGivenWithTheWholesAdler)
{
    const TSegmentCase& c = GetParam();
    const std::vector<uint8_t> data = Sample(c.size);
    TThreadBudget threads(7);
    const std::vector<uint8_t> stream = DeflateInSegments(data.data(), data.size(), c.level, c.segment, &threads);
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "the header's check bits";
    int rc = 0;
    const std::vector<uint8_t> back = Inflate(stream, data.size(), rc);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_TRUE(back == data) << "inflated " << back.size() << " of " << data.size() << " bytes, or others";
    const uLong adler = adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size()));
    const size_t n = stream.size();
    EXPECT_EQ(uLong(stream[n - 4]) << 24 | uLong(stream[n - 3]) << 16 | uLong(stream[n - 2]) << 8 | stream[n - 1], adler);
    // no thread to be had: the caller's alone, the same stream
    TThreadBudget none(0);
    EXPECT_TRUE(DeflateInSegments(data.data(), data.size(), c.level, c.segment, &none) == stream);
    EXPECT_TRUE(DeflateInSegments(data.data(), data.size(), c.level, c.segment, nullptr) == stream);
}

// one RGBA row of 1000 pixels and its filter byte: 4001 bytes
INSTANTIATE_TEST_SUITE_P(Sizes, DeflateInSegmentsTest, testing::Values(
    TSegmentCase{"Empty", 0, 4001, 1},
    TSegmentCase{"OneByte", 1, 4001, 6},
    TSegmentCase{"OneSegment", 40010, 40010, 3},
    TSegmentCase{"ShorterThanOneSegment", 4000, 4001, 3},
    TSegmentCase{"SegmentsOfOneRow", 20 * 4001, 4001, 3},
    TSegmentCase{"LastSegmentShort", 10 * 4001 + 17, 4001, 1},
    TSegmentCase{"LastSegmentOneByte", 3 * 50000 + 1, 50000, 9},
    TSegmentCase{"SegmentsLongerThanTheWindow", 600000, 70000, 6},
    TSegmentCase{"ManySmall", 100000, 997, 2}),
    [](const testing::TestParamInfo<TSegmentCase>& info) { return std::string(info.param.name); });

// A picture past the size that is filtered in bands and deflated in segments (the bands' edges
// fall inside it): the same file with helpers, with none to be had and without a budget; its
// rows are read back by libpng in the command line's tests.
TEST(EncodeRgbaPng, ALargeOneIsTheSameFileWhateverTheThreads)
{
    constexpr int W = 1100, H = 2000;
    const auto row = [](int y, uint8_t* rgba) {
        for (int x = 0; x < W; ++x) {
            const uint32_t v = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u + 977u) * 2246822519u;
            const bool plain = (x / 64 + y / 48) % 2 == 0;
            rgba[4 * x] = plain ? uint8_t(x) : uint8_t(v);
            rgba[4 * x + 1] = plain ? uint8_t(y) : uint8_t(v >> 8);
            rgba[4 * x + 2] = uint8_t(v >> 16);
            rgba[4 * x + 3] = 0xFF;
        }
    };
    TThreadBudget threads(7), none(0);
    const std::vector<uint8_t> threaded = EncodeRgbaPng(W, H, 1, &threads, row);
    ASSERT_FALSE(threaded.empty());
    EXPECT_TRUE(EncodeRgbaPng(W, H, 1, &none, row) == threaded);
    EXPECT_TRUE(EncodeRgbaPng(W, H, 1, nullptr, row) == threaded);
    EXPECT_EQ(threads.MostTaken(), 7u) << "the helpers were taken";
}

}  // namespace

#include "MemoryGate.h"

#include "Bmp.h"
#include "Files.h"
#include "Png.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace vardolin {
namespace {

using testkit::Bytes;

// the file and info headers of a 24-bit picture, no pixels
Bytes BmpHeader(uint32_t infoSize, int32_t width, int32_t height)
{
    testkit::bmp::TBmp b;
    b.headerSize = infoSize;
    b.width = width;
    b.height = height;
    return testkit::bmp::File(b);
}

// the signature and an IHDR chunk
Bytes PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    return testkit::Cat({testkit::png::Signature(), testkit::png::Ihdr(width, height, bitDepth, colourType)});
}

// SOI, the given segments (marker, payload length), then a frame header of `sof`
Bytes Jpeg(std::vector<std::pair<uint8_t, int>> segments, uint8_t sof, int width, int height)
{
    Bytes b = {0xFF, 0xD8};
    for (auto [marker, length] : segments) {
        b.insert(b.end(), {0xFF, marker, uint8_t((length + 2) >> 8), uint8_t(length + 2)});
        b.insert(b.end(), size_t(length), 0xFF);  // payload bytes that look like markers
    }
    b.insert(b.end(), {0xFF, sof, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                       uint8_t(width), 1, 1, 0x11, 0});
    return b;
}

struct TEstimateCase {
    const char* name;
    const char* fileName;
    Bytes content;  // empty: the file is not written
    uint64_t bytes;
};

void PrintTo(const TEstimateCase& c, std::ostream* os) { *os << c.name; }

class EstimateTest : public testing::TestWithParam<TEstimateCase> {};

TEST_P(EstimateTest, ReadsTheSizeFromTheHeader)
{
    const TEstimateCase& c = GetParam();
    testkit::TTempFolder dir("vardolin-gate");
    std::string path = dir / c.fileName;
    if (!c.content.empty())
        testkit::WriteFileAt(path, c.content);
    // no pieces: the picture's part alone
    TSliceParams none;
    for (int TSliceParams::*field : {&TSliceParams::TopSize, &TSliceParams::BottomSize, &TSliceParams::LeftSize,
                                     &TSliceParams::RightSize, &TSliceParams::TopLen, &TSliceParams::BottomLen,
                                     &TSliceParams::LeftLen, &TSliceParams::RightLen})
        none.*field = 0;
    EXPECT_EQ(TMemoryGate::EstimateBytes(path, none, pf32bit), c.bytes);
}

// With the values, what the cut will hold beside the picture: eight pieces of 20 x 20 at 32 bits
// (1600 bytes each), the scratch's intermediate size and the largest piece's file buffer; the
// typo --left-size 100000000 --top-size 1 asks for 24 GB before any file is read.
TEST(MemoryGateTest, ThePiecesCountBesideThePicture)
{
    testkit::TTempFolder dir("vardolin-gate");
    const std::string path = dir / "a.bmp";
    testkit::WriteFileAt(path, BmpHeader(40, 30, 20));
    EXPECT_EQ(TMemoryGate::EstimateBytes(path, TSliceParams{}, pf32bit), 30 * 20 * 8 + 8 * 1600 + 1600 + 1600);
    EXPECT_EQ(TMemoryGate::EstimateBytes(dir / "absent.png", TSliceParams{}, pf16bit), 8 * 800 + 800 + 800);
    TSliceParams typo;
    typo.LeftSize = 100000000;
    typo.TopSize = 1;
    EXPECT_GT(TMemoryGate::EstimateBytes(path, typo, pf32bit), uint64_t(16) << 30);
}

INSTANTIATE_TEST_SUITE_P(Headers, EstimateTest, testing::Values(
    TEstimateCase{"PngRgb", "a.png", PngHeader(300, 200, 8, 2), 300 * 200 * 8},
    TEstimateCase{"PngRgba16", "a.PNG", PngHeader(300, 200, 16, 6), 300 * 200 * 12},
    TEstimateCase{"PngLargest", "a.png", PngHeader(0xFFFFFFFF, 0xFFFFFFFF, 16, 6), UINT64_MAX},
    TEstimateCase{"BmpInfoHeader", "a.bmp", BmpHeader(40, 30, 20), 30 * 20 * 8},
    TEstimateCase{"BmpTopDown", "a.BMP", BmpHeader(40, 7, -9), 7 * 9 * 8},
    TEstimateCase{"BmpCoreHeader", "a.bmp", BmpHeader(12, 5, 6), 5 * 6 * 8},
    TEstimateCase{"BmpLargest", "a.bmp", BmpHeader(40, -2147483647 - 1, -2147483647 - 1),
                  UINT64_MAX},  // 2^31 x 2^31 x 8 saturates
    TEstimateCase{"JpegAfterOtherSegments", "p.jpg", Jpeg({{0xE0, 14}, {0xC4, 30}, {0xDB, 65}}, 0xC0, 44, 33),
                  44 * 33 * 8},
    TEstimateCase{"JpegProgressive", "p.JPEG", Jpeg({}, 0xC2, 640, 480), 640 * 480 * 8},
    TEstimateCase{"JpegScanBeforeAnyFrame", "p.jpg", Jpeg({{0xDA, 4}}, 0xC0, 10, 10), 0},
    TEstimateCase{"JpegCutShort", "p.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x10}, 0},
    TEstimateCase{"NotWhatTheExtensionSays", "p.png", BmpHeader(40, 30, 20), 0},
    TEstimateCase{"UnknownExtension", "p.gif", BmpHeader(40, 30, 20), 0},
    TEstimateCase{"Missing", "absent.png", Bytes{}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// named pipes in the file system: POSIX only
TEST(MemoryGateTest, NamedPipeIsNotWaitedFor)
{
    // a pipe that nobody writes to would hold a blocking open for ever
    std::string path = ::testing::TempDir() + "vardolin-gate-pipe.png";
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto estimate = std::async(std::launch::async, [&] { return TMemoryGate::EstimateBytes(path, TSliceParams{}, pf32bit); });
    bool done = estimate.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!done) {
        // let the blocked open go, so that the test ends with its failure instead of hanging
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        estimate.wait();
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(estimate.get(), 8 * 1600 + 1600 + 1600u) << "the pieces only: the pipe's header is not read";
    ::unlink(path.c_str());
}
#endif

TEST(MemoryGateTest, ReservationWaitsUntilItFits)
{
    TMemoryGate gate(100);
    std::atomic<bool> through{false};
    std::thread second;
    {
        TMemoryReservation first(gate, 60);
        second = std::thread([&] {
            TMemoryReservation r(gate, 60);
            through = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(through) << "60 + 60 exceed the budget of 100";
        TMemoryReservation small(gate, 40);  // still fits beside the first
    }
    second.join();
    EXPECT_TRUE(through);
}

TEST(MemoryGateTest, ReservationAboveTheBudgetRunsAlone)
{
    TMemoryGate gate(100);
    EXPECT_EQ(gate.Reserve(UINT64_MAX), 100u);
    gate.Release(100);
    EXPECT_EQ(gate.Reserve(0), 0u) << "a picture of no known size never waits";
}

}  // namespace
}  // namespace vardolin

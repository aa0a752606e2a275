#include "MemoryGate.h"

#include "Bmp.h"
#include "Cut.h"
#include "Files.h"
#include "Png.h"
#include "Process.h"
#include "system/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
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

// SOI, the given segments (marker, payload length), a frame header of `sof` with the components'
// sampling (horizontal, vertical), and a scan header over the first `scanned` of them
Bytes Jpeg(std::vector<std::pair<uint8_t, int>> segments, uint8_t sof, int width, int height,
           std::vector<std::pair<int, int>> sampling = {{1, 1}}, int scanned = 0)
{
    Bytes b = {0xFF, 0xD8};
    for (auto [marker, length] : segments) {
        b.insert(b.end(), {0xFF, marker, uint8_t((length + 2) >> 8), uint8_t(length + 2)});
        b.insert(b.end(), size_t(length), 0xFF);  // payload bytes that look like markers
    }
    const int n = int(sampling.size());
    b.insert(b.end(), {0xFF, sof, 0, uint8_t(8 + 3 * n), 8, uint8_t(height >> 8), uint8_t(height),
                       uint8_t(width >> 8), uint8_t(width), uint8_t(n)});
    for (int c = 0; c < n; ++c)
        b.insert(b.end(), {uint8_t(c + 1), uint8_t(sampling[size_t(c)].first << 4 | sampling[size_t(c)].second), 0});
    if (scanned > 0) {
        b.insert(b.end(), {0xFF, 0xDA, 0, uint8_t(6 + 2 * scanned), uint8_t(scanned)});
        for (int c = 0; c < scanned; ++c)
            b.insert(b.end(), {uint8_t(c + 1), 0});
        b.insert(b.end(), {0, 63, 0});
    }
    return b;
}

// no pieces: the picture's part alone
TSliceParams NoPieces()
{
    TSliceParams none;
    for (int TSliceParams::*field : {&TSliceParams::TopSize, &TSliceParams::BottomSize, &TSliceParams::LeftSize,
                                     &TSliceParams::RightSize, &TSliceParams::TopLen, &TSliceParams::BottomLen,
                                     &TSliceParams::LeftLen, &TSliceParams::RightLen})
        none.*field = 0;
    return none;
}

// the options of the command line's load at that depth: the estimate takes the rows the cut reads
// alone from the header
TLoadOptions CutLoad(int depth = 32)
{
    return TLoadOptions::ForDisplay(depth);
}

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t Huge = 20000;  // a side: 400 megapixels

struct TEstimateCase {
    const char* name;
    const char* fileName;
    Bytes content;  // empty: the file is not written
    int depth;      // the display's and the pieces'
    // the estimate of the command line's load (pieces aside) lies in [atLeast, atMost]; where
    // the system takes memory for rows never written (TBitmap::UntouchedRowsAreFree false) it is
    // at least `whole` instead
    uint64_t atLeast, atMost, whole = 0;
};

void PrintTo(const TEstimateCase& c, std::ostream* os) { *os << c.name; }

class EstimateTest : public testing::TestWithParam<TEstimateCase> {};

TEST_P(EstimateTest, TheLoadOfTheCutsRowsIsCounted)
{
    const TEstimateCase& c = GetParam();
    testkit::TTempFolder dir("vardolin-gate");
    std::string path = dir / c.fileName;
    if (!c.content.empty())
        testkit::WriteFileAt(path, c.content);
    // the load for the default cut's rows, no piece counted beside it
    const TLoadOptions options = CutLoad(c.depth);
    const THeaderPeek peek = TMemoryGate::PeekFile(path, options);
    const uint64_t bytes = SourceMemoryBytes(peek, NoPieces(), CutLoadOptions(options, TSliceParams{}, peek));
    if (c.whole && !TBitmap::UntouchedRowsAreFree()) {
        EXPECT_GE(bytes, c.whole);
        return;
    }
    EXPECT_GE(bytes, c.atLeast);
    EXPECT_LE(bytes, c.atMost);
}

// With the values, what the cut will hold beside the picture: eight pieces of 20 x 20 at 32 bits
// (1600 bytes each), the scratch's intermediate size and the largest piece's file buffer; the
// typo --left-size 100000000 --top-size 1 asks for 24 GB before any file is read.
TEST(MemoryGateTest, ThePiecesCountBesideThePicture)
{
    testkit::TTempFolder dir("vardolin-gate");
    const std::string path = dir / "a.bmp";
    testkit::WriteFileAt(path, BmpHeader(40, 30, 20));
    EXPECT_EQ(TMemoryGate::EstimateBytes(path, TSliceParams{}, CutLoad()) - TMemoryGate::EstimateBytes(path, NoPieces(), CutLoad()),
              8 * 1600 + 1600 + 1600);
    EXPECT_EQ(TMemoryGate::EstimateBytes(dir / "absent.png", TSliceParams{}, CutLoad(16)), 8 * 800 + 800 + 800);
    TSliceParams typo;
    typo.LeftSize = 100000000;
    typo.TopSize = 1;
    EXPECT_GT(TMemoryGate::EstimateBytes(path, typo, TLoadOptions()), uint64_t(16) << 30);
}

// An icon is read whole and refused by the cut before it holds a piece: its file counts, its
// pieces do not, unless they could never be held (the typo refuses it before it is read).
TEST(MemoryGateTest, AnIconCountsItsFileAndNoPieces)
{
    testkit::TTempFolder dir("vardolin-gate");
    const std::string path = dir / "big.ico";
    testkit::WriteFileAt(path, Bytes(3 * MiB, 0));
    EXPECT_EQ(TMemoryGate::EstimateBytes(path, TSliceParams{}, CutLoad()), 3 * MiB);
    TSliceParams typo;
    typo.LeftSize = 100000000;
    typo.TopSize = 1;
    EXPECT_GT(TMemoryGate::EstimateBytes(path, typo, TLoadOptions()), uint64_t(16) << 30);
}

// The row-only loads of a picture of 400 megapixels hold its few cut rows (60 of the default
// cut) and their readers' blocks, a few MiB; what libjpeg holds for the whole picture counts
// whole: a progressive or multi-scan file's coefficients (128 bytes an 8 x 8 block, 4:2:0 being
// 1.5 blocks for each 64 pixels, 4:4:4 3 blocks), the two-pass quantizer's 3 bytes a pixel at an
// 8-bit display. Headers the load refuses for their size, or that claim more than can be held,
// are taken at their word.
constexpr uint64_t Pixels = Huge * Huge;
const std::vector<std::pair<int, int>> Yuv420 = {{2, 2}, {1, 1}, {1, 1}}, Yuv444 = {{1, 1}, {1, 1}, {1, 1}};
const int Side = int(Huge);
INSTANTIATE_TEST_SUITE_P(Headers, EstimateTest, testing::Values(
    TEstimateCase{"BmpRows", "a.bmp", BmpHeader(40, Side, Side), 32, 60 * Huge * 3, 16 * MiB, Pixels * 3},
    TEstimateCase{"BmpTopDownRows", "a.BMP", BmpHeader(40, Side, -Side), 32, 60 * Huge * 3, 16 * MiB, Pixels * 3},
    TEstimateCase{"BmpCoreHeaderRows", "a.bmp", BmpHeader(12, Side, Side), 32, 60 * Huge * 3, 16 * MiB, Pixels * 3},
    TEstimateCase{"BmpNegativeWidthWhole", "a.bmp", BmpHeader(40, -Side, Side), 32, Pixels * 4, UINT64_MAX},
    TEstimateCase{"BmpLargest", "a.bmp", BmpHeader(40, -2147483647 - 1, -2147483647 - 1), 32, UINT64_MAX, UINT64_MAX},
    TEstimateCase{"PngRgbRows", "a.png", PngHeader(Side, Side, 8, 2), 32, 60 * Huge * 6, 64 * MiB, Pixels * 6},
    TEstimateCase{"PngRgba16Rows", "a.PNG", PngHeader(Side, Side, 16, 6), 32, 60 * Huge * 7, 64 * MiB, Pixels * 7},
    TEstimateCase{"PngBeyondItsLimitWhole", "a.png", PngHeader(70000, 70000, 8, 2), 32, 70000ull * 70000 * 6, UINT64_MAX},
    TEstimateCase{"PngLargest", "a.png", PngHeader(0xFFFFFFFF, 0xFFFFFFFF, 16, 6), 32, UINT64_MAX, UINT64_MAX},
    TEstimateCase{"JpegBaselineRows", "p.jpg", Jpeg({{0xE0, 14}, {0xC4, 30}, {0xDB, 65}}, 0xC0, Side, Side, Yuv420, 3),
                  32, 60 * Huge * 3, 64 * MiB, Pixels * 3},
    TEstimateCase{"JpegGreyRows", "p.jpg", Jpeg({}, 0xC0, Side, Side, {{1, 1}}, 1), 32, 60 * Huge, 64 * MiB, Pixels},
    TEstimateCase{"JpegProgressiveCoefficients", "p.JPEG", Jpeg({}, 0xC2, Side, Side, Yuv420, 1), 32,
                  Pixels * 3, Pixels * 3 + 64 * MiB, Pixels * 6},
    TEstimateCase{"JpegProgressive444Coefficients", "p.jpg", Jpeg({}, 0xC2, Side, Side, Yuv444, 3), 32,
                  Pixels * 6, Pixels * 6 + 64 * MiB, Pixels * 9},
    TEstimateCase{"JpegScansApartCoefficients", "p.jpg", Jpeg({}, 0xC0, Side, Side, Yuv420, 1), 32,
                  Pixels * 3, Pixels * 3 + 64 * MiB, Pixels * 6},
    TEstimateCase{"JpegQuantizedWholeImage", "p.jpg", Jpeg({}, 0xC0, Side, Side, Yuv420, 3), 8,
                  Pixels * 3, Pixels * 3 + 64 * MiB, Pixels * 4},
    TEstimateCase{"JpegScanBeforeAnyFrame", "p.jpg", Jpeg({{0xDA, 4}}, 0xC0, 10, 10), 32, 0, 0},
    TEstimateCase{"JpegCutShort", "p.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x10}, 32, 0, 0},
    TEstimateCase{"NotWhatTheExtensionSays", "p.png", BmpHeader(40, 30, 20), 32, 0, 0},
    TEstimateCase{"UnknownExtension", "p.gif", BmpHeader(40, 30, 20), 32, 0, 0},
    TEstimateCase{"Missing", "absent.png", Bytes{}, 32, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An exact load (the file's own samples, cut as PNG pieces) counts each piece at the size a pixel
// that its file holds: about three times the piece's packed samples (the filtered rows, the
// compressed data's bound and the file), whatever the picture's kind; where the header does not
// tell, the most there is (16-bit RGBA). Here the pieces are the whole border, 8 pixels wide, and
// the middle of a picture of 2000 x 2000.
TEST(MemoryGateTest, AnExactLoadCountsThePiecesAtTheFilesOwnSamples)
{
    struct TRow {
        const char* name;
        const char* fileName;
        Bytes content;
        int bits;  // a pixel of the pieces' files
    };
    const int side = 2000;
    const TRow rows[] = {
        {"PngGrey1", "a.png", PngHeader(side, side, 1, 0), 1},
        {"PngPalette4", "a.png", PngHeader(side, side, 4, 3), 4},
        {"PngRgb8", "a.png", PngHeader(side, side, 8, 2), 24},
        {"PngGreyAlpha16", "a.png", PngHeader(side, side, 16, 4), 32},
        {"PngRgba16", "a.png", PngHeader(side, side, 16, 6), 64},
        {"PngForbiddenDepth", "a.png", PngHeader(side, side, 5, 2), 64},
        {"JpegGrey", "a.jpg", Jpeg({}, 0xC0, side, side, {{1, 1}}, 1), 8},
        {"JpegColour", "a.jpg", Jpeg({}, 0xC0, side, side, {{2, 2}, {1, 1}, {1, 1}}, 3), 24},
        {"Bmp24", "a.bmp", BmpHeader(40, side, side), 24},
    };
    TSliceParams params;
    params.TopSize = params.BottomSize = params.LeftSize = params.RightSize = 8;
    params.TopLen = params.BottomLen = params.LeftLen = params.RightLen = side - 16;
    params.Center = true;
    TLoadOptions exact = CutLoad();
    exact.Cut.ExactSamples = true;
    for (const TRow& row : rows) {
        testkit::TTempFolder dir("vardolin-gate");
        const std::string path = dir / row.fileName;
        testkit::WriteFileAt(path, row.content);
        // the same rows loaded, with and without the pieces
        const THeaderPeek peek = TMemoryGate::PeekFile(path, exact);
        const TLoadOptions load = CutLoadOptions(exact, params, peek);
        const uint64_t pieces = SourceMemoryBytes(peek, params, load) - SourceMemoryBytes(peek, NoPieces(), load);
        // the packed samples of every piece: a whole picture's, with a filter byte a row
        uint64_t packed = 0;
        for (const TPieceRect& r : CutRects(params, side, side))
            packed += (uint64_t(r.rect.Width()) * uint64_t(row.bits) + 7) / 8 * uint64_t(r.rect.Height());
        EXPECT_GE(pieces, 3 * packed) << row.name;
        EXPECT_LE(pieces, 3 * packed + packed / 8 + 64 * 1024) << row.name;
    }
}

#ifndef _WIN32
// named pipes in the file system: POSIX only
TEST(MemoryGateTest, NamedPipeIsNotWaitedFor)
{
    // a pipe that nobody writes to would hold a blocking open for ever
    // in a folder of its own: runs of the tests at once (another build's) would share one name
    testkit::TTempFolder dir("vardolin-gate");
    const std::string path = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto estimate = std::async(std::launch::async, [&] { return TMemoryGate::EstimateBytes(path, TSliceParams{}, CutLoad()); });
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
}
#endif

TEST(MemoryGateTest, ReservationWaitsUntilItFits)
{
    TMemoryGate gate(100);
    std::atomic<bool> through{false};
    std::thread second;
    {
        TMemoryReservation first(gate, 60);
        std::promise<int> started;  // the second thread's id for the system
        second = std::thread([&] {
#ifdef __linux__
            started.set_value(int(gettid()));
#endif
            TMemoryReservation r(gate, 60);
            through = true;
        });
#ifdef __linux__
        // until the second sleeps in the gate's wait, within 5 s (a pause where the system does not
        // say where a thread sleeps)
        const testkit::TSleepWait waited =
            testkit::WaitUntilSleepingIn(started.get_future().get(), "futex_wait", 5000);
        if (waited == testkit::TSleepWait::Untold)
#endif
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

namespace vardolin {
namespace {

// A gate that counts its group: a reservation waits for the group's room, beside what the process
// has reserved and not yet taken, and is refused when none comes within the wait.
TEST(MemoryGateGroup, WaitsForTheGroupsRoomThenRefuses)
{
    std::atomic<uint64_t> room{100}, resident{1000};
    TGroupMemory group;
    group.Rooms = [&] { return std::vector<TGroupRoom>{{"/g", room.load()}}; };
    group.OwnResident = [&] { return resident.load(); };
    group.Wait = std::chrono::milliseconds(0);
    TMemoryGate gate(1000, group);

    EXPECT_THROW(gate.Reserve(150), EOutOfResources) << "beyond the group's room";
    EXPECT_EQ(gate.Reserve(80), 80u);
    // the 80 reserved are not resident yet: the group's 100 hold 20 more, not 40
    EXPECT_THROW(gate.Reserve(40), EOutOfResources);
    // once they are taken, the group's own count shows them instead
    resident = 1080;
    room = 60;
    EXPECT_EQ(gate.Reserve(40), 40u);
    gate.Release(120);

    // with time to wait, a reservation goes on once another process frees its memory
    room = 0;
    TGroupMemory patient = group;
    patient.Wait = std::chrono::hours(1);
    patient.Poll = std::chrono::milliseconds(1);
    TMemoryGate waiting(1000, patient);
    std::promise<void> asked;
    auto reserved = std::async(std::launch::async, [&] {
        asked.set_value();
        return waiting.Reserve(500);
    });
    asked.get_future().wait();
    room = 600;
    EXPECT_EQ(reserved.get(), 500u);
}

}  // namespace
}  // namespace vardolin

// the shared record is kept in a POSIX folder of the user's; Windows has no memory groups
#ifndef _WIN32
namespace vardolin {
namespace {

namespace fs = std::filesystem;

// Processes of one user sharing a record of their reservations, faked: each "process" is a pid
// of the fake system below with a gate of its own over one record folder.
struct TFakeSystem {
    std::mutex mutex;
    std::map<long, std::optional<TProcessNow>> processes;  // nothing: no such process

    TSharedReservations::TProbe Probe()
    {
        return [this](long pid) -> std::optional<TProcessNow> {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = processes.find(pid);
            return found == processes.end() ? std::nullopt : found->second;
        };
    }
    void Set(long pid, std::optional<TProcessNow> now)
    {
        std::lock_guard<std::mutex> lock(mutex);
        processes[pid] = now;
    }
};

constexpr uint64_t kStart = 4242, kBaseline = 1000;

// a gate of the fake process `pid` (alive, resident at its baseline) in the levels of `rooms`,
// which answers at once
TGroupMemory FakeProcessGroup(TFakeSystem& system, long pid, const std::string& folder,
                              std::function<std::vector<TGroupRoom>()> rooms)
{
    system.Set(pid, TProcessNow{kStart, kBaseline});
    TGroupMemory group;
    group.Rooms = std::move(rooms);
    group.OwnResident = [] { return kBaseline; };
    group.Shared = TSharedReservations::Open(folder, pid, system.Probe());
    group.Wait = std::chrono::milliseconds(0);
    return group;
}

std::function<std::vector<TGroupRoom>()> FixedRooms(std::vector<TGroupRoom> rooms)
{
    return [rooms] { return rooms; };
}

// What another process of the record leaves of a level's room: what it reserved less what it has
// taken since its record was made, in the levels it shares; nothing where it has ended or its pid
// names another process, whose record goes.
struct TRecordCase {
    const char* name;
    std::optional<TProcessNow> other;  // the other process as the system tells it once it reserved 80
    const char* otherLevel;            // the level the other process's group has a limit in
    uint64_t fits;                     // the most of the level's 100 that this process then gets
    bool recordKept;
};

void PrintTo(const TRecordCase& c, std::ostream* os) { *os << c.name; }

class SharedRecordTest : public testing::TestWithParam<TRecordCase> {};

TEST_P(SharedRecordTest, OthersPendingBytesCountInTheLevelsTheyShare)
{
    const TRecordCase& c = GetParam();
    testkit::TTempFolder dir("vardolin-record");
    const std::string folder = dir / "record";
    TFakeSystem system;
    TMemoryGate other(1000, FakeProcessGroup(system, 200, folder, FixedRooms({{c.otherLevel, 1000}})));
    ASSERT_EQ(other.Reserve(80), 80u);
    system.Set(200, c.other);

    // this process's group: a level of 100 free, inside a larger one of 1000 free
    TMemoryGate self(1000, FakeProcessGroup(system, 100, folder, FixedRooms({{"/g/job", 100}, {"/g", 1000}})));
    EXPECT_THROW(self.Reserve(c.fits + 1), EOutOfResources);
    EXPECT_EQ(self.Reserve(c.fits), c.fits);
    EXPECT_EQ(fs::exists(folder + "/200"), c.recordKept);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedRecordTest, testing::Values(
    TRecordCase{"NothingTakenYet", TProcessNow{kStart, kBaseline}, "/g/job", 20, true},
    TRecordCase{"PartlyTaken", TProcessNow{kStart, kBaseline + 50}, "/g/job", 70, true},
    TRecordCase{"ResidentBeyondReserved", TProcessNow{kStart, kBaseline + 500}, "/g/job", 100, true},
    TRecordCase{"ResidentBelowItsBaseline", TProcessNow{kStart, kBaseline - 500}, "/g/job", 20, true},
    TRecordCase{"StartNotTold", TProcessNow{0, kBaseline + 500}, "/g/job", 20, true},
    TRecordCase{"Ended", std::nullopt, "/g/job", 100, false},
    TRecordCase{"PidReused", TProcessNow{kStart + 1, kBaseline}, "/g/job", 100, false},
    TRecordCase{"OnlyTheOuterLevelShared", TProcessNow{kStart, kBaseline}, "/g", 100, true},
    TRecordCase{"AnotherGroup", TProcessNow{kStart, kBaseline}, "/elsewhere", 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Processes that ask at the same moment: the check of the room and the publication are one step
// under the record's lock, so of eight asking for 30 of 100 free exactly three get them, however
// their threads interleave.
TEST(SharedRecord, ProcessesAskingTogetherShareTheRoom)
{
    testkit::TTempFolder dir("vardolin-record");
    TFakeSystem system;
    constexpr int kProcesses = 8;
    std::vector<std::unique_ptr<TMemoryGate>> gates;
    for (long pid = 1; pid <= kProcesses; ++pid)
        gates.push_back(std::make_unique<TMemoryGate>(1000, FakeProcessGroup(system, pid, dir / "record",
                                                                             FixedRooms({{"/g", 100}}))));
    std::atomic<int> ready{0}, granted{0};
    std::vector<std::thread> threads;
    for (auto& gate : gates)
        threads.emplace_back([&, g = gate.get()] {
            ++ready;
            while (ready < kProcesses) {
            }
            try {
                g->Reserve(30);
                ++granted;
            } catch (const EOutOfResources&) {
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(granted, 3);
    // one process's end gives its share back to the others
    gates.clear();
    TMemoryGate later(1000, FakeProcessGroup(system, 99, dir / "record", FixedRooms({{"/g", 100}})));
    EXPECT_EQ(later.Reserve(100), 100u);
}

// A reservation's wait counts afresh each time another process ends one of its reservations: a
// queue that moves is waited for however long it is. Here each look at the group takes 300 ms
// (slept in it), after which the other process gives back 10 of its 100; the wait is 500 ms, so
// a wait counted once would end at the third look, before the fourth finds the 40 asked for.
TEST(SharedRecord, AWaitLastsWhileOthersMoveOn)
{
    testkit::TTempFolder dir("vardolin-record");
    TFakeSystem system;
    TMemoryGate other(1000, FakeProcessGroup(system, 200, dir / "record", FixedRooms({{"/g", 100}})));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(other.Reserve(10), 10u);

    std::atomic<bool> asking{false};
    std::atomic<int> looks{0};
    TGroupMemory group = FakeProcessGroup(system, 100, dir / "record", FixedRooms({{"/g", 100}}));
    group.Wait = std::chrono::milliseconds(500);
    group.Poll = std::chrono::milliseconds(1);
    // asked before each look, outside the record's lock
    group.OwnResident = [&] {
        if (asking && looks++ < 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.Release(10);
        }
        return kBaseline;
    };
    TMemoryGate self(1000, group);
    asking = true;
    EXPECT_EQ(self.Reserve(40), 40u);
    EXPECT_EQ(looks, 4);

    // where nobody moves, the wait ends as before
    TGroupMemory still = FakeProcessGroup(system, 101, dir / "record", FixedRooms({{"/g", 100}}));
    still.Wait = std::chrono::milliseconds(50);
    still.Poll = std::chrono::milliseconds(1);
    TMemoryGate stuck(1000, still);
    EXPECT_THROW(stuck.Reserve(80), EOutOfResources);
}

}  // namespace
}  // namespace vardolin
#endif  // !_WIN32

// The prefault of large pixel memory: pages faulted in ahead of the writer on a thread of the
// budget, never past its lead, never changing a byte; the thread ends (and is back in the budget)
// on every way a load can end, and nothing starts where nothing is to be gained.
#include "Bitmap.h"

#include "system/SystemFiles.h"

#include "Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace vardolin;

namespace {

constexpr int kWidth = 4096, kHeight = 2048;  // 24 bits: 12 KiB a row, 24 MiB a block
constexpr size_t kStride = size_t(kWidth) * 3;

// the pages of rows [from, to) of `memory` that are resident (0 where the system cannot tell)
size_t ResidentPages(const uint8_t* memory, int64_t from, int64_t to)
{
    return testkit::ResidentPages(memory + size_t(from) * kStride, size_t(to - from) * kStride);
}

size_t Pages(int64_t from, int64_t to) { return (size_t(to - from) * kStride + SysPageSize() - 1) / SysPageSize(); }

// waits until the helper has faulted in rows up to `rows`, or has ended
void WaitUntilFaulted(const TPrefault& prefault, int64_t rows)
{
    while (prefault.FaultedTo() < rows)
        std::this_thread::yield();
}

uint8_t Pattern(int64_t y, size_t x) { return uint8_t(y * 7 + x * 13 + 1); }

// the writer's way: announce a batch of rows, then store them
void WriteRows(TPrefault& prefault, uint8_t* memory, int64_t from, int64_t to, int batch)
{
    for (int64_t y = from; y < to; y += batch) {
        const int64_t end = std::min<int64_t>(to, y + batch);
        prefault.Writing(end);
        for (int64_t r = y; r < end; ++r)
            for (size_t x = 0; x < kStride; ++x)
                memory[size_t(r) * kStride + x] = Pattern(r, x);
    }
}

bool RowsHoldThePattern(const uint8_t* memory, int64_t from, int64_t to)
{
    for (int64_t r = from; r < to; ++r)
        for (size_t x = 0; x < kStride; ++x)
            if (memory[size_t(r) * kStride + x] != Pattern(r, x))
                return false;
    return true;
}

bool RowsAreZero(const uint8_t* memory, int64_t from, int64_t to)
{
    for (size_t i = size_t(from) * kStride; i < size_t(to) * kStride; ++i)
        if (memory[i] != 0)
            return false;
    return true;
}

enum class TEnd {
    LoadEnds,       // every row written, then the prefault ends with the load
    LoadFails,      // a quarter written, then the load gives up
    MemoryFreed,    // the block's owner stops it while it still has work, and frees the block
    NoThreadFree,   // the budget has none
};

struct TCase {
    const char* name;
    TEnd end;
    TPrefault::TMethod method;
};

class PrefaultEnds : public ::testing::TestWithParam<TCase> {};

TEST_P(PrefaultEnds, TheThreadStopsAndTheRowsAreTheWritersAlone)
{
    if (!TPrefault::Available())
        GTEST_SKIP() << "the system maps large blocks whole: nothing is faulted lazily";
    const TCase& c = GetParam();
    const unsigned threads = c.end == TEnd::NoThreadFree ? 0 : 2;
    auto budget = std::make_shared<TThreadBudget>(threads);
    std::shared_ptr<uint8_t> block = TPixelAllocator::Default()->Allocate(kWidth, kHeight, pf24bit, false);
    uint8_t* memory = block.get();
    const uint64_t lead = uint64_t(4) << 20;  // about 341 rows
    const int64_t leadRows = int64_t(lead / kStride), chunkRows = int64_t((size_t(2) << 20) / kStride);
    // the memory freed early: the prefault has the whole block ahead of it when it is stopped
    auto prefault = std::make_unique<TPrefault>(std::vector<TPrefault::TBlock>{{memory, kStride}}, kHeight, budget,
                                                c.end == TEnd::MemoryFreed ? uint64_t(kHeight) * kStride : lead, c.method);
    EXPECT_EQ(prefault->Running(), threads > 0);
    EXPECT_EQ(budget->Free(), threads > 0 ? threads - 1 : 0);

    int64_t written = 0;
    switch (c.end) {
    case TEnd::LoadEnds:
        // the lead is faulted in before the writer starts: resident and still zero
        WaitUntilFaulted(*prefault, leadRows);
        EXPECT_GE(ResidentPages(memory, 0, leadRows), Pages(0, leadRows) - 1);
        EXPECT_TRUE(RowsAreZero(memory, 0, leadRows));
        WriteRows(*prefault, memory, 0, kHeight, 16);
        written = kHeight;
        break;
    case TEnd::LoadFails:
        WriteRows(*prefault, memory, 0, kHeight / 4, 16);
        WaitUntilFaulted(*prefault, kHeight / 4 + leadRows);
        written = kHeight / 4;
        break;
    case TEnd::MemoryFreed:
        WriteRows(*prefault, memory, 0, 8, 8);
        written = 8;
        break;
    case TEnd::NoThreadFree:
        WriteRows(*prefault, memory, 0, kHeight / 2, 16);
        written = kHeight / 2;
        break;
    }
    prefault->Stop();
    const int64_t faulted = prefault->FaultedTo();
    EXPECT_EQ(budget->Free(), threads) << "the thread ended and went back to the budget";
    // what is resident first: reading the rows maps them
    if (c.end == TEnd::LoadFails) {
        // never beyond the lead of what was announced
        EXPECT_LE(faulted, kHeight / 4 + leadRows);
        const int64_t beyond = kHeight / 4 + leadRows + 2 * chunkRows;
        EXPECT_LE(ResidentPages(memory, beyond, kHeight), Pages(beyond, kHeight) / 8);
    }
    if (c.end == TEnd::NoThreadFree) {
        EXPECT_EQ(faulted, 0);
        EXPECT_EQ(ResidentPages(memory, kHeight / 2 + 2 * chunkRows, kHeight), 0u);
    }
    EXPECT_TRUE(RowsHoldThePattern(memory, 0, written));
    EXPECT_TRUE(RowsAreZero(memory, written, kHeight)) << "the helper changed no byte";
    // the memory goes only after the stop: and Stop again, and the destructor, do nothing more
    block.reset();
    prefault->Stop();
    EXPECT_EQ(prefault->FaultedTo(), faulted);
    prefault.reset();
    EXPECT_EQ(budget->Free(), threads);
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, PrefaultEnds,
    ::testing::Values(TCase{"LoadEndsPopulate", TEnd::LoadEnds, TPrefault::TMethod::Populate},
                      TCase{"LoadEndsTouch", TEnd::LoadEnds, TPrefault::TMethod::Touch},
                      TCase{"LoadFailsPopulate", TEnd::LoadFails, TPrefault::TMethod::Populate},
                      TCase{"LoadFailsTouch", TEnd::LoadFails, TPrefault::TMethod::Touch},
                      TCase{"MemoryFreedPopulate", TEnd::MemoryFreed, TPrefault::TMethod::Populate},
                      TCase{"MemoryFreedTouch", TEnd::MemoryFreed, TPrefault::TMethod::Touch},
                      TCase{"NoThreadFree", TEnd::NoThreadFree, TPrefault::TMethod::Populate}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// The writer and the helper side by side with a lead of 40 rows, over three blocks of different
// strides, as a colour PNG with alpha stores them: every byte is the writer's in the end. Touch
// writes into the pages ahead, so a page it wrote after the writer's bytes would show here (and to
// a thread sanitizer).
TEST(Prefault, WriterAndHelperSideBySideLeaveTheWritersBytes)
{
    if (!TPrefault::Available())
        GTEST_SKIP() << "the system maps large blocks whole: nothing is faulted lazily";
    const int width = 3001, height = 1500;  // strides 9004, 3004 and 9004
    for (TPrefault::TMethod method : {TPrefault::TMethod::Populate, TPrefault::TMethod::Touch}) {
        auto budget = std::make_shared<TThreadBudget>(1);
        std::vector<std::shared_ptr<uint8_t>> planes = {
            TPixelAllocator::Default()->Allocate(width, height, pf24bit, false),
            TPixelAllocator::Default()->Allocate(width, height, pf8bit, false),
            TPixelAllocator::Default()->Allocate(width, height, pf24bit, false)};
        const size_t strides[] = {RowStride(width, pf24bit), RowStride(width, pf8bit), RowStride(width, pf24bit)};
        std::vector<TPrefault::TBlock> blocks;
        for (size_t i = 0; i < planes.size(); ++i)
            blocks.push_back({planes[i].get(), strides[i]});
        TPrefault prefault(blocks, height, budget, 40 * (strides[0] + strides[1] + strides[2]), method);
        ASSERT_TRUE(prefault.Running());
        for (int y = 0; y < height; y += 3) {
            prefault.Writing(std::min(height, y + 3));
            for (int r = y; r < std::min(height, y + 3); ++r)
                for (size_t i = 0; i < planes.size(); ++i)
                    std::memset(planes[i].get() + size_t(r) * strides[i], (r + int(i)) % 255 + 1, strides[i]);
        }
        prefault.Stop();
        for (size_t i = 0; i < planes.size(); ++i)
            for (int r = 0; r < height; ++r)
                for (size_t x = 0; x < strides[i]; ++x)
                    ASSERT_EQ(planes[i].get()[size_t(r) * strides[i] + x], (r + int(i)) % 255 + 1)
                        << "plane " << i << " row " << r << " byte " << x << (method == TPrefault::TMethod::Touch ? " touch" : "");
        EXPECT_EQ(budget->Free(), 1u);
    }
}

// Nothing to gain, nothing started: a small block (the heap's), no rows, no budget.
TEST(Prefault, StartsNothingForSmallBlocksOrWithoutABudget)
{
    auto budget = std::make_shared<TThreadBudget>(4);
    std::shared_ptr<uint8_t> small = TPixelAllocator::Default()->Allocate(600, 400, pf24bit, false);  // 720 000 bytes
    std::shared_ptr<uint8_t> large = TPixelAllocator::Default()->Allocate(kWidth, kHeight, pf24bit, false);
    for (auto [memory, stride, height, threads] :
         {std::tuple(small.get(), size_t(1800), int64_t(400), budget), std::tuple(large.get(), kStride, int64_t(0), budget),
          std::tuple(large.get(), kStride, int64_t(kHeight), std::shared_ptr<TThreadBudget>())}) {
        TPrefault prefault({{memory, stride}}, height, threads);
        EXPECT_FALSE(prefault.Running());
        prefault.Writing(10);
        EXPECT_EQ(budget->Free(), 4u);
    }
    EXPECT_EQ(budget->MostTaken(), 0u);
}

}  // namespace

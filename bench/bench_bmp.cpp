// BMP loading: a generated 8000 x 6000 24-bit file read into its bitmap (the pixel bytes go straight
// into the bitmap's memory: the peak should stay near one picture, width x height x 3 bytes), and a
// file of 100 bytes that claims 50000 x 50000 pixels, loaded and its visible corner drawn (goal:
// well under two seconds, the rows it does not hold never touched).
#include "Bitmap.h"
#include "BmpReader.h"

#include "Bmp.h"
#include "Files.h"
#include "Memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace vardolin;
using namespace testkit;
using testkit::bmp::WriteBmp24;

constexpr int kWidth = 8000, kHeight = 6000;

void BM_BmpLoad24(benchmark::State& state)
{
    const std::string dir = MakeTempDir("vardolin-bench-bmp");
    const std::string path = dir + "/plasma.bmp";
    WriteBmp24(path, kWidth, kHeight, PlasmaRows(kWidth));
    uint64_t peak = 0;
    for (auto _ : state) {
        ResetPeakMemory();
        TBitmap bitmap;
        TBmpReader::LoadFromFile(path, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(kHeight / 2));
        peak = std::max(peak, PeakMemoryBytes());
    }
    const double picture = double(RowStride(kWidth, pf24bit)) * kHeight;
    state.counters["MB/s"] = benchmark::Counter(picture * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak/picture"] = double(peak) / picture;
    RemoveTree(dir);
}
BENCHMARK(BM_BmpLoad24)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BmpHugeClaim(benchmark::State& state)
{
    // 14-byte file header, 40-byte info header, 46 pixel bytes: 100 bytes in all
    bmp::TBmp claim;
    claim.width = claim.height = 50000;
    claim.pixelsPerMetre = 0;
    claim.pixels.assign(46, 0x7F);
    const Bytes f = bmp::File(claim);
    const std::string dir = MakeTempDir("vardolin-bench-bmp");
    const std::string path = dir + "/huge-claim.bmp";
    WriteFileAt(path, f);
    std::vector<uint32_t> screen(1024 * 768);
    // beyond the window's pixel limit: loaded as --max-pixels 0 loads it
    TLoadOptions unlimited;
    unlimited.Limits.MaxPixels = 0;
    for (auto _ : state) {
        TBitmap bitmap;
        TBmpReader::LoadFromFile(path, bitmap, unlimited);
        bitmap.Draw(0, bitmap.Height() - 768, 1024, 768, screen.data(), 1024 * 4, clWhite);
        benchmark::DoNotOptimize(screen.data());
    }
    RemoveTree(dir);
}
BENCHMARK(BM_BmpHugeClaim)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

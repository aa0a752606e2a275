// The cut: 2000-pixel bands (all eight values 2000) out of a 20000 x 20000 24-bit source, with 32-bit
// pieces kept as the previews keep them, beside a plain memcpy of the same pixel bytes (into one
// reused buffer, and into new memory for each piece), and once more from a BMP file. Counters:
// the cut's time against the copy's, and the cut's extra peak memory against the source's size:
// the source is shared with the picture, never copied whole, so the extra peak stays near the
// pieces' own 8 x 2000 x 2000 x 4 bytes.
#include "Cut.h"

#include "Bmp.h"
#include "Files.h"
#include "Memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vardolin;
using namespace testkit;
using testkit::bmp::WriteBmp24;

constexpr int kSide = 20000, kBand = 2000;
constexpr double kMiB = 1024.0 * 1024.0;

TSliceParams Bands() { return {kBand, kBand, kBand, kBand, kBand, kBand, kBand, kBand}; }

uint8_t SourceByte(int y, int i) { return uint8_t(i * 7 + y * 13); }

// 1.2 GB of source pixels, every page touched; made for each benchmark and released after it
TPicture MakeSource()
{
    auto bitmap = std::make_unique<TBitmap>(pf24bit);
    bitmap->SetWidth(kSide);
    bitmap->SetHeight(kSide);
    for (int y = 0; y < kSide; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int i = 0; i < kSide * 3; ++i)
            row[i] = SourceByte(y, i);
    }
    TPicture p;
    p.SetGraphic(std::move(bitmap));
    return p;
}

void CutBands(benchmark::State& state, const TPicture& picture)
{
    const double sourceBytes = double(kSide) * kSide * 3;
    uint64_t extraPeak = 0;
    for (auto _ : state) {
        std::vector<TBitmap> previews;
        previews.reserve(PieceCount);
        ResetPeakMemory();
        const uint64_t before = PeakMemoryBytes();
        CutPieces(picture, Bands(), TLoadOptions(), [&](TPieceKind, const TBitmap& piece) { previews.push_back(piece); });
        extraPeak = std::max(extraPeak, PeakMemoryBytes() - before);
        benchmark::DoNotOptimize(previews.data());
    }
    const double piecesBytes = double(PieceCount) * kBand * kBand * 4;
    state.counters["extra_peak_MiB"] = double(extraPeak) / kMiB;
    state.counters["pieces_MiB"] = piecesBytes / kMiB;
    state.counters["source_MiB"] = sourceBytes / kMiB;
    state.counters["extra_peak/source"] = double(extraPeak) / sourceBytes;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PieceCount) * kBand * kBand * 3);
    if (double(extraPeak) > sourceBytes / 2)
        state.SkipWithError("the cut took memory of the source's size: the source was copied");
}

void BM_CutBands(benchmark::State& state) { CutBands(state, MakeSource()); }
BENCHMARK(BM_CutBands)->Unit(benchmark::kMillisecond)->UseRealTime();

// the same from a BMP file as the window opens it: its rows bottom-up, shared with the source
void BM_CutBandsFromBmpFile(benchmark::State& state)
{
    const std::string dir = MakeTempDir("vardolin-bench-cut");
    const std::string path = dir + "/source.bmp";
    WriteBmp24(path, kSide, kSide, [](int y, uint8_t* rgb) {
        for (int i = 0; i < kSide * 3; ++i)
            rgb[i] = SourceByte(y, i);
    });
    // 400 megapixels: beyond the window's pixel limit, loaded as --max-pixels 0 loads it
    TLoadOptions unlimited;
    unlimited.Limits.MaxPixels = 0;
    TPicture picture;
    picture.LoadFromFile(path, unlimited);
    RemoveTree(dir);
    CutBands(state, picture);
}
BENCHMARK(BM_CutBandsFromBmpFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// the reference: the same source bytes of the eight bands copied row by row, nothing converted
void BM_MemcpyBands(benchmark::State& state)
{
    const TPicture picture = MakeSource();
    const auto& source = static_cast<const TBitmap&>(*picture.Graphic());
    const size_t rowBytes = size_t(kBand) * 3;
    std::vector<uint8_t> dest(PieceCount * kBand * rowBytes);
    for (auto _ : state) {
        uint8_t* out = dest.data();
        for (TPieceKind kind : AllPieces) {
            const TRect r = PieceRect(kind, Bands(), kSide, kSide);
            for (int y = r.Top; y < r.Bottom; ++y, out += rowBytes)
                std::memcpy(out, source.ScanLine(y) + size_t(r.Left) * 3, rowBytes);
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size()));
}
BENCHMARK(BM_MemcpyBands)->Unit(benchmark::kMillisecond)->UseRealTime();

// the second reference: the same copy into eight new 32-bit buffers, as the cut must make new
// pieces (the previews keep them); the page faults of fresh memory are most of the cut's time
void BM_MemcpyBandsIntoNewMemory(benchmark::State& state)
{
    const TPicture picture = MakeSource();
    const auto& source = static_cast<const TBitmap&>(*picture.Graphic());
    const size_t rowBytes = size_t(kBand) * 3, pieceBytes = size_t(kBand) * kBand * 4;
    for (auto _ : state) {
        std::vector<std::unique_ptr<uint8_t[]>> pieces;
        for (TPieceKind kind : AllPieces) {
            pieces.emplace_back(new uint8_t[pieceBytes]);
            uint8_t* out = pieces.back().get();
            const TRect r = PieceRect(kind, Bands(), kSide, kSide);
            for (int y = r.Top; y < r.Bottom; ++y, out += size_t(kBand) * 4)
                std::memcpy(out, source.ScanLine(y) + size_t(r.Left) * 3, rowBytes);
        }
        benchmark::DoNotOptimize(pieces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PieceCount) * int64_t(kBand) * int64_t(rowBytes));
}
BENCHMARK(BM_MemcpyBandsIntoNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

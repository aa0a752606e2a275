// PNG decoding: our reader (load and cut) beside libpng's simplified API and beside zlib's and
// isa-l's inflate alone of the same image data (into one warm block), on generated 8000 x 6000
// noisy plasma pictures, each timed in the same iteration.
// Counters: ours / inflate (zlib), ours / isal (where the build has isa-l, the reader's own
// engine), ours / libpng (medians of the repetitions), and the peak memory of our load and cut
// against its ceiling of 2.2 x width x height x 3 bytes + 32 MiB.
#include "Bitmap.h"
#include "PngImage.h"

#include "Files.h"
#include "IsalInflate.h"
#include "Memory.h"
#include "Pictures.h"
#include "Png.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using namespace vardolin;
using namespace testkit;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 8000, kHeight = 6000;

struct TKind {
    const char* name;
    int channels;   // 3 RGB, 4 RGBA
    int filter;     // 0..4 for every row, -1: the filter of the smallest sum of absolute differences
    int interlace;
};

const TKind kKinds[] = {
    {"rgb_average", 3, 3, 0},
    {"rgb_paeth", 3, 4, 0},
    {"rgba", 4, -1, 0},
    {"rgb_adam7", 3, -1, 1},
};

// the plasma with, for RGBA, smooth waves of transparency and a little noise: every alpha from 0
// to 255; filtered and deflated at zlib's level 6 into IDAT chunks of 8 KiB, as libpng writes them
void WritePicture(const std::string& path, const TKind& kind)
{
    const int bpp = kind.channels;
    const TRowFiller plasma = PlasmaRows(kWidth, 7);
    std::vector<uint8_t> rgb(size_t(kWidth) * 3);
    const auto rows = [&](int y, uint8_t* row) {
        plasma(y, rgb.data());
        for (int x = 0; x < kWidth; ++x) {
            std::memcpy(row + size_t(x) * bpp, &rgb[size_t(x) * 3], 3);
            if (bpp == 4) {
                double a = 128 + 140 * std::sin(x * 0.0031) * std::cos(y * 0.0043) + ((x * 7 + y * 13) % 9) - 4;
                row[size_t(x) * 4 + 3] = uint8_t(std::clamp(a, 0.0, 255.0));
            }
        }
    };
    png::WritePng(path, kWidth, kHeight, rows,
                  {.colourType = bpp == 4 ? 6 : 2,
                   .interlace = kind.interlace,
                   .filter = kind.filter < 0 ? png::kFilterAdaptive : kind.filter,
                   .level = 6,
                   .idatPiece = 8192});
}

// the pictures, written once into a temporary directory for the whole run
// VARDOLIN_BENCH_PNG_DIR names a folder that keeps the pictures from one run to the next (they
// take a minute to write); otherwise they go into a temporary folder removed at the end
struct TPictureDir {
    const char* kept = std::getenv("VARDOLIN_BENCH_PNG_DIR");
    std::string path = kept ? std::string(kept) : MakeTempDir("vardolin-bench-png");
    ~TPictureDir()
    {
        if (!kept)
            RemoveTree(path);
    }
};

const std::string& PicturePath(const TKind& kind)
{
    static TPictureDir folder;
    const std::string& dir = folder.path;
    static std::map<std::string, std::string> paths;
    auto it = paths.find(kind.name);
    if (it == paths.end()) {
        std::string path = dir + "/" + kind.name + ".png";
        if (!folder.kept || !std::filesystem::exists(path))
            WritePicture(path, kind);
        it = paths.emplace(kind.name, path).first;
    }
    return it->second;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// zlib alone: the whole IDAT stream, from memory, into one reused 1 MiB block
void InflateOnly(const std::vector<uint8_t>& stream)
{
    static std::vector<uint8_t> out(size_t(1) << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("inflate failed");
    benchmark::DoNotOptimize(out.data());
}

// isa-l alone, the same way: the whole stream into one reused 1 MiB block
void IsalOnly(const std::vector<uint8_t>& stream)
{
    static std::vector<uint8_t> out(size_t(1) << 20);
    if (bench::IsalInflate(stream, out.data(), out.size()) < 0)
        throw std::runtime_error("isa-l's inflate failed");
    benchmark::DoNotOptimize(out.data());
}

void Libpng(const std::string& path, int channels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(image.message);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, buffer.get(), 0, nullptr))
        throw std::runtime_error(image.message);
    benchmark::DoNotOptimize(buffer.get());
}

void Ours(const std::string& path)
{
    TPNGObject png;
    png.LoadFromFile(path);
    TBitmap source;
    png.AssignTo(source);
    // the const row: a changing one would give the bitmap its own copy of shared pixels
    benchmark::DoNotOptimize(std::as_const(source).ScanLine(0));
}

void BM_PngDecode(benchmark::State& state, const TKind& kind)
{
    const std::string& path = PicturePath(kind);
    const std::vector<uint8_t> stream = png::ImageData(ReadFile(path));
    std::vector<double> ours, libpng, inflateOnly, isalOnly;
    const bool isal = bench::HaveIsal();
    uint64_t peak = 0;
    for (auto _ : state) {
        auto i0 = Clock::now();
        if (isal)
            IsalOnly(stream);
        auto t0 = Clock::now();
        InflateOnly(stream);
        auto t1 = Clock::now();
        Libpng(path, kind.channels);
        auto t2 = Clock::now();
        ResetPeakMemory();
        const uint64_t resident = PeakMemoryBytes();  // what the run holds already (the stream above)
        auto t3 = Clock::now();
        Ours(path);
        auto t4 = Clock::now();
        peak = std::max(peak, PeakMemoryBytes() - resident);
        isalOnly.push_back(Seconds(i0, t0));
        inflateOnly.push_back(Seconds(t0, t1));
        libpng.push_back(Seconds(t1, t2));
        ours.push_back(Seconds(t3, t4));
        state.SetIterationTime(Seconds(t3, t4));
    }
    double o = Median(ours), l = Median(libpng), z = Median(inflateOnly);
    state.counters["ours_s"] = o;
    state.counters["libpng_s"] = l;
    state.counters["inflate_s"] = z;
    state.counters["ours_per_inflate"] = o / z;
    state.counters["ours_per_libpng"] = o / l;
    if (isal) {
        const double i = Median(isalOnly);
        state.counters["isal_s"] = i;
        state.counters["ours_per_isal"] = o / i;
    }
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["ceiling_MiB"] = (2.2 * kWidth * kHeight * 3 + 32.0 * (1 << 20)) / (1 << 20);
    state.counters["file_MiB"] = double(ReadFile(path).size()) / (1 << 20);
}

const int kRegistered = [] {
    for (const TKind& k : kKinds)
        benchmark::RegisterBenchmark((std::string("PngDecode/") + k.name).c_str(),
                                     [&k](benchmark::State& s) { BM_PngDecode(s, k); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(7);
    return 0;
}();

}  // namespace

// A whole load (every row stored, as the window loads) with a thread free for the prefault of its
// bitmap's pages beside the same load without one, taken in turn, on generated 8000 x 6000 noisy
// plasma pictures:
//
//   Prefault/bmp_24bit/warm, /fresh   a 24-bit BMP read straight into the bitmap
//   Prefault/jpeg_q90/warm, /fresh    a colour JPEG at quality 90, decoded
//   Prefault/png_rgb/warm, /fresh     an RGB PNG (adaptive filters, zlib level 6), decoded
//
// "without" has the budget the load takes without the prefault (none for BMP and JPEG, the PNG
// pipeline's two helpers), "with" 14 threads. /warm loads back to back, so that the pages the
// process freed are often still the system's to hand out at once; /fresh waits 4 s before each
// load, long enough for a virtual machine's host to take freed memory back, as a picture opened
// after a while finds it. Counters: with_ms, without_ms (medians) and with_per_without.
#include "Bitmap.h"
#include "BmpReader.h"
#include "JpegImage.h"
#include "PngImage.h"

#include "Bmp.h"
#include "Files.h"
#include "Jpeg.h"
#include "Pictures.h"
#include "Png.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vardolin;
using namespace testkit;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 8000, kHeight = 6000;

enum class TFormat { Bmp, Jpeg, Png };

struct TPictures {
    std::string dir = MakeTempDir("vardolin-bench-prefault");
    ~TPictures() { RemoveTree(dir); }
    std::string Path(TFormat format)
    {
        const std::string path = dir + (format == TFormat::Bmp ? "/p.bmp" : format == TFormat::Jpeg ? "/p.jpg" : "/p.png");
        if (!std::filesystem::exists(path)) {
            if (format == TFormat::Bmp)
                bmp::WriteBmp24(path, kWidth, kHeight, PlasmaRows(kWidth));
            else if (format == TFormat::Jpeg)
                jpeg::WriteJpeg(path, kWidth, kHeight, PlasmaRows(kWidth), 90);
            else
                png::WritePngRgb(path, kWidth, kHeight, PlasmaRows(kWidth));
        }
        return path;
    }
};

// the load and its bitmap, freed before it returns
void LoadWhole(TFormat format, const std::string& path, const TLoadOptions& options)
{
    TBitmap bitmap;
    if (format == TFormat::Bmp) {
        TBmpReader::LoadFromFile(path, bitmap, options);
    } else if (format == TFormat::Jpeg) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path, options);
        jpeg.AssignTo(bitmap);
    } else {
        TPNGObject png;
        png.LoadFromFile(path, options);
        png.AssignTo(bitmap);
    }
    benchmark::DoNotOptimize(std::as_const(bitmap).ScanLine(kHeight - 1));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Prefault(benchmark::State& state, TFormat format, bool fresh)
{
    static TPictures pictures;
    const std::string path = pictures.Path(format);
    std::vector<double> with, without;
    bool withFirst = false;
    for (auto _ : state) {
        withFirst = !withFirst;
        for (int k = 0; k < 2; ++k) {
            const bool prefault = (k == 0) == withFirst;
            if (fresh)
                std::this_thread::sleep_for(std::chrono::seconds(4));
            TLoadOptions options;
            options.Limits.Threads = std::make_shared<TThreadBudget>(prefault ? 14 : format == TFormat::Png ? 2 : 0);
            const auto t0 = Clock::now();
            LoadWhole(format, path, options);
            (prefault ? with : without).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        state.SetIterationTime(with.back());
    }
    const double w = Median(with), o = Median(without);
    state.counters["with_ms"] = 1000 * w;
    state.counters["without_ms"] = 1000 * o;
    state.counters["with_per_without"] = w / o;
}

const int kRegistered = [] {
    const std::pair<const char*, TFormat> formats[] = {
        {"bmp_24bit", TFormat::Bmp}, {"jpeg_q90", TFormat::Jpeg}, {"png_rgb", TFormat::Png}};
    for (const auto& [name, format] : formats)
        for (bool fresh : {false, true})
            benchmark::RegisterBenchmark((std::string("Prefault/") + name + (fresh ? "/fresh" : "/warm")).c_str(),
                                         [format = format, fresh](benchmark::State& s) { BM_Prefault(s, format, fresh); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(fresh ? 5 : 9);
    return 0;
}();

}  // namespace

// JPEG decoding: TJPEGImage (load and cut: the file read whole, the header, the float-DCT decode
// into the bitmap's rows) beside a plain libjpeg float-DCT decode of the same file into one full
// RGB buffer, on a generated 6000 x 4000 noisy plasma picture at quality 90.
// Counters: the medians of both and ours / libjpeg (goal: at most 1.05).
#include "Bitmap.h"
#include "JpegImage.h"

#include "Files.h"
#include "LibjpegReference.h"
#include "Jpeg.h"
#include "Pictures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace vardolin;
using namespace testkit;
using vardolin::bench::LibjpegDecode;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000, kHeight = 4000, kQuality = 90;

struct TPicture {
    std::string dir = MakeTempDir("vardolin-bench-jpeg");
    std::string path = dir + "/plasma.jpg";
    TPicture() { jpeg::WriteJpeg(path, kWidth, kHeight, PlasmaRows(kWidth), kQuality); }
    ~TPicture() { RemoveTree(dir); }
};

const std::string& PicturePath()
{
    static TPicture picture;
    return picture.path;
}

// libjpeg's plain loop with the reader's settings, the file read whole, rows into one buffer
void Libjpeg(const std::string& path)
{
    std::unique_ptr<uint8_t[]> buffer;
    LibjpegDecode(ReadFile(path), [&buffer](size_t bytes) {
        buffer.reset(new uint8_t[bytes]);
        return buffer.get();
    });
    benchmark::DoNotOptimize(buffer.get());
}

void Ours(const std::string& path)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    TBitmap source;
    jpeg.AssignTo(source);
    benchmark::DoNotOptimize(std::as_const(source).ScanLine(0));
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_JpegDecode(benchmark::State& state)
{
    const std::string& path = PicturePath();
    std::vector<double> ours, reference;
    bool oursFirst = false;
    for (auto _ : state) {
        // alternate the order, so that neither always finds the caches warm
        oursFirst = !oursFirst;
        double o = 0, r = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((k == 0) == oursFirst)
                Ours(path);
            else
                Libjpeg(path);
            const double s = Seconds(t0, Clock::now());
            ((k == 0) == oursFirst ? o : r) = s;
        }
        ours.push_back(o);
        reference.push_back(r);
        state.SetIterationTime(o);
    }
    const double o = Median(ours), r = Median(reference);
    state.counters["ours_s"] = o;
    state.counters["libjpeg_s"] = r;
    state.counters["ours_per_libjpeg"] = o / r;
    state.counters["file_MiB"] = double(ReadFile(path).size()) / (1 << 20);
}

BENCHMARK(BM_JpegDecode)->Name("JpegDecode/plasma_6000x4000_q90")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

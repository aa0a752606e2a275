// JPEG decoding: TJPEGImage (load and cut: the file read whole, the header, the float-DCT decode
// into the bitmap's rows) beside a plain libjpeg float-DCT decode of the same file into one full
// RGB buffer, on a generated 6000 x 4000 noisy plasma picture at quality 90.
// Counters: the medians of both and ours / libjpeg (goal: at most 1.05).
//
//   JpegGrey/plasma_8000x6000_q90   a grey file: TJPEGImage's whole load (libjpeg's samples, our
//                                   quantizer on a thread beside) against libjpeg's own one-pass
//                                   236-grey quantizer (per_quantized) and against libjpeg's plain
//                                   grey decode (per_plain); one_thread_ms: ours with no thread
//                                   to be had
//   GreyDither/8000x6000            the quantizer alone over the decoded samples, a row at a time:
//                                   the vector kernel, the plain one, and what libjpeg's quantizer
//                                   adds to its decode (quantized decode - plain decode)
//   JpegEightBit/plasma_6000x4000_q90  the colour file on a display of 8 bits: TJPEGImage's whole
//                                   load (libjpeg's samples, our two-pass quantizer) against
//                                   libjpeg's two-pass quantized decode (per_two_pass) and its
//                                   plain decode (per_plain); one_thread_ms: ours with no thread
//                                   to be had
//   ColourDither/6000x4000          the two-pass quantizer alone over the decoded samples: the
//                                   histogram, the map, the dither; against what libjpeg's
//                                   two-pass quantizer adds to its decode
#include "Bitmap.h"
#include "ColourQuantizer.h"
#include "GreyDither.h"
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
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace vardolin;
using namespace testkit;
using testkit::jpeg::LibjpegDecode;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000, kHeight = 4000, kQuality = 90;

constexpr int kGreyWidth = 8000, kGreyHeight = 6000;

struct TPicture {
    std::string dir = MakeTempDir("vardolin-bench-jpeg");
    std::string path = dir + "/plasma.jpg";
    explicit TPicture(bool grey)
    {
        if (!grey) {
            jpeg::WriteJpeg(path, kWidth, kHeight, PlasmaRows(kWidth), kQuality);
            return;
        }
        jpeg::TEncodeOptions options;
        options.quality = kQuality;
        options.inputSpace = JCS_GRAYSCALE;
        jpeg::WriteJpeg(path, kGreyWidth, kGreyHeight, 1, GreyPlasmaRows(kGreyWidth), options);
    }
    ~TPicture() { RemoveTree(dir); }
};

const std::string& PicturePath()
{
    static TPicture picture(false);
    return picture.path;
}

const std::string& GreyPicturePath()
{
    static TPicture picture(true);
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

// through libjpeg's one-pass quantizer, or its two-pass one
void LibjpegQuantized(const std::string& path, bool twoPass = false)
{
    std::unique_ptr<uint8_t[]> buffer;
    LibjpegDecode(
        ReadFile(path),
        [&buffer](size_t bytes) {
            buffer.reset(new uint8_t[bytes]);
            return buffer.get();
        },
        true, twoPass);
    benchmark::DoNotOptimize(buffer.get());
}

void Ours(const std::string& path, const TLoadOptions& options = TLoadOptions())
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path, options);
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

// the commands of one iteration, timed in an order that turns by one each iteration, so that none
// always finds the caches warm; the medians of each
std::vector<double> MedianSeconds(benchmark::State& state, const std::vector<std::function<void()>>& commands)
{
    std::vector<std::vector<double>> seconds(commands.size());
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < commands.size(); ++k) {
            const size_t c = (turn + k) % commands.size();
            const auto t0 = Clock::now();
            commands[c]();
            seconds[c].push_back(Seconds(t0, Clock::now()));
        }
        state.SetIterationTime(seconds[0].back());
        ++turn;
    }
    std::vector<double> medians;
    for (const auto& s : seconds)
        medians.push_back(Median(s));
    return medians;
}

void BM_JpegGrey(benchmark::State& state)
{
    const std::string& path = GreyPicturePath();
    TLoadOptions oneThread;
    oneThread.Limits.Threads = std::make_shared<TThreadBudget>(0);
    const std::vector<double> m = MedianSeconds(state, {
        [&] { Ours(path); },
        [&] { LibjpegQuantized(path); },
        [&] { Libjpeg(path); },
        [&] { Ours(path, oneThread); },
    });
    state.counters["ours_ms"] = 1000 * m[0];
    state.counters["quantized_ms"] = 1000 * m[1];
    state.counters["plain_ms"] = 1000 * m[2];
    state.counters["one_thread_ms"] = 1000 * m[3];
    state.counters["per_quantized"] = m[0] / m[1];
    state.counters["per_plain"] = m[0] / m[2];
    state.counters["file_MiB"] = double(ReadFile(path).size()) / (1 << 20);
}

// libjpeg's plain grey samples of the file, one row after another
std::vector<uint8_t> GreySamples(const std::string& path)
{
    std::vector<uint8_t> samples;
    LibjpegDecode(ReadFile(path), [&samples](size_t bytes) {
        samples.resize(bytes);
        return samples.data();
    });
    return samples;
}

void DitherAll(const std::vector<uint8_t>& samples, std::vector<uint8_t>& out, TGreyDither::TKernel kernel)
{
    TGreyDither dither(kGreyWidth, kernel);
    const size_t stride = (size_t(kGreyWidth) + 3) & ~size_t(3);
    for (size_t y = 0; y < size_t(kGreyHeight); ++y)
        dither.Row(samples.data() + y * stride, out.data() + y * stride);
    benchmark::DoNotOptimize(out.data());
}

void BM_GreyDither(benchmark::State& state)
{
    const std::string& path = GreyPicturePath();
    const std::vector<uint8_t> samples = GreySamples(path);
    std::vector<uint8_t> out(samples.size());
    const std::vector<double> m = MedianSeconds(state, {
        [&] { DitherAll(samples, out, TGreyDither::TKernel::Vector); },
        [&] { DitherAll(samples, out, TGreyDither::TKernel::Plain); },
        [&] { LibjpegQuantized(path); },
        [&] { Libjpeg(path); },
    });
    state.counters["vector_ms"] = 1000 * m[0];
    state.counters["plain_ms"] = 1000 * m[1];
    state.counters["libjpeg_quantizer_ms"] = 1000 * (m[2] - m[3]);
    state.counters["vector_per_libjpeg"] = m[0] / (m[2] - m[3]);
    state.counters["ns_per_pixel"] = 1e9 * m[0] / (double(kGreyWidth) * kGreyHeight);
}

void BM_JpegEightBit(benchmark::State& state)
{
    const std::string& path = PicturePath();
    TLoadOptions oneThread = TLoadOptions::ForDisplay(8);
    oneThread.Limits.Threads = std::make_shared<TThreadBudget>(0);
    const std::vector<double> m = MedianSeconds(state, {
        [&] { Ours(path, TLoadOptions::ForDisplay(8)); },
        [&] { LibjpegQuantized(path, true); },
        [&] { Libjpeg(path); },
        [&] { Ours(path, oneThread); },
    });
    state.counters["eight_bit_ms"] = 1000 * m[0];
    state.counters["two_pass_ms"] = 1000 * m[1];
    state.counters["plain_ms"] = 1000 * m[2];
    state.counters["one_thread_ms"] = 1000 * m[3];
    state.counters["per_two_pass"] = m[0] / m[1];
    state.counters["per_plain"] = m[0] / m[2];
}

void BM_ColourDither(benchmark::State& state)
{
    const std::string& path = PicturePath();
    std::vector<uint8_t> samples;  // blue, green, red; rows of 6000 x 3 bytes need no padding
    LibjpegDecode(ReadFile(path), [&samples](size_t bytes) {
        samples.resize(bytes);
        return samples.data();
    });
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    const auto quantize = [&] {
        TColourHistogram histogram;
        histogram.Count(samples.data(), size_t(kWidth) * kHeight, TSampleOrder::Bgr);
        TColourDither dither(histogram.SelectColours(TGreyDither::Levels), kWidth, TSampleOrder::Bgr);
        for (size_t y = 0; y < size_t(kHeight); ++y)
            dither.Row(samples.data() + y * kWidth * 3, out.data() + y * kWidth);
        benchmark::DoNotOptimize(out.data());
    };
    const std::vector<double> m = MedianSeconds(state, {
        quantize,
        [&] { LibjpegQuantized(path, true); },
        [&] { Libjpeg(path); },
    });
    state.counters["ours_ms"] = 1000 * m[0];
    state.counters["libjpeg_quantizer_ms"] = 1000 * (m[1] - m[2]);
    state.counters["per_libjpeg"] = m[0] / (m[1] - m[2]);
    state.counters["ns_per_pixel"] = 1e9 * m[0] / (double(kWidth) * kHeight);
}

BENCHMARK(BM_JpegEightBit)->Name("JpegEightBit/plasma_6000x4000_q90")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColourDither)->Name("ColourDither/6000x4000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegGrey)->Name("JpegGrey/plasma_8000x6000_q90")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_GreyDither)->Name("GreyDither/8000x6000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_JpegDecode)->Name("JpegDecode/plasma_6000x4000_q90")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

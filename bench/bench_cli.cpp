// The whole vardolin-slice job, in-process through the function its main() calls: load, cut and
// eight files written. Each benchmark times the job and its reference in the same iteration and
// reports both, their ratio and the job's peak memory above what the process held before it.
//
//   CliJob/Png8000x6000   reference: zlib inflating the same PNG's IDAT data into a buffer
//   CliJob/Bmp8000x6000   reference: read() of the same BMP file into a buffer
// (each reference twice: into fresh memory, and into warm memory touched before)
// Counters: job_ms, ref_ms and ratio (job / fresh reference), warm_ref_ms and warm_ratio, and
// peak_MiB, the job's peak resident memory above what the process held before it; for the batch,
// all_cores_ms, j1_ms, speedup (j1 / all cores) and cores.
//   CliBatch/Small200     200 sources of 256 x 256 (BMP and PNG, half each): all cores vs -j 1

#include "SliceCommand.h"

#include "Bmp.h"
#include "Files.h"
#include "Memory.h"
#include "Pictures.h"
#include "Png.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vardolin::bench {
namespace {

using namespace testkit;
using testkit::bmp::WriteBmp24;
using testkit::png::WritePngRgb;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int LargeWidth = 8000, LargeHeight = 6000;
constexpr int SmallSide = 256, SmallCount = 200;

// the generated pictures, made once per run and removed at exit
struct TFixtures {
    std::string dir;
    std::string png, bmp;
    std::vector<uint8_t> pngImageData;  // the IDAT stream of `png`
    size_t pngRawSize = 0;              // filter bytes and pixel rows, as inflated
    std::vector<std::string> smallSources;

    TFixtures() : dir(MakeTempDir("vardolin-bench-cli"))
    {
        png = dir + "/large.png";
        bmp = dir + "/large.bmp";
        WritePngRgb(png, LargeWidth, LargeHeight, PlasmaRows(LargeWidth));
        WriteBmp24(bmp, LargeWidth, LargeHeight, PlasmaRows(LargeWidth));
        pngImageData = png::ImageData(ReadFile(png));
        pngRawSize = size_t(LargeWidth * 3 + 1) * LargeHeight;  // +1: a filter byte leads every row
        for (int i = 0; i < SmallCount; ++i) {
            std::string path = dir + "/small" + std::to_string(i) + (i % 2 ? ".png" : ".bmp");
            if (i % 2)
                WritePngRgb(path, SmallSide, SmallSide, PlasmaRows(SmallSide, uint32_t(i)));
            else
                WriteBmp24(path, SmallSide, SmallSide, PlasmaRows(SmallSide, uint32_t(i)));
            smallSources.push_back(path);
        }
        sync();  // the fixtures' write-back would otherwise run beside the first timings
    }
    ~TFixtures() { RemoveTree(dir); }
};

const TFixtures& Fixtures()
{
    static TFixtures fixtures;
    return fixtures;
}

// one run of the command; its seconds, and the peak memory above the resident size before it
struct TJobRun {
    double seconds = 0;
    uint64_t peakExtra = 0;
    int status = 0;
    std::string err;
};

TJobRun RunJob(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    uint64_t before = ResidentMemoryBytes();
    ResetPeakMemory();
    auto start = Clock::now();
    TJobRun run;
    run.status = TSliceCommand::Run(args, out, err);
    run.seconds = SecondsSince(start);
    uint64_t peak = PeakMemoryBytes();
    run.peakExtra = peak > before ? peak - before : 0;
    run.err = err.str();
    return run;
}

// A buffer for a reference: fresh (new memory, so its pages fault in as it fills, as the job's
// own bitmap memory does) or warm (memory touched before and reused: the bare cost of inflating
// or copying).
class TReferenceBuffer {
public:
    explicit TReferenceBuffer(bool warm) : warm_(warm) {}
    bool Warm() const { return warm_; }
    uint8_t* Get(size_t size)
    {
        if (!warm_ || size_ != size) {
            memory_.reset(new uint8_t[size]);
            size_ = size;
            if (warm_)
                std::memset(memory_.get(), 0, size);
        }
        return memory_.get();
    }

private:
    bool warm_;
    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> memory_;
};

// fresh: the whole raw image into new memory; warm: through one reused 1 MiB block, the output
// thrown away (zlib alone, as the PNG reader's own benchmark measures it)
double InflateSeconds(const TFixtures& f, TReferenceBuffer& buffer)
{
    auto start = Clock::now();
    const size_t block = buffer.Warm() ? size_t(1) << 20 : f.pngRawSize;
    uint8_t* out = buffer.Get(block);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(f.pngImageData.data());
    z.avail_in = uInt(f.pngImageData.size());
    int result = Z_OK;
    size_t total = 0;
    while (result == Z_OK) {
        z.next_out = out;
        z.avail_out = uInt(block);
        result = inflate(&z, Z_NO_FLUSH);
        total += block - z.avail_out;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(out[0]);
    double seconds = SecondsSince(start);
    return result == Z_STREAM_END && total == f.pngRawSize ? seconds : -1;
}

double ReadFileSeconds(const std::string& path, TReferenceBuffer& buffer)
{
    auto start = Clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    size_t size = size_t(lseek(fd, 0, SEEK_END));
    lseek(fd, 0, SEEK_SET);
    uint8_t* data = buffer.Get(size);
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, data + done, size - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    benchmark::DoNotOptimize(data[size - 1]);
    return done == size ? SecondsSince(start) : -1;
}

// Times the job and its reference (fresh and warm) in turn, so all see the same machine state;
// the iteration time is the job's.
template <class TReference>
void JobBesideReference(benchmark::State& state, const std::string& source, TReference reference)
{
    const TFixtures& f = Fixtures();
    std::string out = f.dir + "/out-" + std::to_string(state.range(0));
    TReferenceBuffer fresh(false), warm(true);
    reference(f, warm);  // touches the warm buffer before the first timing
    double jobTotal = 0, freshTotal = 0, warmTotal = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        double freshSeconds = reference(f, fresh);
        double warmSeconds = reference(f, warm);
        TJobRun run = RunJob({source, out});
        if (run.status != 0 || freshSeconds < 0 || warmSeconds < 0) {
            state.SkipWithError(("the job or its reference failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        jobTotal += run.seconds;
        freshTotal += freshSeconds;
        warmTotal += warmSeconds;
        peak = std::max(peak, run.peakExtra);
    }
    double n = double(state.iterations());
    state.counters["job_ms"] = 1000 * jobTotal / n;
    state.counters["ref_ms"] = 1000 * freshTotal / n;
    state.counters["ratio"] = jobTotal / freshTotal;
    state.counters["warm_ref_ms"] = 1000 * warmTotal / n;
    state.counters["warm_ratio"] = jobTotal / warmTotal;
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    RemoveTree(out);
}

void CliJobPng(benchmark::State& state)
{
    JobBesideReference(state, Fixtures().png, InflateSeconds);
}

void CliJobBmp(benchmark::State& state)
{
    JobBesideReference(state, Fixtures().bmp,
                       [](const TFixtures& f, TReferenceBuffer& buffer) { return ReadFileSeconds(f.bmp, buffer); });
}

// all cores against one: the same 200 sources, a fresh output directory each time
void CliBatchSmall(benchmark::State& state)
{
    const TFixtures& f = Fixtures();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::string out = f.dir + "/batch";
    auto argsFor = [&](const char* jobs) {
        std::vector<std::string> args = {"-j", jobs};
        args.insert(args.end(), f.smallSources.begin(), f.smallSources.end());
        args.push_back(out);
        return args;
    };
    const std::vector<std::string> parallel = argsFor(std::to_string(cores).c_str());
    const std::vector<std::string> serial = argsFor("1");
    double parallelTotal = 0, serialTotal = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        RemoveTree(out);
        TJobRun one = RunJob(serial);
        RemoveTree(out);
        TJobRun all = RunJob(parallel);
        if (one.status != 0 || all.status != 0) {
            state.SkipWithError(("the batch failed: " + one.err + all.err).c_str());
            return;
        }
        state.SetIterationTime(all.seconds);
        parallelTotal += all.seconds;
        serialTotal += one.seconds;
        peak = std::max(peak, all.peakExtra);
    }
    double n = double(state.iterations());
    state.counters["cores"] = cores;
    state.counters["all_cores_ms"] = 1000 * parallelTotal / n;
    state.counters["j1_ms"] = 1000 * serialTotal / n;
    state.counters["speedup"] = serialTotal / parallelTotal;
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    RemoveTree(out);
}

}  // namespace

BENCHMARK(CliJobPng)->Name("CliJob/Png8000x6000")->Arg(0)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobBmp)->Name("CliJob/Bmp8000x6000")->Arg(1)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliBatchSmall)->Name("CliBatch/Small200")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace vardolin::bench

// The whole vardolin-slice job, in-process through the function its main() calls: load, cut and
// eight files written. Each benchmark times the job and its reference in the same iteration and
// reports both, their ratio and the job's peak memory above what the process held before it.
//
//   CliJob/Png8000x6000       reference: zlib inflating the same PNG's IDAT data into a buffer;
//                             isal_*: isa-l's inflate of it (where the build has isa-l)
//   CliJob/PngPaeth8000x6000  the same with the Paeth filter on every row
//   CliJob/Jpeg8000x6000      reference: libjpeg's whole decode (the reader's settings) into memory
//   CliJob/JpegGrey8000x6000  a grey file: reference libjpeg's plain grey decode; quantized_*:
//                             libjpeg's decode through its own one-pass 236-grey quantizer (what
//                             the reader asked of libjpeg before its quantizer was our own)
//   CliJob/Bmp8000x6000       reference: read() of the same BMP file into a buffer
//   CliJob/NinePatch8000x6000 the same BMP as --format 9png: the whole picture loaded and
//                             encoded as one RGBA nine-patch; the same reference
//   CliJob/PngPiecesFrom{Jpeg,Png}8000x6000
//                             --format png, bands of 1000, edges of 3000 and 2000, beside the BMP
//                             job of the same values (png_ms, bmp_ms, ratio_to_bmp, peak_MiB)
// (each reference twice: into fresh memory, and into warm memory touched before)
// VARDOLIN_BENCH_CLI_DIR names a folder that keeps the large pictures from one run to the next
// (for timing whole vardolin-slice processes on them by hand).
// Counters: job_ms, ref_ms and ratio (job / fresh reference), warm_ref_ms and warm_ratio, and
// peak_MiB, the job's peak resident memory above what the process held before it; for the batch,
// all_cores_ms, j1_ms, speedup (j1 / all cores) and cores.
//   CliBatch/Small200     200 sources of 256 x 256 (BMP and PNG, half each): all cores vs -j 1
//   CliBatch/Huge6        six names of one PNG so large that counting 8 bytes a pixel let two run
//                         at once: the six with -j 6 against one alone (batch_per_one; at_once and
//                         at_once_8bpp, how many the budget lets run together now and by 8 bytes a
//                         pixel; estimate_MiB, one source's budget)

#include "SliceCommand.h"

#include "Cut.h"
#include "IsalInflate.h"
#include "MemoryGate.h"

#include "Bmp.h"
#include "Files.h"
#include "Jpeg.h"
#include "LibjpegReference.h"
#include "Memory.h"
#include "Pictures.h"
#include "Png.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <filesystem>

#include <chrono>
#include <cmath>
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
using testkit::jpeg::LibjpegDecode;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int LargeWidth = 8000, LargeHeight = 6000;
constexpr int SmallSide = 256, SmallCount = 200;

// the generated pictures, made once per run and removed at exit
struct TFixtures {
    const char* kept = std::getenv("VARDOLIN_BENCH_CLI_DIR");
    std::string dir, largeDir;
    std::string png, pngPaeth, jpeg, jpegGrey, bmp;
    std::vector<uint8_t> pngImageData, pngPaethImageData;  // the IDAT streams of `png`, `pngPaeth`
    size_t pngRawSize = 0;              // filter bytes and pixel rows, as inflated
    std::vector<std::string> smallSources;

    TFixtures() : dir(MakeTempDir("vardolin-bench-cli")), largeDir(kept ? std::string(kept) : dir)
    {
        png = largeDir + "/large.png";
        pngPaeth = largeDir + "/large-paeth.png";
        jpeg = largeDir + "/large.jpg";
        jpegGrey = largeDir + "/large-grey.jpg";
        bmp = largeDir + "/large.bmp";
        auto missing = [&](const std::string& path) { return !kept || !std::filesystem::exists(path); };
        if (missing(png))
            WritePngRgb(png, LargeWidth, LargeHeight, PlasmaRows(LargeWidth));
        if (missing(pngPaeth)) {
            png::TFileOptions paeth;
            paeth.filter = 4;
            WritePng(pngPaeth, LargeWidth, LargeHeight, PlasmaRows(LargeWidth), paeth);
        }
        if (missing(jpeg))
            testkit::jpeg::WriteJpeg(jpeg, LargeWidth, LargeHeight, PlasmaRows(LargeWidth), 90);
        if (missing(jpegGrey)) {
            testkit::jpeg::TEncodeOptions grey;
            grey.inputSpace = JCS_GRAYSCALE;
            testkit::jpeg::WriteJpeg(jpegGrey, LargeWidth, LargeHeight, 1, GreyPlasmaRows(LargeWidth), grey);
        }
        if (missing(bmp))
            WriteBmp24(bmp, LargeWidth, LargeHeight, PlasmaRows(LargeWidth));
        pngImageData = png::ImageData(ReadFile(png));
        pngPaethImageData = png::ImageData(ReadFile(pngPaeth));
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
double InflateSeconds(const std::vector<uint8_t>& stream, size_t rawSize, TReferenceBuffer& buffer)
{
    auto start = Clock::now();
    const size_t block = buffer.Warm() ? size_t(1) << 20 : rawSize;
    uint8_t* out = buffer.Get(block);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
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
    return result == Z_STREAM_END && total == rawSize ? seconds : -1;
}

// isa-l's inflate alone (IsalInflate) in the same fresh or warm memory as InflateSeconds
double IsalInflateSeconds(const std::vector<uint8_t>& stream, size_t rawSize, TReferenceBuffer& buffer)
{
    auto start = Clock::now();
    const size_t block = buffer.Warm() ? size_t(1) << 20 : rawSize;
    uint8_t* out = buffer.Get(block);
    const int64_t total = IsalInflate(stream, out, block);
    benchmark::DoNotOptimize(out[0]);
    double seconds = SecondsSince(start);
    return total == int64_t(rawSize) ? seconds : -1;
}

// libjpeg's whole decode with the reader's settings into one buffer: fresh memory, or a warm
// reused one; quantized: through libjpeg's one-pass quantizer
double LibjpegSeconds(const std::vector<uint8_t>& file, TReferenceBuffer& buffer, bool quantized = false)
{
    auto start = Clock::now();
    uint8_t* out = nullptr;
    LibjpegDecode(file, [&](size_t bytes) { return out = buffer.Get(bytes); }, quantized);
    benchmark::DoNotOptimize(out[0]);
    return SecondsSince(start);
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
// `second`, when given, is a second reference (isa-l's inflate beside zlib's), counted as
// NAME_ref_ms, NAME_ratio, NAME_warm_ref_ms and NAME_warm_ratio, NAME being `secondName`.
using TReference = std::function<double(const TFixtures&, TReferenceBuffer&)>;

// `options`: the job's own, before the source (none: the defaults, BMP pieces).
void JobBesideReference(benchmark::State& state, const std::string& source, const TReference& reference,
                        const TReference& second = nullptr, const std::string& secondName = "isal",
                        const std::vector<std::string>& options = {})
{
    const TFixtures& f = Fixtures();
    std::string out = f.dir + "/out-" + std::to_string(state.range(0));
    TReferenceBuffer fresh(false), warm(true), secondFresh(false), secondWarm(true);
    reference(f, warm);  // touches the warm buffer before the first timing
    if (second)
        second(f, secondWarm);
    double jobTotal = 0, freshTotal = 0, warmTotal = 0, secondTotal = 0, secondWarmTotal = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        double freshSeconds = reference(f, fresh);
        double warmSeconds = reference(f, warm);
        if (second) {
            double a = second(f, secondFresh), b = second(f, secondWarm);
            if (a < 0 || b < 0) {
                state.SkipWithError("the second reference failed");
                return;
            }
            secondTotal += a;
            secondWarmTotal += b;
        }
        std::vector<std::string> args = options;
        args.insert(args.end(), {source, out});
        TJobRun run = RunJob(args);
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
    if (second) {
        state.counters[secondName + "_ref_ms"] = 1000 * secondTotal / n;
        state.counters[secondName + "_ratio"] = jobTotal / secondTotal;
        state.counters[secondName + "_warm_ref_ms"] = 1000 * secondWarmTotal / n;
        state.counters[secondName + "_warm_ratio"] = jobTotal / secondWarmTotal;
    }
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    RemoveTree(out);
}

TReference IsalReferenceOf(const std::vector<uint8_t> TFixtures::*stream)
{
    if (!HaveIsal())
        return nullptr;
    return [stream](const TFixtures& f, TReferenceBuffer& b) { return IsalInflateSeconds(f.*stream, f.pngRawSize, b); };
}

void CliJobPng(benchmark::State& state)
{
    JobBesideReference(
        state, Fixtures().png,
        [](const TFixtures& f, TReferenceBuffer& b) { return InflateSeconds(f.pngImageData, f.pngRawSize, b); },
        IsalReferenceOf(&TFixtures::pngImageData));
}

void CliJobPngPaeth(benchmark::State& state)
{
    JobBesideReference(
        state, Fixtures().pngPaeth,
        [](const TFixtures& f, TReferenceBuffer& b) { return InflateSeconds(f.pngPaethImageData, f.pngRawSize, b); },
        IsalReferenceOf(&TFixtures::pngPaethImageData));
}

void CliJobJpeg(benchmark::State& state)
{
    static const std::vector<uint8_t> file = ReadFile(Fixtures().jpeg);
    JobBesideReference(state, Fixtures().jpeg,
                       [](const TFixtures&, TReferenceBuffer& b) { return LibjpegSeconds(file, b); });
}

void CliJobJpegGrey(benchmark::State& state)
{
    static const std::vector<uint8_t> file = ReadFile(Fixtures().jpegGrey);
    JobBesideReference(
        state, Fixtures().jpegGrey, [](const TFixtures&, TReferenceBuffer& b) { return LibjpegSeconds(file, b); },
        [](const TFixtures&, TReferenceBuffer& b) { return LibjpegSeconds(file, b, true); }, "quantized");
}

void CliJobBmp(benchmark::State& state)
{
    JobBesideReference(state, Fixtures().bmp,
                       [](const TFixtures& f, TReferenceBuffer& buffer) { return ReadFileSeconds(f.bmp, buffer); });
}

// the same source as an Android nine-patch: the whole picture loaded, every pixel encoded into
// one 8-bit RGBA PNG (beside the BMP job, which reads only the border's rows)
void CliJobNinePatch(benchmark::State& state)
{
    JobBesideReference(
        state, Fixtures().bmp, [](const TFixtures& f, TReferenceBuffer& buffer) { return ReadFileSeconds(f.bmp, buffer); },
        nullptr, "", {"--format", "9png"});
}

// --format png (exact crops, bands of 1000, edges of 3000 and 2000) beside the BMP job of the
// same values, in turn each iteration; the iteration's time is the PNG job's
void CliPngPieces(benchmark::State& state, const std::string& source)
{
    const std::string out = Fixtures().dir + "/out-pieces";
    const std::vector<std::string> values = {"--top-size", "1000", "--bottom-size", "1000", "--left-size", "1000",
                                             "--right-size", "1000", "--top-len", "3000", "--bottom-len", "3000",
                                             "--left-len", "2000", "--right-len", "2000", source, out};
    std::vector<std::string> png = {"--format", "png"};
    png.insert(png.end(), values.begin(), values.end());
    double pngTotal = 0, bmpTotal = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        RemoveTree(out);
        const TJobRun bmp = RunJob(values);
        RemoveTree(out);
        const TJobRun pieces = RunJob(png);
        if (bmp.status != 0 || pieces.status != 0) {
            state.SkipWithError(("the job failed: " + bmp.err + pieces.err).c_str());
            return;
        }
        state.SetIterationTime(pieces.seconds);
        pngTotal += pieces.seconds;
        bmpTotal += bmp.seconds;
        peak = std::max(peak, pieces.peakExtra);
    }
    const double n = double(state.iterations());
    state.counters["png_ms"] = 1000 * pngTotal / n;
    state.counters["bmp_ms"] = 1000 * bmpTotal / n;
    state.counters["ratio_to_bmp"] = pngTotal / bmpTotal;
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    RemoveTree(out);
}

void CliPngPiecesFromJpeg(benchmark::State& state) { CliPngPieces(state, Fixtures().jpeg); }
void CliPngPiecesFromPng(benchmark::State& state) { CliPngPieces(state, Fixtures().png); }

// Each iteration runs `first`, then `second`, each into a fresh `out`; the iteration's time is
// the second's. Their seconds summed, the second's peak memory; `ran` false when one failed (the
// state then skipped with their messages).
struct TPairTimes {
    bool ran = false;
    double first = 0, second = 0;
    uint64_t peak = 0;
};

TPairTimes TimePair(benchmark::State& state, const std::string& out, const std::vector<std::string>& first,
                    const std::vector<std::string>& second)
{
    TPairTimes times;
    for (auto _ : state) {
        RemoveTree(out);
        TJobRun a = RunJob(first);
        RemoveTree(out);
        TJobRun b = RunJob(second);
        if (a.status != 0 || b.status != 0) {
            state.SkipWithError(("the batch failed: " + a.err + b.err).c_str());
            return times;
        }
        state.SetIterationTime(b.seconds);
        times.first += a.seconds;
        times.second += b.seconds;
        times.peak = std::max(times.peak, b.peakExtra);
    }
    times.ran = true;
    return times;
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
    const TPairTimes times = TimePair(state, out, argsFor("1"), argsFor(std::to_string(cores).c_str()));
    if (!times.ran)
        return;
    double n = double(state.iterations());
    state.counters["cores"] = cores;
    state.counters["all_cores_ms"] = 1000 * times.second / n;
    state.counters["j1_ms"] = 1000 * times.first / n;
    state.counters["speedup"] = times.first / times.second;
    state.counters["peak_MiB"] = double(times.peak) / (1024 * 1024);
    RemoveTree(out);
}

// Sources so large that counting 8 bytes a pixel (the budget before each reader stated its
// load) let only two of them run at once: six names of one PNG frame whose side is chosen from
// the machine's ceiling, its first and last 64 rows plasma and black between (the file stays a
// few MB; each job still inflates and unfilters every row). Each iteration times one job alone,
// then the six with -j 6.
struct THugeFixture {
    static constexpr int Count = 6;
    const char* kept = std::getenv("VARDOLIN_BENCH_CLI_DIR");
    int side = 0;
    std::string dir, pictures;
    std::vector<std::string> sources;

    THugeFixture() : dir(MakeTempDir("vardolin-bench-huge")), pictures(kept ? std::string(kept) : dir)
    {
        // 8 bytes a pixel of each: 2.5 of them fill the ceiling
        const double pixels = double(DefaultMemoryCeiling()) / 2.5 / 8;
        side = std::min(65535, int(std::sqrt(pixels)) / 16 * 16);
        const std::string first = pictures + "/huge" + std::to_string(side) + "-0.png";
        if (!kept || !std::filesystem::exists(first)) {
            const TRowFiller plasma = PlasmaRows(side);
            const int edge = side - 64;
            png::TFileOptions options;
            options.filter = 0;
            options.level = 1;
            png::WritePng(first, side, side, [&](int y, uint8_t* rgb) {
                if (y < 64 || y >= edge)
                    plasma(y, rgb);
                else
                    std::memset(rgb, 0, size_t(side) * 3);
            }, options);
        }
        sources.push_back(first);
        for (int i = 1; i < Count; ++i) {
            sources.push_back(pictures + "/huge" + std::to_string(side) + "-" + std::to_string(i) + ".png");
            if (!std::filesystem::exists(sources.back()))
                std::filesystem::create_hard_link(first, sources.back());
        }
        sync();
    }
    ~THugeFixture() { RemoveTree(dir); }
};

void CliBatchHuge(benchmark::State& state)
{
    static const THugeFixture f;
    const std::string out = f.dir + "/out";
    // the side may pass the default --max-pixels (on a machine of more than 16 GB)
    std::vector<std::string> batch = {"--max-pixels", "0", "-j", std::to_string(THugeFixture::Count)};
    batch.insert(batch.end(), f.sources.begin(), f.sources.end());
    batch.push_back(out);
    const TPairTimes times = TimePair(state, out, {"--max-pixels", "0", f.sources[0], out}, batch);
    if (!times.ran)
        return;
    const double oneTotal = times.first, batchTotal = times.second;
    const uint64_t peak = times.peak;
    const double n = double(state.iterations());
    const uint64_t ceiling = DefaultMemoryCeiling();
    const TSliceParams values;
    const uint64_t estimate =
        TMemoryGate::EstimateBytes(f.sources[0], values, TSliceJob::RunOptions(32));
    const uint64_t byPixels = uint64_t(f.side) * uint64_t(f.side) * 8 + CutMemoryBytes(values, f.side, f.side, pf32bit);
    state.counters["side"] = f.side;
    state.counters["one_ms"] = 1000 * oneTotal / n;
    state.counters["batch_ms"] = 1000 * batchTotal / n;
    state.counters["batch_per_one"] = batchTotal / oneTotal;
    state.counters["estimate_MiB"] = double(estimate) / (1024 * 1024);
    state.counters["at_once"] = double(std::min<uint64_t>(ceiling / std::max<uint64_t>(estimate, 1), THugeFixture::Count));
    state.counters["at_once_8bpp"] = double(std::min<uint64_t>(ceiling / byPixels, THugeFixture::Count));
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    RemoveTree(out);
}

}  // namespace

BENCHMARK(CliJobPng)->Name("CliJob/Png8000x6000")->Arg(0)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobPngPaeth)->Name("CliJob/PngPaeth8000x6000")->Arg(2)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobJpeg)->Name("CliJob/Jpeg8000x6000")->Arg(3)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobJpegGrey)->Name("CliJob/JpegGrey8000x6000")->Arg(4)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobBmp)->Name("CliJob/Bmp8000x6000")->Arg(1)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliJobNinePatch)->Name("CliJob/NinePatch8000x6000")->Arg(5)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliPngPiecesFromJpeg)->Name("CliJob/PngPiecesFromJpeg8000x6000")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliPngPiecesFromPng)->Name("CliJob/PngPiecesFromPng8000x6000")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliBatchSmall)->Name("CliBatch/Small200")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CliBatchHuge)->Name("CliBatch/Huge6")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace vardolin::bench

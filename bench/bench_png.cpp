// PNG decoding: our reader (load and cut) beside libpng's simplified API and beside zlib's
// inflate alone of the same image data, on generated 8000 x 6000 noisy plasma pictures.
// Counters: ours / inflate, ours / libpng (medians of the repetitions), and the peak memory of our
// load and cut against its ceiling of 2.2 x width x height x 3 bytes + 32 MiB.
#include "BenchUtil.h"

#include "Bitmap.h"
#include "PngImage.h"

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
using namespace vardolin::bench;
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

int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

void FilterRow(int type, const uint8_t* row, const uint8_t* prior, size_t n, int bpp, uint8_t* out)
{
    for (size_t i = 0; i < n; ++i) {
        int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = prior[i], c = i >= size_t(bpp) ? prior[i - bpp] : 0;
        int predictor = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
        out[i] = uint8_t(row[i] - predictor);
    }
}

class TPngWriter {
public:
    explicit TPngWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            throw std::runtime_error("cannot create " + path);
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        std::fwrite(signature, 1, 8, file_);
        deflateInit(&z_, 6);
    }
    ~TPngWriter()
    {
        deflateEnd(&z_);
        std::fclose(file_);
    }
    void Chunk(const char* type, const uint8_t* data, size_t size)
    {
        uint8_t head[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                           uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
        uLong crc = crc32(0, head + 4, 4);
        if (size)  // crc32 with no buffer gives the start value, not the running one
            crc = crc32(crc, data, uInt(size));
        uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        std::fwrite(head, 1, 8, file_);
        std::fwrite(data, 1, size, file_);
        std::fwrite(tail, 1, 4, file_);
    }
    // compressed data goes out in IDAT chunks of 8 KiB, as libpng writes them
    void Deflate(const uint8_t* data, size_t size, bool last)
    {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        int rc;
        do {
            z_.next_out = out_ + used_;
            z_.avail_out = uInt(sizeof out_ - used_);
            rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            used_ = sizeof out_ - z_.avail_out;
            if (used_ == sizeof out_ || (last && rc == Z_STREAM_END && used_)) {
                Chunk("IDAT", out_, used_);
                used_ = 0;
            }
        } while (z_.avail_in > 0 || (last && rc != Z_STREAM_END));
    }

private:
    FILE* file_;
    z_stream z_{};
    uint8_t out_[8192];
    size_t used_ = 0;
};

void WritePicture(const std::string& path, const TKind& kind)
{
    const int bpp = kind.channels;
    std::vector<uint8_t> image(size_t(kWidth) * kHeight * bpp);
    {
        TRowFiller rows = PlasmaRows(kWidth, 7);
        std::vector<uint8_t> rgb(size_t(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            rows(y, rgb.data());
            uint8_t* p = image.data() + size_t(y) * kWidth * bpp;
            for (int x = 0; x < kWidth; ++x) {
                std::memcpy(p + size_t(x) * bpp, &rgb[size_t(x) * 3], 3);
                if (bpp == 4) {
                    // smooth waves of transparency with a little noise: every alpha from 0 to 255
                    double a = 128 + 140 * std::sin(x * 0.0031) * std::cos(y * 0.0043) + ((x * 7 + y * 13) % 9) - 4;
                    p[size_t(x) * 4 + 3] = uint8_t(std::clamp(a, 0.0, 255.0));
                }
            }
        }
    }
    TPngWriter w(path);
    uint8_t ihdr[13] = {0, 0, uint8_t(kWidth >> 8), uint8_t(kWidth), 0, 0, uint8_t(kHeight >> 8), uint8_t(kHeight),
                        8, uint8_t(bpp == 4 ? 6 : 2), 0, 0, uint8_t(kind.interlace)};
    w.Chunk("IHDR", ihdr, 13);

    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    int passes = kind.interlace ? 7 : 1;
    std::vector<uint8_t> row, prior, filtered, best;
    for (int p = 0; p < passes; ++p) {
        int sx = kind.interlace ? x0[p] : 0, sy = kind.interlace ? y0[p] : 0;
        int stepX = kind.interlace ? dx[p] : 1, stepY = kind.interlace ? dy[p] : 1;
        int pw = (kWidth - sx + stepX - 1) / stepX;
        size_t n = size_t(pw) * bpp;
        row.assign(n, 0);
        prior.assign(n, 0);
        filtered.assign(n + 1, 0);
        best.assign(n + 1, 0);
        for (int y = sy; y < kHeight; y += stepY) {
            for (int i = 0; i < pw; ++i)
                std::memcpy(&row[size_t(i) * bpp], &image[(size_t(y) * kWidth + sx + size_t(i) * stepX) * bpp], size_t(bpp));
            uint64_t bestSum = UINT64_MAX;
            for (int f = 0; f <= 4; ++f) {
                if (kind.filter >= 0 && f != kind.filter)
                    continue;
                filtered[0] = uint8_t(f);
                FilterRow(f, row.data(), prior.data(), n, bpp, filtered.data() + 1);
                uint64_t sum = 0;
                for (size_t i = 1; i <= n; ++i)
                    sum += uint64_t(std::abs(int(int8_t(filtered[i]))));
                if (sum < bestSum) {
                    bestSum = sum;
                    best.swap(filtered);
                }
            }
            w.Deflate(best.data(), best.size(), false);
            prior.swap(row);
        }
    }
    w.Deflate(nullptr, 0, true);
    w.Chunk("IEND", nullptr, 0);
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
    const std::vector<uint8_t> stream = PngImageData(ReadFile(path));
    std::vector<double> ours, libpng, inflateOnly;
    uint64_t peak = 0;
    for (auto _ : state) {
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

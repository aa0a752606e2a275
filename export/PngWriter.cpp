#include "PngWriter.h"

#include "Cut.h"
#include "system/Errors.h"
#include "system/SystemFiles.h"
#include "system/ThreadBudget.h"

#include <png.h>
#ifdef VARDOLIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vardolin {

namespace {

// the image data goes out in IDAT chunks of this many bytes at most, as streaming readers like
constexpr size_t kIdatChunk = size_t(1) << 20;

// Filtered rows from this many bytes on are filtered in bands and deflated in segments of
// kDeflateSegment bytes across threads (bench CliJob/Png8000x6000 --format 9png); below it, whole, by libdeflate where the build
// has it
constexpr size_t kSegmentedDeflateFrom = size_t(8) << 20;
constexpr size_t kDeflateSegment = size_t(4) << 20;
// zlib's level for a segmented stream where the whole one would take `level`: libdeflate's level 1
// matches zlib's 3 in size (an 8000 x 6000 nine-patch: 104.9 MB whole, 109.0 MB at 3, 112.3 MB at 1)
int SegmentedLevel(int level) { return level == 1 ? 3 : level; }

// bytes of one row as the file holds it (packed below 8 bits), without its filter byte
uint64_t PackedRowBytes(const TSampleFormat& format, int width)
{
    return (uint64_t(width) * uint64_t(format.Channels()) * format.bitDepth + 7) / 8;
}

// Sub-byte values, one a byte, packed from the high bit (in place: the packed row is shorter).
void PackRow(uint8_t* row, int width, int depth)
{
    const int perByte = 8 / depth;
    for (int x = 0, out = 0; x < width; x += perByte, ++out) {
        uint32_t byte = 0;
        for (int k = 0; k < perByte; ++k)
            byte = (byte << depth) | (x + k < width ? row[x + k] : 0u);
        row[out] = uint8_t(byte);
    }
}

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The row `raw` filtered after `prior` (zeros above the first row) into out[0] (the filter type)
// and out[1..n]: the filter of the least sum of the filtered bytes taken as signed, as libpng
// chooses; `adaptive` false: none. `bpp`: the filters' "left" distance in bytes.
void FilterRow(const uint8_t* raw, const uint8_t* prior, size_t n, size_t bpp, bool adaptive, uint8_t* out,
               uint8_t* trial)
{
    out[0] = 0;
    std::memcpy(out + 1, raw, n);
    if (!adaptive)
        return;
    const auto cost = [](const uint8_t* p, size_t count) {
        uint64_t sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += p[i] < 128 ? p[i] : 256 - p[i];
        return sum;
    };
    uint64_t best = cost(out + 1, n);
    for (uint8_t type = 1; type <= 4; ++type) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t a = i >= bpp ? raw[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
            uint8_t predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = uint8_t((unsigned(a) + b) / 2); break;
            case 4: predicted = Paeth(a, b, c); break;
            }
            trial[i] = uint8_t(raw[i] - predicted);
        }
        const uint64_t c = cost(trial, n);
        if (c < best) {
            best = c;
            out[0] = type;
            std::memcpy(out + 1, trial, n);
        }
    }
}

// the zlib stream of `data`, at `level` (zlib's levels, 1 to 9)
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level)
{
    std::vector<uint8_t> compressed;
#ifdef VARDOLIN_HAVE_LIBDEFLATE
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!compressor)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    compressed.resize(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    const size_t n = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), compressed.data(),
                                              compressed.size());
    if (n == 0)
        throw EInvalidGraphic("PNG error: the image data could not be compressed");
    compressed.resize(n);
#else
    uLongf n = compressBound(uLong(data.size()));
    compressed.resize(n);
    const int rc = compress2(compressed.data(), &n, data.data(), uLong(data.size()), level);
    if (rc == Z_MEM_ERROR)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    if (rc != Z_OK)
        throw EInvalidGraphic("PNG error: the image data could not be compressed");
    compressed.resize(n);
#endif
    return compressed;
}

// The raw deflate data of data[from, to), its window primed with the 32 KiB before `from`; ends on a
// byte boundary (a sync flush) unless `last`, which ends the stream (final block).
std::vector<uint8_t> DeflateSegment(const uint8_t* data, size_t from, size_t to, int level, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
    const size_t window = std::min<size_t>(from, size_t(1) << 15);
    if (window > 0 && deflateSetDictionary(&z, data + from - window, uInt(window)) != Z_OK)
        throw EInvalidGraphic("PNG error: the image data could not be compressed");
    // the bound, and the sync flush's empty stored block (at most 6 bytes)
    std::vector<uint8_t> out(deflateBound(&z, uLong(to - from)) + 16);
    z.next_in = const_cast<uint8_t*>(data + from);
    z.avail_in = uInt(to - from);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_END || (rc == Z_OK && !last && z.avail_in == 0 && z.avail_out > 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw EInvalidGraphic("PNG error: the image data could not be compressed");
        const size_t used = out.size() - z.avail_out;
        out.resize(out.size() * 2);
        z.next_out = out.data() + used;
        z.avail_out = uInt(out.size() - used);
    }
    out.resize(out.size() - z.avail_out);
    return out;
}

// `height` rows of `width` pixels in `format`, each filtered after its filter byte; row y's
// samples (PixelBytes a pixel, sub-byte values one a byte) written by fill(y, row) in order on the
// caller's thread, whose exceptions end the encoding. With `threads`, the rows are filled a band
// of about kDeflateSegment bytes at a time and each band's rows filtered at once on the caller's
// thread and helpers from it; the same bytes as without.
std::vector<uint8_t> FilteredRows(const TSampleFormat& format, int width, int height,
                                  const std::function<void(int y, uint8_t* row)>& fill, TThreadBudget* threads)
{
    const size_t rowBytes = size_t(PackedRowBytes(format, width));
    const size_t bpp = std::max<size_t>(1, size_t(format.Channels() * format.bitDepth) / 8);
    const bool packed = format.bitDepth < 8;
    // the standard's advice: no filter for palettes and depths under 8 bits
    const bool adaptive = format.colourType != 3 && !packed;
    std::vector<uint8_t> filtered(size_t(height) * (rowBytes + 1));
    // slot 0 the row above the band (zeros above the first row), then the band's rows unpacked
    const size_t slot = std::max(rowBytes, size_t(width) * size_t(format.PixelBytes()));
    const int band = threads ? int(std::clamp<size_t>(kDeflateSegment / slot, 1, size_t(height))) : 1;
    std::vector<uint8_t> raw((size_t(band) + 1) * slot, 0);
    std::mutex failed;
    std::exception_ptr failure;
    for (int y0 = 0; y0 < height; y0 += band) {
        const int n = std::min(band, height - y0);
        for (int i = 0; i < n; ++i) {
            uint8_t* row = &raw[size_t(i + 1) * slot];
            fill(y0 + i, row);
            if (packed)
                PackRow(row, width, format.bitDepth);
        }
        std::atomic<int> next{0};
        const auto work = [&] {
            try {
                std::vector<uint8_t> trial(rowBytes);
                for (int i = next++; i < n; i = next++)
                    FilterRow(&raw[size_t(i + 1) * slot], &raw[size_t(i) * slot], rowBytes, bpp, adaptive,
                              &filtered[size_t(y0 + i) * (rowBytes + 1)], trial.data());
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failed);
                failure = std::current_exception();
            }
        };
        RunWithHelpers(threads, unsigned(std::min(n - 1, 15)), work);
        if (failure)
            std::rethrow_exception(failure);
        std::memcpy(raw.data(), &raw[size_t(n) * slot], slot);
    }
    return filtered;
}

}  // namespace

std::vector<uint8_t> DeflateInSegments(const uint8_t* data, size_t size, int level, size_t segmentBytes,
                                       TThreadBudget* threads)
{
    // zlib counts a call's bytes in 32 bits
    segmentBytes = std::clamp<size_t>(segmentBytes, 1, size_t(1) << 30);
    const size_t segments = std::max<size_t>(1, (size + segmentBytes - 1) / segmentBytes);
    std::vector<std::vector<uint8_t>> parts(segments);
    std::vector<std::exception_ptr> failures(segments);
    // segment k: data[k * segmentBytes, end(k))
    const auto end = [&](size_t k) { return std::min(size, (k + 1) * segmentBytes); };
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k = next++; k < segments; k = next++) {
            try {
                parts[k] = DeflateSegment(data, k * segmentBytes, end(k), level, k + 1 == segments);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    RunWithHelpers(threads, unsigned(std::min<size_t>(segments - 1, 64)), work);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    // the zlib header (deflate, 32 KiB window, the level's class, its check bits), the segments,
    // then the Adler-32 of the whole, big-endian, combined from the segments' own
    size_t total = 6;
    for (const std::vector<uint8_t>& part : parts)
        total += part.size();
    std::vector<uint8_t> stream;
    stream.reserve(total);
    const unsigned cmf = 0x78, flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    stream.push_back(uint8_t(cmf));
    stream.push_back(uint8_t(flg));
    uLong adler = adler32(0, nullptr, 0);
    for (size_t k = 0; k < segments; ++k) {
        stream.insert(stream.end(), parts[k].begin(), parts[k].end());
        std::vector<uint8_t>().swap(parts[k]);
        const size_t from = k * segmentBytes, n = end(k) - from;
        adler = adler32_combine(adler, adler32(adler32(0, nullptr, 0), data + from, uInt(n)), z_off_t(n));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(uint8_t(adler >> shift));
    return stream;
}

namespace {

// libpng reports through these and jumps back to the setjmp below: no C++ exception crosses its
// C frames; what was thrown inside a callback is kept and thrown again afterwards.
struct TPngWrite {
    std::vector<uint8_t> bytes;
    std::string error;
    std::exception_ptr thrown;
};

void OnError(png_structp png, png_const_charp message)
{
    static_cast<TPngWrite*>(png_get_error_ptr(png))->error = message ? message : "";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* write = static_cast<TPngWrite*>(png_get_io_ptr(png));
    try {
        write->bytes.insert(write->bytes.end(), data, data + length);
    } catch (...) {
        write->thrown = std::current_exception();
        png_error(png, "out of memory");
    }
}

void OnFlush(png_structp) {}

void WriteChunk(png_structp png, const char* type, const uint8_t* data, size_t size)
{
    png_byte name[5];
    std::memcpy(name, type, 4);
    name[4] = 0;
    png_write_chunk(png, name, data, size);
}

// The file of `data` (the deflated rows) in `format`, `width` x `height`: its chunks through libpng.
std::vector<uint8_t> WriteFile(const TSampleFormat& format, int width, int height, const std::vector<uint8_t>& data)
{
    // a palette of at most 2^depth entries, with at most one tRNS entry each: the indices of the
    // samples never reach beyond it, and libpng refuses a longer one
    std::vector<uint8_t> palette = format.palette, transparency = format.transparency;
    const size_t entries = std::min(palette.size() / 3, size_t(1) << format.bitDepth);
    if (format.colourType == 3) {
        palette.resize(entries * 3);
        if (transparency.size() > entries)
            transparency.resize(entries);
    }

    TPngWrite write;
    write.bytes.reserve(data.size() + 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, OnError, OnWarning);
    if (!png)
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    png_infop info = png_create_info_struct(png);
    // everything libpng may jump out of stays between setjmp and the end of this block, and holds
    // no object with a destructor of its own
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (write.thrown)
            std::rethrow_exception(write.thrown);
        throw EInvalidGraphic("PNG error: " + write.error);
    }
    if (!info)
        png_error(png, "out of memory");
    png_set_write_fn(png, &write, OnWrite, OnFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), format.bitDepth, format.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (format.colourType == 3) {
        if (entries == 0)
            png_error(png, "a palette picture without a palette");
        png_color plte[256];  // a plain array: no destructor that a jump could skip
        for (size_t k = 0; k < entries; ++k)
            plte[k] = png_color{palette[3 * k], palette[3 * k + 1], palette[3 * k + 2]};
        png_set_PLTE(png, info, plte, int(entries));
    }
    // the signature and IHDR, then the colour chunks as they came (before PLTE, where the
    // standard puts them), then PLTE, then tRNS as it came
    png_write_info_before_PLTE(png, info);
    for (const TSampleChunk& chunk : format.colourChunks)
        WriteChunk(png, chunk.type.c_str(), chunk.data.data(), chunk.data.size());
    png_write_info(png, info);
    if (format.hasTransparency && !transparency.empty())
        WriteChunk(png, "tRNS", transparency.data(), transparency.size());
    for (size_t at = 0; at < data.size(); at += kIdatChunk)
        WriteChunk(png, "IDAT", data.data() + at, std::min(kIdatChunk, data.size() - at));
    WriteChunk(png, "IEND", nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return std::move(write.bytes);
}

}  // namespace

uint64_t PngPieceMemoryBytes(const TSampleFormat& format, const TRect& rect)
{
    return ExactPieceBytes(format.Channels() * format.bitDepth, rect.Width(), rect.Height());
}

std::vector<uint8_t> EncodePngPiece(const TExactSamples& samples, const TRect& rect, const TPixelAllocator& memory)
{
    const int width = rect.Width(), height = rect.Height();
    if (width <= 0 || height <= 0)
        return {};
    const TSampleFormat& format = samples.Format();
    if (!memory.Admits(PngPieceMemoryBytes(format, rect)))
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    // the part of each row that lies inside the picture, the rest OutsidePixel
    const size_t pixelBytes = size_t(format.PixelBytes());
    const int64_t left = rect.Left, top = rect.Top;
    const int64_t x0 = std::clamp<int64_t>(left, 0, samples.Width());
    const int64_t x1 = std::clamp<int64_t>(left + width, 0, samples.Width());
    std::vector<uint8_t> outsideRow(size_t(width) * pixelBytes);
    const std::vector<uint8_t>& outside = samples.OutsidePixel();
    for (size_t x = 0; x < size_t(width); ++x)
        std::memcpy(&outsideRow[x * pixelBytes], outside.data(), pixelBytes);
    const std::vector<uint8_t> data = Deflate(FilteredRows(format, width, height, [&](int y, uint8_t* row) {
        std::memcpy(row, outsideRow.data(), outsideRow.size());
        const int64_t sy = top + y;
        if (sy >= 0 && sy < samples.Height() && x0 < x1)
            samples.ReadRow(int(sy), int(x0), int(x1 - x0), row + size_t(x0 - left) * pixelBytes);
    }, nullptr), PngPieceLevel);
    return WriteFile(format, width, height, data);
}

std::vector<uint8_t> EncodeRgbaPng(int width, int height, int level, TThreadBudget* threads,
                                   const std::function<void(int y, uint8_t* rgba)>& row)
{
    if (width <= 0 || height <= 0)
        return {};
    TSampleFormat rgba;
    rgba.colourType = 6;
    const bool large = uint64_t(height) * (PackedRowBytes(rgba, width) + 1) >= kSegmentedDeflateFrom;
    const std::vector<uint8_t> filtered = FilteredRows(rgba, width, height, row, large ? threads : nullptr);
    if (!large)
        return WriteFile(rgba, width, height, Deflate(filtered, level));
    return WriteFile(rgba, width, height,
                     DeflateInSegments(filtered.data(), filtered.size(), SegmentedLevel(level), kDeflateSegment, threads));
}

}  // namespace vardolin

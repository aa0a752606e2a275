/*
 * Makes synthetic test pictures, writes them as BMP, PNG or JPEG, and offers the file, directory
 * and memory helpers that go with measuring. A row filler, such as the one PlasmaRows returns,
 * computes a row on request; the writers ask for one row at a time, so the raw picture is never
 * held whole. WriteBmp24 asks from the bottom up and the others from the top down, so a filler
 * must not rely on the order. Memory figures come from Linux's /proc.
 */
#include "BenchUtil.h"

#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace vardolin::bench {

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 gives 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put32BigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Spreads nearby inputs over all 32 bits. Each step can be undone (shifts with xor, odd
// multipliers modulo 2^32), so different inputs give different results; 0 stays 0.
uint32_t Hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// The length field counts the data alone, while the CRC covers the type and the data, hence size +
// 4 from `start`. `start` is an index because the inserts may move the buffer.
void AppendChunk(std::vector<uint8_t>& png, const char type[4], const uint8_t* data, size_t size)
{
    Put32BigEndian(png, uint32_t(size));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + size);
    uint32_t crc = crc32(0, png.data() + start, uInt(size + 4));
    Put32BigEndian(png, crc);
}

// Picks whichever of left, above and upper left is nearest to a + b - c. For 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and the result is 20. Ties go to a, then b; a
// decoder repeats this choice, so the order is fixed.
int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// PNG filter `type` of one row of `n` bytes (3 a pixel), `prior` the unfiltered row above or zeros
void FilterRow(int type, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out)
{
    // Predictions use the unfiltered bytes, so `out` must not be `row`. Differences wrap modulo
    // 256 (5 - 10 is stored as 251), which the decoder's addition undoes.
    for (size_t i = 0; i < n; ++i) {
        int a = i >= 3 ? row[i - 3] : 0, b = prior[i], c = i >= 3 ? prior[i - 3] : 0;
        int predictor = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
        out[i] = uint8_t(row[i] - predictor);
    }
}

}  // namespace

// A row depends only on y, the width and the seed, so rows can be asked for in any order and the
// same seed repeats the same picture. Copies of the filler share one column table through the
// shared pointer.
TRowFiller PlasmaRows(int width, uint32_t seed)
{
    // waves as tables: one column table and one row table per channel, so a pixel costs additions
    auto columns = std::make_shared<std::vector<std::array<float, 3>>>(size_t(width));
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            (*columns)[x][c] = 50.0f * std::sin(x * (0.011f + 0.004f * c) + seed) +
                               25.0f * std::sin(x * (0.047f - 0.009f * c) + 2.0f * c);
    return [columns, width, seed](int y, uint8_t* rgb) {
        std::array<float, 3> rowWave;
        for (int c = 0; c < 3; ++c)
            rowWave[c] = 50.0f * std::sin(y * (0.013f + 0.003f * c) + 1.0f + seed) +
                         128.0f + 20.0f * std::sin(y * 0.051f + c);
        for (int x = 0; x < width; ++x) {
            // One hash serves the three channels, each taking four bits from a byte of its own.
            uint32_t noise = Hash(uint32_t(y) * 0x9E3779B1u + uint32_t(x) + seed * 0x85EBCA6Bu);
            for (int c = 0; c < 3; ++c) {
                // ±7 levels of noise: enough that the picture does not compress to nothing
                float v = rowWave[c] + (*columns)[x][c] + float(int((noise >> (8 * c)) & 15) - 7);
                // The sum can run from about -24 to 281, and converting a float outside the byte's
                // range is undefined, so the clamp has to come first.
                rgb[3 * x + c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    };
}

void WriteBmp24(const std::string& path, int width, int height, const TRowFiller& rows)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const uint64_t imageSize = uint64_t(stride) * uint64_t(height);
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte information header; the pixels start right
    // after them.
    Put32(header, uint32_t(54 + imageSize));
    Put32(header, 0);
    Put32(header, 54);
    Put32(header, 40);
    Put32(header, uint32_t(width));
    // A positive height declares the rows bottom-up, which the loop below must match.
    Put32(header, uint32_t(height));
    Put16(header, 1);
    Put16(header, 24);
    Put32(header, 0);
    Put32(header, uint32_t(imageSize));
    for (int i = 0; i < 4; ++i)
        Put32(header, 0);

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<uint8_t> rgb(size_t(width) * 3), row(stride, 0);
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        rows(y, rgb.data());
        // The file wants blue, green, red. The padding at the row's end keeps the zeros it was
        // created with.
        for (int x = 0; x < width; ++x) {
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
        file.write(reinterpret_cast<const char*>(row.data()), std::streamsize(stride));
    }
    // A stream's failure state stays set, so this one test also covers a failed open and failed
    // writes before it.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

void WritePngRgb(const std::string& path, int width, int height, const TRowFiller& rows, int level)
{
    const size_t n = size_t(width) * 3;
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::vector<uint8_t> idat;
    std::vector<uint8_t> chunk(1 << 20);
    // A full output buffer may mean that more is waiting, so deflate is called until it leaves
    // room. With Z_FINISH that also means the stream has been completed.
    auto drain = [&](int flush) {
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.insert(idat.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };

    std::vector<uint8_t> prior(n, 0), row(n), best(n + 1), trial(n);
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        // Starting from the maximum makes filter 0 fill `best` in every row, whatever it costs.
        uint64_t bestCost = UINT64_MAX;
        for (int type = 0; type <= 4; ++type) {
            FilterRow(type, row.data(), prior.data(), n, trial.data());
            uint64_t cost = 0;
            // Bytes count as signed distances from zero (255 costs 1, 200 costs 56); the smallest
            // sum is a usual guess at the filter that compresses best. On a tie the lower type
            // stays.
            for (uint8_t v : trial)
                cost += v < 128 ? v : 256 - v;
            if (cost < bestCost) {
                bestCost = cost;
                best[0] = uint8_t(type);
                std::memcpy(best.data() + 1, trial.data(), n);
            }
        }
        z.next_in = best.data();
        z.avail_in = uInt(best.size());
        // Only the last row finishes the stream, so the height must be at least 1.
        drain(y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
        // The next row is predicted from this one unfiltered. The buffer swapped into `row` holds
        // old data, which the filler must overwrite completely.
        std::swap(prior, row);
    }
    deflateEnd(&z);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32BigEndian(ihdr, uint32_t(width));
    Put32BigEndian(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    AppendChunk(png, "IHDR", ihdr.data(), ihdr.size());
    // IDAT chunks of 64 KiB, as encoders commonly split them
    for (size_t at = 0; at < idat.size(); at += 65536)
        AppendChunk(png, "IDAT", idat.data() + at, std::min<size_t>(65536, idat.size() - at));
    AppendChunk(png, "IEND", nullptr, 0);
    WriteFile(path, png.data(), png.size());
}

void WriteJpeg(const std::string& path, int width, int height, const TRowFiller& rows, int quality)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a fixture that cannot be written ends the program
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; the quality comes
    // after, or the defaults would replace its tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        rows(y, rgb.data());
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes out the last buffered bytes, so it must precede fclose; the library does
    // not close the file itself.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> data(size_t(lseek(fd, 0, SEEK_END)));
    size_t done = 0;
    // pread takes its own offset, so the position that lseek left at the end does not matter. A
    // read may return less than asked for; at an error or an early end the loop stops and the
    // result is cut to the bytes read.
    while (done < data.size()) {
        ssize_t got = pread(fd, data.data() + done, data.size() - done, off_t(done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    data.resize(done);
    return data;
}

void WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(size));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// Joins the contents of the IDAT chunks, still compressed. CRCs are not checked, and a chunk that
// runs past the end of the file stops the walk with what was gathered so far.
std::vector<uint8_t> PngImageData(const std::vector<uint8_t>& png)
{
    std::vector<uint8_t> data;
    size_t at = 8;
    // 12 is a chunk's length, type and CRC, 4 bytes each. This condition also keeps the
    // subtraction below from wrapping, and comparing the length with what remains avoids a sum
    // that could overflow.
    while (at + 12 <= png.size()) {
        uint32_t length = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) |
                          (uint32_t(png[at + 2]) << 8) | png[at + 3];
        if (length > png.size() - at - 12)
            break;
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + size_t(length);
    }
    return data;
}

std::string MakeTempDir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a directory like " + pattern);
    return buffer.data();
}

void RemoveTree(const std::string& path)
{
    // With an error code remove_all reports failures there instead of throwing, so a failed
    // removal does not end the caller.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void ResetPeakMemory()
{
    // Where the file cannot be opened nothing is reset, and PeakMemoryBytes goes on reporting the
    // earlier peak.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);  // 5: reset the peak resident size to the current one
        std::fclose(f);
    }
}

namespace {

// a "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when it is not there
uint64_t StatusBytes(const char* name)
{
    unsigned long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(name);
        // The colon test keeps a name from matching a longer one that starts the same way.
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
                std::sscanf(line + length + 1, "%lu", &kib) == 1)
                break;
        std::fclose(f);
    }
    return uint64_t(kib) * 1024;
}

}  // namespace

// The highest resident size since the process started or since the last successful
// ResetPeakMemory.
uint64_t PeakMemoryBytes()
{
    return StatusBytes("VmHWM");
}

uint64_t ResidentMemoryBytes()
{
    return StatusBytes("VmRSS");
}

}  // namespace vardolin::bench

/*
 * Builds PNG files by two routes that share the pass table, the row filter and the chunk builder.
 * Encode works in memory: samples are packed and filtered pass by pass, then compressed, cut into
 * IDAT chunks and joined. WritePng streams instead: it asks for a row at a time, filters it and
 * deflates it to disk, so the picture is never held whole. In both, a row must be filtered after
 * the one above it in the same pass, because the filter keeps that row as its predictor. ImageData
 * goes the other way and collects the compressed stream from a finished file.
 */
#include "Png.h"

#include "Files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace testkit::png {

// Grey (0) and palette (3) both have one channel and take the default, as does a colour type PNG
// does not define.
int Channels(int colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

TSamples RandomSamples(uint32_t width, int height, int colourType, int depth, uint32_t seed)
{
    TSamples s;
    s.width = width;
    s.height = uint32_t(height);
    s.colourType = colourType;
    s.depth = depth;
    s.values.resize(size_t(width) * s.height * s.Channels());
    std::mt19937 random(seed);
    // The limit is a power of two, so the remainder favours no value: depth 2 gives 0 to 3. The
    // C++ standard fixes mt19937's output, so a seed gives the same samples on every platform.
    uint32_t limit = depth == 16 ? 65536u : (1u << depth);
    for (auto& v : s.values)
        v = uint16_t(random() % limit);
    return s;
}

Bytes Signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// The length counts the data alone, while the CRC covers type and data but not the length. The
// type must have four characters, since the CRC reads exactly four.
Bytes Chunk(const std::string& type, const Bytes& data, bool badCrc)
{
    Bytes out = Be32(uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    Append(out, data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty())  // crc32 with no buffer gives the start value, not the running one
        crc = crc32(crc, data.data(), uInt(data.size()));
    // Flipping the lowest bit is enough to make the CRC wrong for certain.
    Append(out, Be32(uint32_t(crc) ^ (badCrc ? 1u : 0u)));
    return out;
}

// The last three fields go into the chunk as compression, filter, interlace, an order different
// from the parameters'. Values are written unchecked, so a header PNG does not allow can be made
// too.
Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace, int compression, int filter)
{
    Bytes d = Be32(width);
    Append(d, Be32(height));
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colourType));
    d.push_back(uint8_t(compression));
    d.push_back(uint8_t(filter));
    d.push_back(uint8_t(interlace));
    return Chunk("IHDR", d);
}

Bytes TextChunk(const std::string& keyword, const std::string& text)
{
    Bytes d(keyword.begin(), keyword.end());
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    return Chunk("tEXt", d);
}

// Adam7's seven passes in file order, each as first column, first row, column step, row step. In a
// picture 5 pixels wide the second pass has (5 - 4 + 7) / 8 = 1 column; at 4 wide it has none. The
// tables are static, so the reference stays valid.
const std::vector<TPass>& Passes(int interlace)
{
    static const std::vector<TPass> adam7 = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const std::vector<TPass> whole = {{0, 0, 1, 1}};
    return interlace ? adam7 : whole;
}

namespace {

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. The order matters
// because a decoder has to make the same choice: for a = 10, b = 20, c = 15 the estimate is 15 and
// c wins.
int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

// filter type f (0..4; any other value leaves the bytes as they are) of one row, after its type
// byte. A loop for each type: the fixtures of hundreds of megabytes are filtered five times over
// where the filter is adaptive. The first `bpp` bytes have no left neighbour (a = c = 0).
void Apply(int f, const uint8_t* raw, const Bytes& prior, size_t bpp, Bytes& out)
{
    // The row length is taken from prior, so raw must hold at least that many bytes.
    const size_t n = prior.size(), first = std::min(bpp, n);
    out.resize(n + 1);
    out[0] = uint8_t(f);
    if (n == 0)
        return;
    uint8_t* o = out.data() + 1;
    const uint8_t* up = prior.data();
    switch (f) {
    // Differences wrap modulo 256, and a decoder's addition wraps back: 5 after 250 is stored as
    // 11, and 250 + 11 gives 5 again. The neighbours are unfiltered bytes, as the decoder has them
    // rebuilt by then.
    case 1:
        std::memcpy(o, raw, first);
        for (size_t i = first; i < n; ++i)
            o[i] = uint8_t(raw[i] - raw[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            o[i] = uint8_t(raw[i] - up[i]);
        break;
    case 3:
        for (size_t i = 0; i < first; ++i)
            o[i] = uint8_t(raw[i] - up[i] / 2);
        // The sum is formed as int, so two neighbours of 255 average to 255 instead of losing the
        // carry.
        for (size_t i = first; i < n; ++i)
            o[i] = uint8_t(raw[i] - (raw[i - bpp] + up[i]) / 2);
        break;
    case 4:
        // With a and c at 0 the predictor comes out as the byte above, so the first pixel is
        // filtered as by type 2.
        for (size_t i = 0; i < first; ++i)
            o[i] = uint8_t(raw[i] - Paeth(0, up[i], 0));
        for (size_t i = first; i < n; ++i)
            o[i] = uint8_t(raw[i] - Paeth(raw[i - bpp], up[i], up[i - bpp]));
        break;
    default:
        std::memcpy(o, raw, n);
        break;
    }
}

}  // namespace

// The row above a pass's first row counts as zeros. The row counter is left alone, which lets the
// cycle of filters run on across passes.
void TRowFilter::StartPass(size_t rowBytes, size_t bpp)
{
    prior_.assign(rowBytes, 0);
    bpp_ = bpp;
}

// StartPass must have set the row length first. The returned reference is to a member that the
// next call overwrites, so use or copy the row before calling again.
const Bytes& TRowFilter::Next(const uint8_t* raw)
{
    if (filter_ == kFilterAdaptive) {
        uint64_t bestSum = UINT64_MAX;
        for (int f = 0; f <= 4; ++f) {
            Apply(f, raw, prior_, bpp_, trial_);
            uint64_t sum = 0;
            // Bytes are weighed as signed differences, so 255 counts as 1, not 255. The sum starts
            // at 1 to leave out the filter type byte.
            for (size_t i = 1; i < trial_.size(); ++i)
                sum += uint64_t(std::abs(int(int8_t(trial_[i]))));
            // A strict comparison keeps the lowest filter type on a tie. Swapping hands over the
            // row without a copy, and the old buffer serves for the next trial.
            if (sum < bestSum) {
                bestSum = sum;
                best_.swap(trial_);
            }
        }
    } else {
        Apply(filter_ == kFilterCycle ? rowCount_ % 5 : filter_, raw, prior_, bpp_, best_);
    }
    ++rowCount_;
    // Only now may the prior row be replaced, since every trial above predicts from it.
    std::memcpy(prior_.data(), raw, prior_.size());
    return best_;
}

Bytes Filtered(const TSamples& s, int interlace, int filter)
{
    const int channels = s.Channels();
    const int bitsPerPixel = channels * s.depth;
    TRowFilter rows(filter);
    Bytes out;
    for (const TPass& p : Passes(interlace)) {
        const uint32_t w = p.Width(s.width), h = p.Height(s.height);
        // An empty pass contributes nothing, not even filter type bytes.
        if (!w || !h)
            continue;
        // Rows end on a whole byte: 3 samples of 4 bits are 12 bits, hence 2 bytes. The filter
        // distance is rounded up likewise, so pixels smaller than a byte use 1.
        const size_t rowBytes = (size_t(w) * bitsPerPixel + 7) / 8;
        rows.StartPass(rowBytes, size_t((bitsPerPixel + 7) / 8));
        Bytes raw(rowBytes);
        for (uint32_t r = 0; r < h; ++r) {
            // Small samples are or-ed in, so bits of the row before would show through; clearing
            // also leaves the padding bits zero.
            std::fill(raw.begin(), raw.end(), uint8_t(0));
            uint32_t y = p.y0 + r * p.dy;
            size_t bit = 0;
            for (uint32_t i = 0; i < w; ++i) {
                uint32_t x = p.x0 + i * p.dx;
                for (int c = 0; c < channels; ++c) {
                    uint16_t v = s.values[(size_t(y) * s.width + x) * channels + c];
                    if (s.depth == 16) {
                        raw[bit / 8] = uint8_t(v >> 8);
                        raw[bit / 8 + 1] = uint8_t(v);
                    } else if (s.depth == 8) {
                        raw[bit / 8] = uint8_t(v);
                    } else {
                        // Samples fill a byte from its high end: at depth 2 the second one (bit =
                        // 2) is shifted by 8 - 2 - 2 = 4. A value of 2^depth or more would spill
                        // into its neighbour.
                        raw[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
                    }
                    bit += size_t(s.depth);
                }
            }
            Append(out, rows.Next(raw.data()));
        }
    }
    return out;
}

Bytes Compress(const Bytes& raw, int level)
{
    // compress2 takes the buffer's capacity in size and leaves the compressed length there, hence
    // the second resize.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// The piece must not be 0, or the loop would never advance. With pieces of 65536, 150000 bytes
// become chunks of 65536, 65536 and 18928.
Bytes IdatChunks(const Bytes& compressed, size_t piece)
{
    if (compressed.empty())
        return Chunk("IDAT", {});
    Bytes out;
    for (size_t at = 0; at < compressed.size(); at += piece) {
        size_t n = std::min(piece, compressed.size() - at);
        Append(out, Chunk("IDAT", Bytes(compressed.begin() + ptrdiff_t(at), compressed.begin() + ptrdiff_t(at + n))));
    }
    return out;
}

Bytes Encode(const TSamples& s, const TEncodeOptions& o)
{
    return Cat({Signature(), Ihdr(s.width, s.height, s.depth, s.colourType, o.interlace), o.beforeIdat,
                IdatChunks(Compress(Filtered(s, o.interlace, o.filter)), o.idatPiece), Chunk("IEND", {})});
}

namespace {

// the file's chunks as they come; the image data deflated on the way and cut into IDAT chunks
class TPngFileWriter {
public:
    TPngFileWriter(const std::string& path, int level, size_t idatPiece)
        : path_(path), file_(OpenFile(path, "wb")), piece_(idatPiece)
    {
        if (!file_ || deflateInit(&z_, level) != Z_OK)
            throw std::runtime_error("cannot write " + path);
        Write(Signature());
    }
    ~TPngFileWriter()
    {
        deflateEnd(&z_);
        if (file_)
            std::fclose(file_);
    }
    void Write(const Bytes& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw std::runtime_error("cannot write " + path_);
    }
    // Takes any number of calls with last false, then one with last true before Close. Compressed
    // bytes wait in pending_ until they fill a piece, so chunk sizes do not depend on how the
    // input was split.
    void Deflate(const uint8_t* data, size_t size, bool last)
    {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        uint8_t out[1 << 16];
        int rc;
        // A full output buffer may mean more is waiting, so the loop goes round again; room left
        // over means the input is used up. At the end only Z_STREAM_END shows that the zlib
        // trailer is out.
        do {
            z_.next_out = out;
            z_.avail_out = sizeof out;
            rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            pending_.insert(pending_.end(), out, out + (sizeof out - z_.avail_out));
        } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
        // whole pieces as they fill; the rest at the end
        size_t at = 0;
        while (pending_.size() - at >= piece_ || (last && at < pending_.size())) {
            const size_t n = std::min(piece_, pending_.size() - at);
            Write(Chunk("IDAT", Bytes(pending_.begin() + ptrdiff_t(at), pending_.begin() + ptrdiff_t(at + n))));
            at += n;
        }
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(at));
    }
    void Close()
    {
        Write(Chunk("IEND", {}));
        const bool closed = std::fclose(file_) == 0;
        // Cleared before the throw, so the destructor does not close the file a second time. The
        // result of fclose counts because buffered data may fail to reach the disk only then.
        file_ = nullptr;
        if (!closed)
            throw std::runtime_error("cannot write " + path_);
    }

private:
    std::string path_;
    FILE* file_;
    size_t piece_;
    // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own.
    z_stream z_{};
    Bytes pending_;
};

}  // namespace

void WritePng(const std::string& path, int width, int height, const TRowSource& rows, const TFileOptions& o)
{
    const size_t channels = size_t(Channels(o.colourType));
    TPngFileWriter file(path, o.level, o.idatPiece);
    file.Write(Ihdr(uint32_t(width), uint32_t(height), 8, o.colourType, o.interlace));
    TRowFilter filter(o.filter);
    Bytes whole(size_t(width) * channels), pass;
    for (const TPass& p : Passes(o.interlace)) {
        const uint32_t w = p.Width(uint32_t(width)), h = p.Height(uint32_t(height));
        if (!w || !h)
            continue;
        filter.StartPass(w * channels, channels);
        pass.resize(w * channels);
        for (uint32_t r = 0; r < h; ++r) {
            // Interlaced, a row can be fetched several times: row 0 belongs to four of the seven
            // passes. The source must therefore give the same bytes for the same y each time.
            rows(int(p.y0 + r * p.dy), whole.data());
            for (uint32_t i = 0; i < w; ++i)
                std::memcpy(&pass[i * channels], &whole[(p.x0 + i * p.dx) * channels], channels);
            const Bytes& filtered = filter.Next(pass.data());
            file.Deflate(filtered.data(), filtered.size(), false);
        }
    }
    // Finishes the zlib stream and writes out the last, usually shorter, IDAT chunk.
    file.Deflate(nullptr, 0, true);
    file.Close();
}

void WritePngRgb(const std::string& path, int width, int height, const std::function<void(int, uint8_t*)>& rows,
                 int level)
{
    WritePng(path, width, height, rows, {.level = level});
}

// Starts after the 8-byte signature and steps over each chunk by its data length plus 12 for
// length, type and CRC: a 13-byte IHDR at 8 puts the next chunk at 33. CRCs are not checked.
Bytes ImageData(const Bytes& png)
{
    Bytes data;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) |
                          (uint32_t(png[at + 2]) << 8) | png[at + 3];
        // Compared with what is left instead of added to the position, so a huge length cannot
        // overflow. A chunk cut short ends the walk, and the data found so far is returned.
        if (length > png.size() - at - 12)
            break;
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + size_t(length);
    }
    return data;
}

}  // namespace testkit::png

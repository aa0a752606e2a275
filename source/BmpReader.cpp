#include "BmpReader.h"

#include "ByteOrder.h"
#include "system/Errors.h"
#include "system/FileStream.h"
#include "system/Stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vardolin {

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidBitmap); }
[[noreturn]] void ShortRead() { throw EReadError("Stream read error"); }
[[noreturn]] void SystemError(int code)
{
    throw EOSError(Format("System Error.  Code: %d.\r\n%s", code, SysErrorMessage(code)));
}


// passes over `count` bytes, no more than are left
void Skip(TStream& in, uint64_t count) { in.Seek(in.Position() + int64_t(count)); }

// Reads a byte at a time out of at most `limit` bytes of the source, in blocks: the run-length
// data never needs a buffer of its own size.
class TByteStream {
public:
    TByteStream(TStream& in, uint64_t limit) : in_(in), left_(limit) {}
    // the next byte, or -1 at the end of the data
    int Next()
    {
        if (pos_ == end_) {
            size_t want = size_t(std::min<uint64_t>(left_, block_.size()));
            end_ = want ? in_.Read(block_.data(), want) : 0;
            // the limit is never beyond the data there was: less is a file cut short meanwhile
            if (end_ == 0 && want)
                ShortRead();
            left_ -= end_;
            pos_ = 0;
            if (end_ == 0) {
                left_ = 0;
                return -1;
            }
        }
        return block_[pos_++];
    }

private:
    TStream& in_;
    uint64_t left_;
    std::array<uint8_t, 65536> block_;
    size_t pos_ = 0, end_ = 0;
};

// The info header in its 40-byte form.
struct TInfoHeader {
    uint32_t size = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
    uint32_t masks[3] = {0, 0, 0};
    uint32_t alphaMask = 0;  // V3 and later headers (at 52); kept by ReadMasks where it counts
    bool core = false;  // 12-byte header: 3-byte colour entries
};

// the largest header whose fields we use (BITMAPV5HEADER); the rest of a longer one is passed over
constexpr uint32_t kLongestHeader = 124;

TInfoHeader ReadInfoHeader(TStream& in)
{
    uint8_t h[kLongestHeader] = {};
    in.ReadBuffer(h, 4);
    TInfoHeader info;
    info.size = LittleEndian32(h);
    if (info.size == 12) {
        in.ReadBuffer(h + 4, 8);
        info.core = true;
        // the core header's sizes are unsigned 16-bit: always bottom-up
        info.width = LittleEndian16(h + 4);
        info.height = LittleEndian16(h + 6);
        info.planes = LittleEndian16(h + 8);
        info.bitCount = LittleEndian16(h + 10);
        return info;
    }
    if (info.size < 40)
        Invalid();
    uint32_t used = std::min(info.size, kLongestHeader);
    in.ReadBuffer(h + 4, used - 4);
    if (info.size > used) {
        if (in.Left() < uint64_t(info.size - used))
            ShortRead();
        Skip(in, info.size - used);
    }
    info.width = int32_t(LittleEndian32(h + 4));
    info.height = int32_t(LittleEndian32(h + 8));
    info.planes = LittleEndian16(h + 12);
    info.bitCount = LittleEndian16(h + 14);
    info.compression = LittleEndian32(h + 16);
    info.sizeImage = LittleEndian32(h + 20);
    info.clrUsed = LittleEndian32(h + 32);
    // V2 and later headers hold the masks themselves (red, green, blue at 40, 44, 48)
    if (info.size >= 52)
        for (int i = 0; i < 3; ++i)
            info.masks[i] = LittleEndian32(h + 40 + 4 * i);
    if (info.size >= 56)
        info.alphaMask = LittleEndian32(h + 52);
    return info;
}

void CheckFormat(const TInfoHeader& info)
{
    if (info.planes != 1 || !IsValidPixelFormat(info.bitCount))
        Invalid();
    switch (info.compression) {
    case TBmpReader::BI_RGB: break;
    case TBmpReader::BI_RLE8: if (info.bitCount != 8) Invalid(); break;
    case TBmpReader::BI_RLE4: if (info.bitCount != 4) Invalid(); break;
    case TBmpReader::BI_BITFIELDS: if (info.bitCount != 16 && info.bitCount != 32) Invalid(); break;
    default: Invalid();
    }
}

// Masks that name the plain layout are dropped, so that such a file reads like one without masks.
// The alpha mask counts for 16- and 32-bit pixels whose colours it leaves alone (a plain 32-bit
// file's colours being the low 24 bits).
void ReadMasks(TStream& in, TInfoHeader& info)
{
    if (info.compression != TBmpReader::BI_BITFIELDS) {
        std::fill(std::begin(info.masks), std::end(info.masks), 0);
        if (info.bitCount != 32 || info.compression != TBmpReader::BI_RGB || (info.alphaMask & 0x00FFFFFF))
            info.alphaMask = 0;
        return;
    }
    if (info.size < 52) {
        uint8_t m[12];
        in.ReadBuffer(m, sizeof m);
        for (int i = 0; i < 3; ++i)
            info.masks[i] = LittleEndian32(m + 4 * i);
    }
    const uint32_t plain16[3] = {0x7C00, 0x03E0, 0x001F}, plain32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const uint32_t* plain = info.bitCount == 16 ? plain16 : plain32;
    if ((info.alphaMask & (info.masks[0] | info.masks[1] | info.masks[2])) != 0 ||
        (info.bitCount == 16 && info.alphaMask > 0xFFFF))
        info.alphaMask = 0;
    if (std::equal(std::begin(info.masks), std::end(info.masks), plain))
        std::fill(std::begin(info.masks), std::end(info.masks), 0);
}

// the largest colour table we keep; the entries beyond it are read and passed over
constexpr uint64_t kPaletteLimit = 256;

TPalette ReadColourTable(TStream& in, const TInfoHeader& info)
{
    uint64_t count = info.clrUsed;
    if (count == 0 && info.bitCount <= 8)
        count = uint64_t(1) << info.bitCount;
    const uint64_t entrySize = info.core ? 3 : 4;
    if (count * entrySize > in.Left())
        ShortRead();
    const uint64_t kept = std::min(count, kPaletteLimit);
    std::vector<uint8_t> raw(static_cast<size_t>(kept * entrySize));
    in.ReadBuffer(raw.data(), raw.size());
    Skip(in, (count - kept) * entrySize);
    TPalette palette(static_cast<size_t>(kept));
    for (size_t i = 0; i < palette.size(); ++i) {
        const uint8_t* e = raw.data() + i * entrySize;
        palette[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
    return palette;
}

// Pixel memory for the bitmap, zeroed; the sizes that no bitmap can have become the system's error.
std::shared_ptr<uint8_t> AllocateOrSystemError(int width, int height, TPixelFormat pf, const TPixelAllocator& memory,
                                               const TRowSet& written = {})
{
    if (width < 0 || height < 0)
        SystemError(EINVAL);
    try {
        return memory.Allocate(width, height, pf, false, written);
    } catch (const EOutOfResources&) {
        SystemError(ENOMEM);
    }
}

// The colours of an absolute run of `count` pixels (indices packed two a byte for RLE4), its bytes
// padded to a 16-bit boundary, into run[0..count); returns how many pixels the data holds (count,
// unless it ends inside the run).
int ReadAbsoluteRun(TByteStream& data, bool four, int count, const uint32_t* colour, uint32_t* run)
{
    const int bytes = four ? (count + 1) / 2 : count;
    int i = 0;
    for (int b = 0; b < bytes; ++b) {
        const int v = data.Next();
        if (v < 0)
            return i;
        if (four) {
            run[i++] = colour[v >> 4];
            if (i < count)
                run[i++] = colour[v & 15];
        } else {
            run[i++] = colour[v];
        }
    }
    if (bytes & 1)
        data.Next();
    return count;
}

// Expands RLE8 or RLE4 data into `bitmap` (bottom-up, zeroed). Runs are clipped at the right edge,
// rows past the top end the data, a delta only moves forward; pixels no run reaches stay 0 (black).
// Only the rows of `written` (counted from the top) are written; the data of the others is read
// and passed over.
void ExpandRunLength(TByteStream& data, const TInfoHeader& info, const TPalette& palette, TBitmap& bitmap,
                     const TRowSet& written)
{
    const bool four = info.compression == TBmpReader::BI_RLE4;
    const int64_t width = bitmap.Width(), height = bitmap.Height();
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = size_t(i) < palette.size() ? QuadColour(palette[size_t(i)]) : 0;

    int64_t x = 0, row = 0;  // row 0 is the bottom one
    uint32_t run[256];
    // writes the n pixels in `run` at the cursor, as far as the row reaches
    auto put = [&](int n) {
        if (row < height && x < width && written.Contains(height - 1 - row)) {
            int visible = int(std::min<int64_t>(n, width - x));
            bitmap.WriteRow(int(height - 1 - row), int(x), visible, run);
        }
        x += n;
    };
    while (row < height) {
        int count = data.Next(), value = data.Next();
        if (value < 0)
            return;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                run[i] = colour[four ? ((i & 1) ? (value & 15) : (value >> 4)) : value];
            put(count);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta: right, then up
            int dx = data.Next(), dy = data.Next();
            if (dy < 0)
                return;
            x += dx;
            row += dy;
        } else {  // absolute run of `value` pixels
            const int got = ReadAbsoluteRun(data, four, value, colour, run);
            put(got);
            if (got < value)
                return;  // the data ends inside the run
        }
    }
}

// The info header, masks, colour table and pixels of one bitmap; `iconImage` halves the height and
// reads only the XOR image. Returns where the pixel rows start (from the info header) and their size.
// Everything of a bitmap before its pixels, checked: the info header, masks and colour table, and
// the height that the pixels have (an icon image's XOR half).
struct TDibHeader {
    TInfoHeader info;
    TPalette palette;
    bool runLength = false;
    int32_t height = 0;
};

TDibHeader ReadDibHeader(TStream& in, bool iconImage)
{
    TDibHeader h;
    h.info = ReadInfoHeader(in);
    CheckFormat(h.info);
    ReadMasks(in, h.info);
    h.palette = ReadColourTable(in, h.info);

    h.runLength = h.info.compression == TBmpReader::BI_RLE8 || h.info.compression == TBmpReader::BI_RLE4;
    h.height = h.info.height;
    if (iconImage) {
        // the XOR image and the AND mask below it, each half the height, always bottom-up
        if (h.runLength || h.height < 0)
            Invalid();
        h.height /= 2;
    }
    if (h.height == INT32_MIN || h.info.width < 0)
        SystemError(EINVAL);
    // compressed data cannot be drawn top-down
    if (h.runLength && h.height < 0)
        Invalid();
    return h;
}

// Reads of the `n` bytes of pixel rows at the stream's position, `rows` rows, only the runs of
// `written` (counted from the top), each at once; the others stay 0. The stream ends after the
// `n` bytes, as if all were read.
void ReadNeededRows(TStream& in, uint8_t* memory, size_t stride, size_t n, size_t rows, const TRowSet& written,
                    bool bottomUp)
{
    const int64_t start = in.Position();
    for (auto [y, end] : written.Runs()) {
        // the rows y .. end - 1 from the top lie together in the file, in either order
        const size_t first = bottomUp ? rows - size_t(end) : size_t(y), last = bottomUp ? rows - size_t(y) : size_t(end);
        const size_t from = first * stride, to = std::min(last * stride, n);
        if (from < to) {
            in.Seek(start + int64_t(from));
            in.ReadBuffer(memory + from, to - from);
        }
    }
    in.Seek(start + int64_t(n));
}

// Reads the `n` bytes of every row at the stream's position straight into `memory` (rows of
// `stride` bytes, in the file's order), in pieces, the pages of each piece faulted in ahead of it
// on a thread of the budget where one is free. Only the rows that the bytes reach: those beyond
// (a file that holds fewer rows than it claims) stay untouched, costing nothing.
void ReadEveryRow(TStream& in, uint8_t* memory, size_t stride, size_t n, const std::shared_ptr<TThreadBudget>& threads)
{
    constexpr size_t kPiece = size_t(8) << 20;
    TPrefault ahead({{memory, stride}}, int64_t((n + stride - 1) / stride), threads);
    for (size_t at = 0; at < n; at += kPiece) {
        const size_t piece = std::min(kPiece, n - at);
        ahead.Writing(int64_t((at + piece + stride - 1) / stride));
        in.ReadBuffer(memory + at, piece);
    }
}

TBmpReader::TDibLayout ReadDib(TStream& in, TBitmap& bitmap, bool iconImage, const TLoadOptions& options)
{
    const uint64_t start = in.Left();
    TDibHeader header = ReadDibHeader(in, iconImage);
    const TInfoHeader& info = header.info;
    const TPalette& palette = header.palette;
    const bool runLength = header.runLength;
    const int32_t height = header.height;
    const bool bottomUp = height >= 0;
    const int rows = bottomUp ? height : -height;
    const TPixelFormat filePf = TPixelFormat(info.bitCount);
    options.Limits.CheckPixels(uint64_t(info.width), uint64_t(rows));

    TBmpReader::TDibLayout layout;
    layout.pixelOffset = start - in.Left();
    layout.pixelBytes = RowBytes(info.width, filePf) * uint64_t(rows);

    // the pixel area: the header's image size, or every row; never more than the data holds. An
    // icon's image size may count the mask too, so its rows are all there is.
    uint64_t area = info.sizeImage && !iconImage ? info.sizeImage : layout.pixelBytes;
    // run-length data has no size of its own to fall back on: it runs to the end of the file
    if (runLength && info.sizeImage == 0)
        area = in.Left();
    area = std::min(area, in.Left());

    TBitmap result(runLength ? options.Display.Format() : filePf, options.Limits.Memory);
    const TPixelFormat pf = result.PixelFormat();
    // only some rows read (the command line's pieces): small pages serve them better
    const TRowSet written = iconImage || !in.Seekable() ? TRowSet() : options.Cut.RowsFor(info.width, rows);
    auto memory = AllocateOrSystemError(info.width, rows, pf, *options.Limits.Memory, written);
    result.AdoptPixels(info.width, rows, pf, memory, bottomUp);
    if (runLength) {
        // the pixels are the display's now; an 8-bit display keeps its own palette
        result.SetMasks(0, 0, 0);
        if (memory) {
            // the bitmap's pixels must be its own before WriteRow: a second owner here would make
            // the first run copy the whole bitmap (gigabytes for a tiny file claiming a huge size)
            memory.reset();
            TByteStream data(in, area);
            ExpandRunLength(data, info, palette, result, written);
        }
    } else {
        result.SetPalette(palette);
        result.SetMasks(info.masks[0], info.masks[1], info.masks[2]);
        result.SetAlphaMask(info.alphaMask);
        if (memory) {
            // straight into the bitmap: the rows the file lacks stay 0; a file that ends before
            // the bytes it held when this began was cut short while it was read
            size_t n = size_t(std::min(area, layout.pixelBytes));
            if (written.All())
                ReadEveryRow(in, memory.get(), RowStride(info.width, pf), n, options.Limits.Threads);
            else
                ReadNeededRows(in, memory.get(), RowStride(info.width, pf), n, size_t(rows), written, bottomUp);
        }
    }
    bitmap = std::move(result);
    return layout;
}

}  // namespace

void TBmpReader::LoadFromFile(const std::string& fileName, TBitmap& bitmap, const TLoadOptions& options)
{
    TFileStream stream(fileName, TFileStream::fmOpenRead);
    LoadFromStream(stream, bitmap, options);
}

void TBmpReader::LoadFromStream(TStream& stream, TBitmap& bitmap, const TLoadOptions& options)
{
    TStream& in = stream;
    if (in.Left() == 0) {
        bitmap = TBitmap(options.Display.Format(), options.Limits.Memory);
        return;
    }
    // the file header: only its "BM" is used
    uint8_t header[14];
    in.ReadBuffer(header, sizeof header);
    if (header[0] != 'B' || header[1] != 'M')
        Invalid();
    ReadDib(in, bitmap, false, options);
}

THeaderPeek TBmpReader::PeekHeader(TStream& stream, const TLoadOptions& options)
{
    THeaderPeek peek;
    try {
        uint8_t header[14];
        stream.ReadBuffer(header, sizeof header);
        if (header[0] != 'B' || header[1] != 'M')
            return peek;
        const TInfoHeader info = ReadInfoHeader(stream);
        peek.Width = uint64_t(std::llabs(int64_t(info.width)));
        peek.Height = uint64_t(std::llabs(int64_t(info.height)));
        // One bitmap, written in the rows the options need alone: the file's own rows read
        // straight into it, or run-length data expanded into the display's format, its other
        // rows' data passed over. The colour table and the run-length block read are small. A
        // header the load refuses (a negative width, a bit count we do not read) is taken at its
        // word: every row, 32 bits a pixel.
        const bool runLength = info.compression == BI_RLE8 || info.compression == BI_RLE4;
        const bool refused = info.width < 0 || !IsValidPixelFormat(info.bitCount);
        const int bits = refused ? 32 : BitsPerPixel(runLength ? options.Display.Format() : TPixelFormat(info.bitCount));
        peek.Planes.push_back({THeaderPeek::Stride(peek.Width, bits), !refused});
        // exact crops: RGBA where the pixels may carry alpha, RGB (or grey) otherwise
        if (!refused)
            peek.SampleBits = info.bitCount == 32 ? 32 : 24;
        peek.FixedBytes = 64 << 10;
    } catch (const Exception&) {
    }
    return peek;
}

TBmpReader::TDibLayout TBmpReader::ReadIconImage(const uint8_t* data, size_t size, TBitmap& bitmap,
                                                 const TLoadOptions& options)
{
    TMemoryStream in(data, size);
    return ReadDib(in, bitmap, true, options);
}

void TBmpReader::CheckIconImage(const uint8_t* data, size_t size)
{
    TMemoryStream in(data, size);
    ReadDibHeader(in, true);
}

}  // namespace vardolin

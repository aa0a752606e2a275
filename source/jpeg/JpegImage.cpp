#include "JpegImage.h"

#include "ByteOrder.h"
#include "system/Errors.h"
#include "ColourQuantizer.h"
#include "GreyDither.h"
#include "GreyDitherPipe.h"
#include "JpegDecoder.h"

#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace vardolin {

namespace {

// 236 levels: what libjpeg's one-pass quantizer makes of one component (TGreyDither, its equal),
// so that the palette leaves room for the 20 static colours of an 8-bit display; the two-pass
// quantizer chooses as many colours at most
constexpr int kColours = TGreyDither::Levels;
// rows handed to libjpeg per call: enough for any row group (at most 4 x 8 rows after upsampling
// it returns fewer), few enough to stay in the cache while they are converted
constexpr int kRowBatch = TGreyDitherPipe::BlockRows;
// pixels from which a grey picture is dithered, and a colour one counted for the two-pass
// quantizer, on a thread beside the decoding: below, starting the thread costs more than it saves
constexpr uint64_t kDitherThreadFrom = uint64_t(1) << 18;
// grey rows decoded above a run of rows whose rows above are skipped: the errors of a photograph
// settle within about 8 rows
constexpr int kSettleRows = 32;

#ifdef JCS_EXTENSIONS
// libjpeg-turbo's RGB output in the bitmap's byte order: the same values, no pass to swap them
constexpr J_COLOR_SPACE kBgr = JCS_EXT_BGR;
constexpr bool kSwapRedBlue = false;
#else
constexpr J_COLOR_SPACE kBgr = JCS_RGB;
constexpr bool kSwapRedBlue = true;
#endif
// the order of the samples that the colour quantizer takes
constexpr TSampleOrder kSampleOrder = kSwapRedBlue ? TSampleOrder::Rgb : TSampleOrder::Bgr;

enum class TOutput {
    Colour,     // 24 bits, libjpeg's RGB stored blue, green, red
    Grey,       // 8 bits, libjpeg's grey samples through our one-pass quantizer (TGreyDither)
    PlainGrey,  // 8 bits, libjpeg's grey samples as they are (GreyRampPalette): exact crops
    Quantized,  // 8 bits, libjpeg's RGB samples through our two-pass quantizer (TColourDither)
    Cmyk,       // 24 bits, converted from libjpeg's CMYK output
};

// A complete Huffman-coded file spends at least one bit on every 8 x 8 block (its DC difference
// code, in the first scan of a progressive file too). A large picture whose coded data holds less
// than a 64th of that is nearly all missing: libjpeg would spend many seconds and the bitmap's
// whole memory inventing it from a few bytes (a 4 KB file claiming 65500 x 65500 greys takes 40 s
// and 4 GB), so it is refused as cut short. Arithmetic coding can be that small legitimately;
// smaller pictures decode as libjpeg decodes any file cut short.
bool NearlyAllDataMissing(const jpeg_decompress_struct& info)
{
    if (info.arith_code)
        return false;  // the decoder's error manager watches those (TJpegDecoder::EmitMessage)
    const uint64_t blocks = TJpegDecoder::BlockCount(info);
    const uint64_t codedBytes = info.src ? uint64_t(info.src->bytes_in_buffer) : 0;
    return blocks > TJpegDecoder::LargePicture && codedBytes * 8 * 64 < blocks;
}

TPalette GreyPalette()
{
    TPalette palette(kColours);
    for (int j = 0; j < kColours; ++j) {
        const uint8_t g = TGreyDither::Level(j);
        palette[size_t(j)] = TRGBQuad{g, g, g, 0};
    }
    return palette;
}

TPalette ColourMapPalette(const std::vector<TMapColour>& map)
{
    TPalette palette;
    for (const TMapColour& c : map)
        palette.push_back(TRGBQuad{c.blue, c.green, c.red, 0});
    return palette;
}

// One CMYK row to blue, green, red. Adobe's files (an APP14 marker; every YCCK file) store the
// inks inverted, 255 meaning none; plain CMYK stores the amount of ink.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted)
{
    const int flip = inverted ? 0 : 255;
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = flip ^ cmyk[3];  // what is left of the light: 255 = no ink
        for (int c = 0; c < 3; ++c)
            bgr[2 - c] = uint8_t(((flip ^ cmyk[c]) * k + 127) / 255);
    }
}

// rows [fromRow, height) of `written` white: all bits set in 24 bits; in 8 bits the palette's
// white entry, added at the end when the palette has none. The other rows are never touched.
void FillWhiteFrom(TBitmap& bitmap, int fromRow, const TRowSet& written)
{
    if (bitmap.Empty() || fromRow >= bitmap.Height())
        return;
    uint8_t byte = 0xFF;
    if (bitmap.PixelFormat() == pf8bit) {
        TPalette palette = bitmap.Palette();
        auto white = std::find(palette.begin(), palette.end(), ColourQuad(clWhite));
        if (white == palette.end() && palette.size() < 256) {
            palette.push_back(ColourQuad(clWhite));
            bitmap.SetPalette(palette);
            white = palette.end() - 1;
        }
        byte = white != palette.end() ? uint8_t(white - palette.begin())
                                      : uint8_t(NearestPaletteIndex(palette, clWhite));
    }
    for (int64_t y = std::max(fromRow, 0); y < bitmap.Height();) {
        const auto [first, last] = written.From(y);
        for (y = first; y < std::min<int64_t>(last, bitmap.Height()); ++y)
            std::memset(bitmap.ScanLine(int(y)), byte, bitmap.RowStride());
    }
}

// The decompression settings, and what the decoding gives: grey samples for our one-pass quantizer,
// colour as 24 bits or, at a display of 8 bits or fewer, for our two-pass quantizer, four
// components converted from CMYK.
// `exact`: no quantizer at all (the command line's exact crops)
TOutput ChooseOutput(jpeg_decompress_struct& info, int displayDepth, bool exact)
{
    info.scale_num = 1;
    info.scale_denom = 1;
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    info.buffered_image = FALSE;

    TOutput output;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        output = exact ? TOutput::PlainGrey : TOutput::Grey;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg turns YCCK into CMYK; the quantizers cannot take four components, so these stay
        // 24-bit on an 8-bit display too
        output = TOutput::Cmyk;
        info.out_color_space = JCS_CMYK;
        break;
    default:
        // YCbCr and RGB; for any other colour space libjpeg refuses the conversion to RGB at
        // the start ("JPEG error #27")
        output = displayDepth <= 8 && !exact ? TOutput::Quantized : TOutput::Colour;
        info.out_color_space = kBgr;
        break;
    }
    return output;
}

// The bitmap of the output's size, 8 bits with the grey table (the two-pass map is known only
// after the start) or 24, written in the rows of `written` alone; libjpeg's own buffers (a
// multi-scan file's coefficients, the two-pass quantizer's rows) get what the bitmap leaves under
// the ceiling.
TBitmap NewBitmap(TJpegDecoder& jpeg, TOutput output, const std::shared_ptr<const TPixelAllocator>& memory,
                  const TRowSet& written)
{
    const jpeg_decompress_struct& info = jpeg.Info();
    const int width = int(info.output_width), height = int(info.output_height);
    const bool indexed = output == TOutput::Grey || output == TOutput::PlainGrey || output == TOutput::Quantized;
    const TPixelFormat pf = indexed ? pf8bit : pf24bit;
    // zeroed memory stays unmapped until libjpeg writes a row; rows it never writes are made
    // white afterwards
    auto pixels = memory->Allocate(width, height, pf, false, written);
    TBitmap bitmap(pf, memory);
    if (indexed)
        bitmap.SetPalette(output == TOutput::PlainGrey ? GreyRampPalette() : GreyPalette());
    bitmap.AdoptPixels(width, height, pf, std::move(pixels), false);
    const uint64_t bitmapBytes = TBitmap::PixelMemoryBytes(RowBytes(width, pf), uint64_t(height), written);
    const uint64_t ceiling = memory->Ceiling();
    jpeg.SetMemoryLimit(ceiling > bitmapBytes ? ceiling - bitmapBytes : 1);
    return bitmap;
}

// A grey picture's rows: libjpeg's samples straight into the bitmap's rows, quantized there in
// place by the dither pipe, on a thread of its own when the budget has one. The rows just above
// those of `written` are decoded too, into the pipe's own blocks, for the errors they carry on;
// with `skip`, rows further above a run are skipped, as for colour, and the errors that they
// would carry settle again in the decoded rows above it (a few rows, where a photograph's
// samples leave no pixel in doubt). Returns false when a run's first row comes before they
// have settled: nothing below it is right, and the picture is to be decoded afresh without
// skipping. `row` counts the rows complete, handed over and (by the pipe's end) quantized, also
// when libjpeg fails part-way.
bool ReadGreyRows(TJpegDecoder& jpeg, TBitmap& bitmap, int& row, const TRowSet& written, TThreadBudget* threads,
                  bool skip)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    TThreadGrant helper(threads, uint64_t(width) * uint64_t(height) >= kDitherThreadFrom ? 1 : 0);
    TGreyDitherPipe pipe(width, helper.Count() > 0);
    uint8_t* rows[kRowBatch];
    bool unsettled = false;  // rows were skipped, and no kept row has come since
    while (row < height) {
        const auto [first, last] = written.From(row);
        const bool keep = first == row;
        if (skip && !keep && first - row > kSettleRows) {
            // past the last run: nothing more to quantize
            const int64_t to = first >= height ? height : first - kSettleRows;
            const int skipped = jpeg.SkipScanlines(int(to - row));
            if (skipped == 0)
                break;
            row += skipped;
            if (row < height) {
                pipe.Forget(row);
                unsettled = true;
            }
            continue;
        }
        if (keep && unsettled) {
            if (!pipe.Settled())
                return false;
            unsettled = false;
        }
        const int n = int(std::min<int64_t>(kRowBatch, std::min<int64_t>(keep ? last : first, height) - row));
        if (keep)
            for (int i = 0; i < n; ++i)
                rows[i] = bitmap.ScanLine(row + i);
        else
            std::copy_n(pipe.Scratch(), n, rows);
        const int got = jpeg.ReadScanlines(rows, n);
        if (got == 0)
            break;
        if (keep)
            pipe.Keep(rows, got);
        else
            pipe.Pass(got);
        row += got;
    }
    pipe.Finish();
    return true;
}

// The picture's samples for the two-pass quantizer, 3 bytes a pixel, held from the first pass to
// the second as libjpeg's own quantizer held them: taken from libjpeg's share of the ceiling,
// before its start, as it took them. Null when they do not fit or cannot be had.
std::unique_ptr<uint8_t[]> QuantizerSamples(TJpegDecoder& jpeg)
{
    const jpeg_decompress_struct& info = jpeg.Info();
    const uint64_t bytes = uint64_t(info.output_width) * 3 * uint64_t(info.output_height);
    const uint64_t limit = jpeg.MemoryLimit();
    const bool fits = bytes < limit && bytes <= SIZE_MAX;  // a 32-bit build's size_t too
    std::unique_ptr<uint8_t[]> samples(fits ? new (std::nothrow) uint8_t[size_t(bytes)] : nullptr);
    if (samples)
        jpeg.SetMemoryLimit(limit - bytes);
    return samples;
}

// A colour picture at 8 bits: every row's samples decoded into `samples` and counted, the colour
// map cut from the counts, then the rows dithered from the top, those of `written` into the
// bitmap and the rest only carrying their errors on (none below the last of `written`). The
// bitmap gets no row until the decoding has come to its end, as with libjpeg's own two-pass
// quantizer, whose first pass runs within jpeg_start_decompress: when libjpeg fails part-way,
// `row` stays 0 and the grey palette stays.
// The counting runs on a thread of the budget beside the decoding, for pictures of
// kDitherThreadFrom pixels and more.
void ReadQuantizedRows(TJpegDecoder& jpeg, TBitmap& bitmap, int& row, const TRowSet& written, uint8_t* samples,
                       TThreadBudget* threads)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    const size_t stride = size_t(width) * 3;
    TThreadGrant helper(threads, uint64_t(width) * uint64_t(height) >= kDitherThreadFrom ? 1 : 0);
    TColourCounter counter(samples, kSampleOrder, helper.Count() > 0);
    uint8_t* rows[kRowBatch];
    int decoded = 0;
    while (decoded < height) {
        const int n = std::min(kRowBatch, height - decoded);
        for (int i = 0; i < n; ++i)
            rows[i] = samples + size_t(decoded + i) * stride;
        const int got = jpeg.ReadScanlines(rows, n);
        if (got == 0)
            break;
        decoded += got;
        counter.Decoded(size_t(decoded) * size_t(width));
    }
    const std::vector<TMapColour> map = counter.Histogram().SelectColours(kColours);
    bitmap.SetPalette(ColourMapPalette(map));
    TColourDither dither(map, width, kSampleOrder);
    for (int y = 0; y < decoded && written.From(y).first < height; ++y)
        dither.Row(samples + size_t(y) * stride, written.Contains(y) ? bitmap.ScanLine(y) : nullptr);
    row = decoded;
}

// Decodes the rows of `written` into the bitmap, several at a time straight into its rows (CMYK
// one at a time through a row of its own); `row` counts the rows complete, also when libjpeg
// fails part-way. The other rows are passed over: each output row depends on its own part of the
// data alone.
void ReadRows(TJpegDecoder& jpeg, TOutput output, TBitmap& bitmap, int& row, const TRowSet& written)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    std::vector<uint8_t> cmyk(output == TOutput::Cmyk ? size_t(width) * 4 : 0);
    uint8_t* rows[kRowBatch];
    while (row < height) {
        const auto [first, last] = written.From(row);
        if (first > row) {
            const int gap = int(std::min<int64_t>(first, height) - row);
            const int skipped = jpeg.SkipScanlines(gap);
            if (skipped == 0)
                break;
            row += skipped;
            continue;
        }
        if (output == TOutput::Cmyk) {
            rows[0] = cmyk.data();
            if (jpeg.ReadScanlines(rows, 1) == 0)
                break;
            CmykToBgr(cmyk.data(), bitmap.ScanLine(row), width, jpeg.Info().saw_Adobe_marker);
            ++row;
            continue;
        }
        const int n = int(std::min<int64_t>(kRowBatch, std::min<int64_t>(last, height) - row));
        for (int i = 0; i < n; ++i)
            rows[i] = bitmap.ScanLine(row + i);
        const int got = jpeg.ReadScanlines(rows, n);
        if (got == 0)
            break;
        if (kSwapRedBlue && output == TOutput::Colour)
            for (int i = 0; i < got; ++i)
                for (uint8_t *p = rows[i], *end = p + size_t(width) * 3; p < end; p += 3)
                    std::swap(p[0], p[2]);
        row += got;
    }
}

// What the first start-of-frame header states, found as libjpeg's reader finds the markers, and
// what the first scan tells of the scans.
struct TFrameHeader {
    // the frame header was read whole; a size alone (0 where none was read) when it ends early
    bool found = false;
    uint64_t width = 0, height = 0;
    int components = 0, hMax = 1, vMax = 1;
    int sampling[255][2] = {};
    // several scans (progressive ones, or components scanned apart); also where no scan follows,
    // what the scans are not being known
    bool multiScan = false;
};

// Walks the marker segments from the stream's position (just after the start of image) to the
// first scan, the end of the image or of the file. Bytes before a marker's 0xFF are passed over
// (a warning there, not an error), and so are fill bytes and a stuffed 0xFF 0x00.
TFrameHeader ReadFrameHeader(TStream& stream, int64_t at)
{
    TFrameHeader frame;
    uint8_t h[4 + 6 + 3 * 255];
    bool scan = false;
    uint8_t chunk[4096];
    int64_t chunkAt = 0;
    size_t chunkBytes = 0;
    const auto byteAt = [&](int64_t position, uint8_t& byte) {
        if (position < chunkAt || position >= chunkAt + int64_t(chunkBytes)) {
            stream.Seek(position);
            chunkAt = position;
            chunkBytes = stream.Read(chunk, sizeof chunk);
            if (chunkBytes == 0)
                return false;
        }
        byte = chunk[position - chunkAt];
        return true;
    };
    const auto nextMarker = [&]() -> int {  // -1 at the end of the file; `at` then follows the code
        uint8_t byte = 0;
        for (;;) {
            do
                if (!byteAt(at++, byte))
                    return -1;
            while (byte != 0xFF);
            do
                if (!byteAt(at++, byte))
                    return -1;
            while (byte == 0xFF);
            if (byte != 0)
                return byte;
        }
    };
    // every marker moves `at` on, so the file's end ends the walk
    for (;;) {
        const int marker = nextMarker();
        if (marker < 0)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // TEM and RSTn have no length
        stream.Seek(at);
        if (stream.Read(h + 2, 2) < 2)
            break;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame && !frame.found) {
            // precision, height, width, the component count, then three bytes a component
            if (stream.Read(h + 4, 6) < 6)
                return TFrameHeader();
            frame.height = BigEndian16(h + 5);
            frame.width = BigEndian16(h + 7);
            frame.components = h[9];
            if (stream.Read(h + 10, size_t(3 * frame.components)) < size_t(3 * frame.components))
                return frame;
            for (int c = 0; c < frame.components; ++c) {
                frame.sampling[c][0] = std::clamp(h[11 + 3 * c] >> 4, 1, 4);
                frame.sampling[c][1] = std::clamp(h[11 + 3 * c] & 15, 1, 4);
                frame.hMax = std::max(frame.hMax, frame.sampling[c][0]);
                frame.vMax = std::max(frame.vMax, frame.sampling[c][1]);
            }
            frame.multiScan = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame.found = true;
        } else if (marker == 0xDA) {
            // the first scan: with fewer components than the frame, the file has several scans
            scan = frame.found && stream.Read(h + 4, 1) == 1;
            if (scan && h[4] < frame.components)
                frame.multiScan = true;
            break;
        } else if (marker == 0xD9) {
            break;
        }
        at += std::max(2, int(BigEndian16(h + 2)));  // a shorter length skips no further, as in libjpeg
    }
    if (!scan)
        frame.multiScan = true;  // what the scans are is not known: the larger need
    return frame;
}

}  // namespace

void TJPEGImage::LoadFromStream(TStream& stream, const TLoadOptions& options)
{
    // the bytes stay in memory with the picture: no more than a bitmap may take
    std::vector<uint8_t> data;
    if (!stream.ReadAll(data, options.Limits.Memory->Ceiling()))
        throw EOutOfResources(SysErrorMessage(ENOMEM));

    int width = 0, height = 0;
    bool grayscale = false;
    if (!data.empty()) {
        TJpegDecoder jpeg(data.data(), data.size());
        jpeg.ReadHeader();
        // libjpeg refuses dimensions above 65500, so they fit an int
        width = int(jpeg.Info().image_width);
        height = int(jpeg.Info().image_height);
        grayscale = jpeg.Info().jpeg_color_space == JCS_GRAYSCALE;
        // before anything is decoded: a tiny arithmetic-coded file may claim 65500 x 65500
        options.Limits.CheckPixels(uint64_t(width), uint64_t(height));
    }

    options_ = options;
    data_ = std::move(data);
    width_ = width;
    height_ = height;
    grayscale_ = grayscale;
    decodeTried_ = false;
    bitmap_ = TBitmap(options.Display.Format(), options.Limits.Memory);
    warnings_.clear();
}

THeaderPeek TJPEGImage::PeekHeader(TStream& stream, const TLoadOptions& options)
{
    try {
        const int64_t start = stream.Position();
        uint8_t soi[2];
        if (stream.Read(soi, 2) < 2 || soi[0] != 0xFF || soi[1] != 0xD8)
            return THeaderPeek();
        const TFrameHeader frame = ReadFrameHeader(stream, start + 2);
        THeaderPeek peek;
        peek.Width = frame.width;
        peek.Height = frame.height;
        if (!frame.found)
            return peek;
        // the file's bytes, kept with the picture
        const uint64_t fileBytes = uint64_t(std::max<int64_t>(stream.Size() - start, 0));
        const uint64_t width = peek.Width, height = peek.Height;
        const int components = frame.components, hMax = frame.hMax, vMax = frame.vMax;
        // libjpeg's buffers for some rows: each component's row groups (with the context rows of
        // fancy upsampling), the upsampled rows, the colour conversion's and a CMYK row
        const uint64_t working = width * 64 * uint64_t(components) * uint64_t(vMax) + (uint64_t(4) << 20);
        // a file of several scans (progressive ones, or components scanned apart) is read whole
        // into libjpeg's coefficients before the first row comes: 64 of 2 bytes a block, for
        // every block of every component, rounded up to its sampling
        uint64_t coefficients = 0;
        if (frame.multiScan)
            for (int c = 0; c < components; ++c) {
                const uint64_t hs = uint64_t(frame.sampling[c][0]), vs = uint64_t(frame.sampling[c][1]);
                const uint64_t across = (width * hs + 8 * uint64_t(hMax) - 1) / (8 * uint64_t(hMax));
                const uint64_t down = (height * vs + 8 * uint64_t(vMax) - 1) / (8 * uint64_t(vMax));
                coefficients += (across + hs - 1) / hs * hs * ((down + vs - 1) / vs * vs) * 128;
            }
        // the decoded bitmap, written in the rows the options need alone (a quantizer that
        // dithers across rows decodes more rows, but keeps only those); the two-pass
        // quantizer of an 8-bit display holds every decoded row, 3 bytes a pixel, for its second
        // pass
        const bool grey = components == 1, cmyk = components == 4;
        const bool quantized = !grey && !cmyk && options.Display.Depth <= 8 && !options.Cut.ExactSamples;
        const uint64_t wholeImage = quantized ? width * 3 * (height + 8 * uint64_t(vMax)) : 0;
        peek.Planes.push_back({THeaderPeek::Stride(width, grey || quantized ? 8 : 24), true});
        // exact crops: grey, or RGB (CMYK and YCCK converted)
        peek.SampleBits = grey ? 8 : 24;
        peek.FixedBytes = fileBytes + working + coefficients + wholeImage;
        return peek;
    } catch (const Exception&) {
    }
    return THeaderPeek();
}

void TJPEGImage::Decode() const
{
    if (decodeTried_)
        return;
    // one attempt, one message: whatever it leaves in bitmap_ is the picture from now on
    decodeTried_ = true;

    // the header read and the output chosen; a grey picture may be opened a second time
    const auto open = [this](TOutput& output) {
        auto jpeg = std::make_unique<TJpegDecoder>(data_.data(), data_.size());
        jpeg->ReadHeader();
        if (NearlyAllDataMissing(jpeg->Info()))
            throw EJPEG(JERR_INPUT_EOF);
        output = ChooseOutput(jpeg->Info(), options_.Display.Depth, options_.Cut.ExactSamples);
        jpeg->CalcOutputDimensions();
        return jpeg;
    };
    TOutput output;
    std::unique_ptr<TJpegDecoder> decoder = open(output);
    TJpegDecoder* jpeg = decoder.get();
    // the command line's cut reads only some rows: only those are kept
    const TRowSet written = options_.Cut.RowsFor(int(jpeg->Info().output_width), int(jpeg->Info().output_height));
    bitmap_ = NewBitmap(*jpeg, output, options_.Limits.Memory, written);
    // the two-pass quantizer's samples, every row of them decoded, before `ahead`, which may fault
    // their pages in: they outlive it
    std::unique_ptr<uint8_t[]> samples = output == TOutput::Quantized ? QuantizerSamples(*jpeg) : nullptr;
    // every row stored, top to bottom: their pages faulted in ahead of libjpeg, on a thread of the
    // budget; stopped before anything else writes the bitmap or frees it. The quantizer's rows of
    // the bitmap come after the decoding: faulted in beside it.
    std::vector<TPrefault::TBlock> blocks;
    if (written.All())
        blocks.push_back({const_cast<uint8_t*>(std::as_const(bitmap_).ScanLine(0)), bitmap_.RowStride()});
    if (samples)
        blocks.push_back({samples.get(), size_t(bitmap_.Width()) * 3});
    TPrefault ahead(blocks, blocks.empty() ? 0 : bitmap_.Height(), options_.Limits.Threads);
    jpeg->SetRowsAhead(&ahead);

    int row = 0;  // rows complete in bitmap_
    try {
        if (output == TOutput::Quantized && !samples)
            throw EOutOfResources(SysErrorMessage(ENOMEM));
        jpeg->Start();
        if (output == TOutput::Grey) {
            TThreadBudget* threads = options_.Limits.Threads.get();
            if (!ReadGreyRows(*jpeg, bitmap_, row, written, threads, !written.All())) {
                // the skipped rows' errors did not settle: every row from the top, rewriting the
                // rows written so far with the same indices
                const uint64_t memoryLimit = jpeg->MemoryLimit();
                decoder.reset();
                decoder = open(output);
                jpeg = decoder.get();
                jpeg->SetRowsAhead(&ahead);
                jpeg->SetMemoryLimit(memoryLimit);
                jpeg->Start();
                row = 0;
                ReadGreyRows(*jpeg, bitmap_, row, written, threads, false);
            }
        } else if (output == TOutput::Quantized) {
            ReadQuantizedRows(*jpeg, bitmap_, row, written, samples.get(), options_.Limits.Threads.get());
        } else {
            ReadRows(*jpeg, output, bitmap_, row, written);
        }
        ahead.Stop();
        FillWhiteFrom(bitmap_, row, written);
        jpeg->Finish();
        warnings_ = jpeg->Warnings();
    } catch (...) {
        ahead.Stop();
        warnings_ = jpeg->Warnings();
        // a refused picture keeps nothing, as one refused before its decoding (a white picture)
        if (jpeg->Refused())
            bitmap_ = TBitmap();
        else
            FillWhiteFrom(bitmap_, row, written);
        throw;
    }
}

void TJPEGImage::AssignTo(TBitmap& dest) const
{
    Decode();
    dest.Assign(bitmap_);
}

void TJPEGImage::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
                      uint32_t background) const
{
    Decode();
    if (!bitmap_.Empty()) {
        bitmap_.Draw(x, y, w, h, dst, dstStride, background);
        return;
    }
    // nothing decoded (the failure came before the size was known): a white picture
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * dstStride);
        std::fill(out, out + std::max(w, 0), clWhite);
    }
}

}  // namespace vardolin

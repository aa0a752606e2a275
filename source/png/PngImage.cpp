#include "PngImage.h"

#include "ByteOrder.h"
#include "system/Errors.h"
#include "PngChunkReader.h"
#include "PngErrors.h"
#include "PngBlockPipe.h"
#include "PngInflater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vardolin {

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr size_t kBlockSize = size_t(1) << 20;
// blocks in flight between the stages: enough that a stage held up for a few milliseconds by the
// system does not stall the others (16 MiB of inflated rows, 8 MiB of compressed data)
constexpr size_t kRowBlocks = 16, kInputBlocks = 8;
// pictures of fewer inflated bytes are decoded on the caller's thread alone
constexpr uint64_t kThreadedFrom = uint64_t(4) << 20;

}  // namespace

void TPNGObject::LoadFromMemory(const uint8_t* data, size_t size, const TLoadOptions& options)
{
    TMemoryStream stream(data, size);
    LoadFromStream(stream, options);
}

void TPNGObject::LoadFromStream(TStream& stream, const TLoadOptions& options)
{
    TPNGObject loaded;
    loaded.options_ = options;
    loaded.Load(stream, options.Read.FastInflate ? FastestInflateEngine() : ieZlib);
    *this = std::move(loaded);
}

THeaderPeek TPNGObject::PeekHeader(TStream& stream, const TLoadOptions& options)
{
    THeaderPeek peek;
    try {
        TPngChunkReader reader(stream, 64);
        uint8_t signature[8];
        if (reader.Read(signature, 8) < 8 || std::memcmp(signature, kSignature, 8) != 0)
            return peek;
        if (!reader.NextChunk() || !reader.TypeIs("IHDR"))
            return peek;
        const std::vector<uint8_t> data = reader.ReadData(13);
        if (data.size() < 10)
            return peek;
        TPngHeader header;
        header.width = BigEndian32(data.data());
        header.height = BigEndian32(data.data() + 4);
        header.bitDepth = data[8];
        header.colourType = data[9];
        peek.Width = header.width;
        peek.Height = header.height;
        if (header.ValidDepth())
            peek.SampleBits = header.BitsPerPixel();
        // A header the load refuses for its size is taken at its word, every row held: a file
        // claiming 70000 x 70000 pixels gets no small estimate.
        const bool rowsOnly = header.width <= 65535 && header.height <= 65535;
        // the inflate's and the unfilter's blocks in flight, the texts and chunks kept, and the
        // unfilter's rows (the previous, the current and one arriving in pieces)
        const uint64_t rowBytes = header.RowBytes(header.width) + 8;
        peek.FixedBytes = uint64_t(kRowBlocks + kInputBlocks) * kBlockSize + kKeptLimit + 3 * rowBytes + (1 << 20);
        if (options.Cut.ExactSamples) {
            // the samples alone, up to 8 bytes a pixel, and the colour chunks copied
            const int sampleBits = header.ValidDepth() ? 8 * header.SampleBytes() : 64;
            peek.Planes.push_back({THeaderPeek::Stride(header.width, sampleBits), rowsOnly});
            peek.FixedBytes += kColourChunkLimit;
            return peek;
        }
        // The planes of the picture, each written in the rows the options need alone: one byte a
        // pixel or blue, green, red; alpha; and 24 bits a pixel for the cut: an RGBA picture's
        // blend over white, made with the rows, or the cut's drawing of any other kind (24 bits
        // being its largest format; RGB without a key colour, which the header cannot tell, is
        // shared as it stands).
        peek.Planes.push_back({THeaderPeek::Stride(header.width, header.Indexed() ? 8 : 24), rowsOnly});
        if (header.HasAlphaChannel())
            peek.Planes.push_back({THeaderPeek::Stride(header.width, 8), rowsOnly});
        peek.Planes.push_back({THeaderPeek::Stride(header.width, 24), rowsOnly});
    } catch (const Exception&) {
    }
    return peek;
}

void TPNGObject::Load(TStream& stream, TInflateEngine engine)
{
    TPngChunkReader reader(stream);
    uint8_t signature[8];
    if (reader.Read(signature, 8) < 8 || std::memcmp(signature, kSignature, 8) != 0)
        throw EPNGInvalidFileHeader();

    if (!reader.NextChunk())
        throw EPngUnexpectedEnd();
    if (!reader.TypeIs("IHDR"))
        throw EPNGIHDRNotFirst();
    uint32_t length = reader.Length();
    ReadHeader(reader.ReadData(13), length);

    TLoadRun run{reader, stream.Seekable(), engine};
    for (TChunkStep step = csNext; step != csEnd;) {
        // after an IDAT run the header of the chunk that follows it has been read already
        if (step != csNextRead && !reader.NextChunk())
            throw EPngUnexpectedEnd();
        step = ReadChunk(run);
    }
    if (!imageRead_)
        throw EPNGNoImageData();
    Finalize();
}

void TPNGObject::ReadImageRun(TPngChunkReader& reader, bool canReadAgain, TInflateEngine engine)
{
    if (engine == ieZlib || !canReadAgain) {
        ReadImageData(reader, ieZlib);
        return;
    }
    const int64_t start = reader.ChunkOffset();
    try {
        ReadImageData(reader, engine);
        return;
    } catch (...) {
        // Whatever went wrong with the fast engine's run, zlib reads the same chunks again and
        // decides: its error, in its place among the others, or the picture where isa-l balked.
    }
    pixels_.reset();
    alpha_.reset();
    overWhite_.reset();
    reader.Restart(start);
    reader.NextChunk();
    ReadImageData(reader, ieZlib);
}

namespace {

// the planes that rows are stored into, as blocks of rows
std::vector<TPrefault::TBlock> PlaneBlocks(const TPngPlanes& planes)
{
    std::vector<TPrefault::TBlock> blocks;
    for (auto [memory, stride] : {std::pair(planes.pixels, planes.stride), std::pair(planes.alpha, planes.alphaStride),
                                  std::pair(planes.overWhite, planes.stride), std::pair(planes.samples, planes.sampleStride)})
        if (memory)
            blocks.push_back({memory, stride});
    return blocks;
}

// Hands the data of the IDAT run that starts at the reader's current chunk to `toInflate`, chunk
// after chunk, and reads the header of the chunk after the run: false when the file ends there.
// The compressed data runs on across consecutive IDAT chunks. A chunk's data is checked by its
// CRC as it is read, but may be inflated before: the errors are reported in the order of the
// data they arise in, and a damaged chunk as damaged before what its data led to.
bool FeedImageChunks(TPngChunkReader& reader, TPngBlockPipe& toInflate, const TPngInflater& inflater)
{
    uint64_t read = 0;  // compressed bytes of the run read so far
    bool more = false;
    // for a damaged chunk: the data checked before it is inflated first, and an error that arises
    // in it, before `end`, is the one to report
    auto PassOnErrorBefore = [&](uint64_t end) {
        try {
            toInflate.Submit();
            toInflate.Drain();
        } catch (const EPNGError&) {
            if (inflater.Consumed() <= end)
                throw;
        }
    };
    do {
        const uint64_t chunkStart = read;
        size_t earlierInBlock = toInflate.Filled();  // bytes of earlier chunks in the block being filled
        try {
            const uint8_t* data = nullptr;
            while (size_t n = reader.NextData(data, toInflate.Space())) {
                std::memcpy(toInflate.End(), data, n);
                toInflate.Added(n);
                read += n;
                if (toInflate.Space() == 0) {
                    toInflate.Submit();
                    earlierInBlock = 0;
                }
            }
            reader.FinishChunk();
        } catch (const EPngInvalidCRC&) {
            toInflate.DropAfter(earlierInBlock);
            PassOnErrorBefore(chunkStart);
            throw;
        } catch (const EPNGError&) {
            if (inflater.Consumed() > chunkStart)
                reader.FinishChunk();
            throw;
        }
        try {
            more = reader.NextChunk();
        } catch (const EPngInvalidCRC&) {
            PassOnErrorBefore(read);  // the file ends inside the next chunk's header
            throw;
        }
    } while (more && reader.TypeIs("IDAT"));
    return more;
}

}  // namespace

void TPNGObject::ReadImageData(TPngChunkReader& reader, TInflateEngine engine)
{
    // a palette picture needs its palette before its pixels mean anything
    if (header_.colourType == 3 && !hasPlte_)
        throw EPNGInvalidPalette();
    MakeGammaTable();
    needed_ = options_.Cut.RowsFor(int(header_.width), int(header_.height));
    const TPngPlanes planes = AllocatePlanes();
    bool colourGamma = gammaValue_ != 0 && !header_.Indexed();
    TPngRowDecoder rows(header_, planes, colourGamma ? gamma_.data() : nullptr, needed_);

    // Three stages: this thread reads chunks and checks their CRCs, a second inflates, a third
    // unfilters, each on blocks of 1 MiB while the one before fills the next. Small pictures run
    // all three here, one block after the other; so does a load that the thread budget gives no
    // helper, and with one helper the unfilter runs inside the inflate. The grant outlives both
    // pipes' threads.
    const uint64_t total = header_.FilteredSize();
    TThreadGrant helpers(options_.Limits.Threads.get(), total >= kThreadedFrom ? 2 : 0);
    // Every row stored, top to bottom: the planes' pages are faulted in ahead of the rows on a
    // thread of its own, stopped after the pipes' threads have ended (it is made before them).
    // An interlaced picture's first pass reaches every page at once: nothing to be ahead of.
    const bool ahead = needed_.All() && header_.interlace == 0;
    TPrefault prefault(PlaneBlocks(planes), ahead ? int64_t(header_.height) : 0, options_.Limits.Threads);
    const uint64_t perRow = header_.RowBytes(header_.width) + 1;
    uint64_t consumed = 0;  // bytes of the inflated stream handed to `rows`, on its thread alone
    TPngBlockPipe toRows(kBlockSize, kRowBlocks, helpers.Count() >= 2, [&](const uint8_t* p, size_t n) {
        consumed += n;
        // the rows complete once these bytes are in, and one more
        prefault.Writing(int64_t(std::min<uint64_t>(consumed / perRow + 1, header_.height)));
        rows.Consume(p, n);
    });
    TPngInflater inflater(total, toRows, engine);
    TPngBlockPipe toInflate(kBlockSize, kInputBlocks, helpers.Count() >= 1,
                            [&inflater](const uint8_t* p, size_t n) { inflater.Feed(p, n); });

    const bool more = FeedImageChunks(reader, toInflate, inflater);
    toInflate.Submit();
    toInflate.Drain();
    inflater.Finish();
    if (!more)
        throw EPngUnexpectedEnd();
    if (!inflater.ImageComplete())
        throw EPNGMissingMultipleIDAT();
    imageRead_ = true;
}

void TPNGObject::MakeGammaTable()
{
    gammaFixed_ = true;
    for (int i = 0; i < 256; ++i) {
        double v = i;
        if (gammaValue_ != 0)
            v = 255.0 * std::pow(i / 255.0, 1.0 / (gammaValue_ / 100000.0 * 2.2));
        gamma_[size_t(i)] = uint8_t(std::nearbyint(v));  // halves to even, the default rounding
    }
}

TPngPlanes TPNGObject::AllocatePlanes()
{
    // zeroed memory, so that pages of rows that never arrive are never touched
    const int w = int(header_.width), h = int(header_.height);
    TPixelFormat layout = header_.Indexed() ? pf8bit : pf24bit;
    const TPixelAllocator& memory = *options_.Limits.Memory;
    if (options_.Cut.ExactSamples) {
        // 1, 2, 3, 4, 6 or 8 bytes a pixel: the rows of a bitmap of that many bytes a pixel, or
        // of 3 or 4 bytes and twice the width (w <= 65535 here)
        const int size = header_.SampleBytes();
        const int units = size > 4 ? 2 * w : w;
        const TPixelFormat unit = TPixelFormat(8 * (size > 4 ? size / 2 : size));
        samples_ = memory.Allocate(units, h, unit, false, needed_);
        sampleStride_ = RowStride(units, unit);
        TPngPlanes planes;
        planes.samples = samples_.get();
        planes.sampleStride = sampleStride_;
        return planes;
    }
    pixels_ = memory.Allocate(w, h, layout, false, needed_);
    stride_ = RowStride(w, layout);
    if (header_.HasAlphaChannel()) {
        alpha_ = memory.Allocate(w, h, pf8bit, false, needed_);
        alphaStride_ = RowStride(w, pf8bit);
    }
    // RGBA: the cut's bitmap is made with the rows, on the unfiltering thread, while inflate runs
    if (header_.colourType == 6)
        overWhite_ = memory.Allocate(w, h, pf24bit, false, needed_);
    return {pixels_.get(), stride_, alpha_.get(), alphaStride_, overWhite_.get()};
}

void TPNGObject::Finalize()
{
    const int depth = header_.bitDepth, type = header_.colourType;
    colours_.fill(0);
    indexAlpha_.fill(255);
    auto grey = [](uint8_t g) { return RGB(g, g, g); };
    // the grey ramp: level k of n is the gamma table's entry for 255 * k / (n - 1)
    int levels = depth == 1 ? 2 : depth <= 4 ? 16 : 256;
    if (type == 0) {
        for (int k = 0; k < levels; ++k)
            colours_[size_t(k)] = grey(gamma_[size_t(255 * k / (levels - 1))]);
    } else if (type == 4) {
        for (int k = 0; k < 256; ++k)
            colours_[size_t(k)] = grey(uint8_t(k));  // no gamma for the grey of grey+alpha
    } else if (type == 3) {
        for (size_t k = 0; k < plte_.size() / 3; ++k)
            colours_[k] = RGB(gamma_[plte_[3 * k]], gamma_[plte_[3 * k + 1]], gamma_[plte_[3 * k + 2]]);
    }

    transparency_ = ptNone;
    key_ = 0;
    if (header_.HasAlphaChannel()) {
        transparency_ = ptAlpha;
    } else if (hasTrns_ && type == 3) {
        int below = 0;
        for (size_t k = 0; k < trns_.size(); ++k) {
            indexAlpha_[k] = trns_[k];
            below += trns_[k] < 255;
        }
        // One fully transparent entry is a key colour. One entry that is only partly transparent
        // names no key colour: it is blended like any other alpha, rather than some unrelated
        // colour (black) being keyed out of the picture.
        auto zero = std::find(trns_.begin(), trns_.end(), uint8_t(0));
        transparency_ = (below == 1 && zero != trns_.end()) ? ptKeyColour : ptAlpha;
        if (transparency_ == ptKeyColour)
            key_ = colours_[size_t(zero - trns_.begin())];
    } else if (hasTrns_) {
        transparency_ = ptKeyColour;
        // the samples are 16 bits; a short chunk reads as zeros
        std::vector<uint8_t> s = trns_;
        s.resize(6, 0);
        auto sample = [&](int i) { return uint16_t((s[size_t(2 * i)] << 8) | s[size_t(2 * i + 1)]); };
        if (type == 0) {
            // 1, 4 and 8 bits: the sample as a pixel of that depth decodes; 2 and 16 bits: its low
            // byte taken as an entry of the ramp, while the pixels hold levels 5 * v or high bytes
            uint32_t v = sample(0);
            uint32_t level = depth == 2 ? (v & 0xFF) % 16 : depth == 16 ? (v & 0xFF) : v & uint32_t(levels - 1);
            key_ = colours_[level];
        } else {
            key_ = RGB(gamma_[sample(0) & 0xFF], gamma_[sample(1) & 0xFF], gamma_[sample(2) & 0xFF]);
        }
    }
}

}  // namespace vardolin

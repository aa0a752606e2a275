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
#include <mutex>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace vardolin {

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};


constexpr size_t kBlockSize = size_t(1) << 20;
// blocks in flight between the stages: enough that a stage held up for a few milliseconds by the
// system does not stall the others (16 MiB of inflated rows, 8 MiB of compressed data)
constexpr size_t kRowBlocks = 16, kInputBlocks = 8;
// pictures of fewer inflated bytes are decoded on the caller's thread alone
constexpr uint64_t kThreadedFrom = uint64_t(4) << 20;

// What the texts and the other ancillary chunks of one file may hold here, all together (a zTXt
// counted inflated); the rest is checked and passed over, so a file of many small compressed
// texts cannot fill the memory.
constexpr size_t kKeptLimit = size_t(4) << 20;
constexpr size_t kEntryCost = 64;  // counted for each text or chunk kept, besides its bytes

// the blend of one channel: s over d with alpha a, all 0..255
inline uint32_t Blend(uint32_t s, uint32_t a, uint32_t d) { return (s * a + (255 - a) * d + 255) >> 8; }

inline uint32_t BlendColour(uint32_t c, uint32_t a, uint32_t d)
{
    return RGB(uint8_t(Blend(RedOf(c), a, RedOf(d))), uint8_t(Blend(GreenOf(c), a, GreenOf(d))),
               uint8_t(Blend(BlueOf(c), a, BlueOf(d))));
}

// Runs fn(first, last) over rows 0..height-1 in up to 8 bands: the first on the caller's thread,
// the others on helpers that the budget gives; small pictures in one band.
template <class F>
void ForRowBands(int height, uint64_t pixels, TThreadBudget* budget, F fn)
{
    constexpr unsigned kMostBands = 8;
    const bool small = pixels < (uint64_t(1) << 20) || height < int(kMostBands);
    TThreadGrant helpers(budget, small ? 0 : kMostBands - 1);
    const unsigned bands = 1 + helpers.Count();
    if (bands == 1) {
        fn(0, height);
        return;
    }
    std::vector<std::thread> pool;
    std::exception_ptr error;
    std::mutex errorMutex;
    auto run = [&](unsigned t) {
        try {
            fn(int(int64_t(height) * t / bands), int(int64_t(height) * (t + 1) / bands));
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex);
            error = std::current_exception();
        }
    };
    for (unsigned t = 1; t < bands; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            run(t);  // the system gives no more threads: this one does the band
        }
    }
    run(0);
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

// a bounded inflate of a zTXt's text; what does not inflate is kept as far as it went
std::string InflateText(const uint8_t* data, size_t size, size_t limit)
{
    std::string out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    char buffer[16384];
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        int rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&z);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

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
    loaded.Load(stream, options.FastInflate ? FastestInflateEngine() : ieZlib);
    *this = std::move(loaded);
}

THeaderPeek TPNGObject::PeekHeader(TStream& stream, const TLoadOptions&)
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
        // A header the load refuses for its size is taken at its word, every row held: a file
        // claiming 70000 x 70000 pixels gets no small estimate.
        const bool rowsOnly = header.width <= 65535 && header.height <= 65535;
        // The planes of the picture, each written in the rows the options need alone: one byte a
        // pixel or blue, green, red; alpha; and 24 bits a pixel for the cut: an RGBA picture's
        // blend over white, made with the rows, or the cut's drawing of any other kind (24 bits
        // being its largest format; RGB without a key colour, which the header cannot tell, is
        // shared as it stands).
        peek.Planes.push_back({THeaderPeek::Stride(header.width, header.Indexed() ? 8 : 24), rowsOnly});
        if (header.HasAlphaChannel())
            peek.Planes.push_back({THeaderPeek::Stride(header.width, 8), rowsOnly});
        peek.Planes.push_back({THeaderPeek::Stride(header.width, 24), rowsOnly});
        // the inflate's and the unfilter's blocks in flight, the texts and chunks kept, and the
        // unfilter's rows (the previous, the current and one arriving in pieces)
        const uint64_t rowBytes = header.RowBytes(header.width) + 8;
        peek.FixedBytes = uint64_t(kRowBlocks + kInputBlocks) * kBlockSize + kKeptLimit + 3 * rowBytes + (1 << 20);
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

TPNGObject::TChunkStep TPNGObject::ReadChunk(TLoadRun& run)
{
    // the chunks we read, each by its own handler; tEXt and zTXt share one
    using THandler = TChunkStep (TPNGObject::*)(TLoadRun&);
    static constexpr struct {
        char type[5];
        THandler read;
    } kHandlers[] = {
        {"cHRM", &TPNGObject::ReadChromaticity}, {"IDAT", &TPNGObject::ReadImageChunk},
        {"IEND", &TPNGObject::ReadEnd},          {"PLTE", &TPNGObject::ReadPalette},
        {"tRNS", &TPNGObject::ReadTransparency}, {"gAMA", &TPNGObject::ReadGamma},
        {"pHYs", &TPNGObject::ReadPhysicalSize}, {"tIME", &TPNGObject::ReadTime},
        {"tEXt", &TPNGObject::ReadTextChunk},    {"zTXt", &TPNGObject::ReadTextChunk},
    };
    for (const auto& handler : kHandlers)
        if (run.reader.TypeIs(handler.type))
            return (this->*handler.read)(run);
    return ReadOtherChunk(run);
}

TPNGObject::TChunkStep TPNGObject::ReadChromaticity(TLoadRun& run)
{
    run.reader.SkipChunk();  // passed over unchecked
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadImageChunk(TLoadRun& run)
{
    if (imageRead_) {
        run.reader.FinishChunk();  // a later run: checked, not used
        return csNext;
    }
    ReadImageRun(run.reader, run.canReadAgain, run.engine);
    return csNextRead;
}

TPNGObject::TChunkStep TPNGObject::ReadEnd(TLoadRun& run)
{
    run.reader.FinishChunk();
    return csEnd;
}

TPNGObject::TChunkStep TPNGObject::ReadPalette(TLoadRun& run)
{
    uint32_t size = run.reader.Length();
    std::vector<uint8_t> data = run.reader.ReadData(768);
    if (size % 3 != 0 || size > 768)
        throw EPNGInvalidPalette();
    plte_ = std::move(data);
    hasPlte_ = true;
    gammaFixed_ = true;
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadTransparency(TLoadRun& run)
{
    uint32_t size = run.reader.Length();
    std::vector<uint8_t> data = run.reader.ReadData(256);
    if (size > 256)
        throw EPNGInvalidPalette();
    trns_ = std::move(data);
    hasTrns_ = true;
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadGamma(TLoadRun& run)
{
    std::vector<uint8_t> data = run.reader.ReadData(4);
    if (!gammaFixed_ && data.size() == 4)
        gammaValue_ = BigEndian32(data.data());
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadPhysicalSize(TLoadRun& run)
{
    std::vector<uint8_t> data = run.reader.ReadData(9);
    if (data.size() == 9) {
        ppuX_ = BigEndian32(data.data());
        ppuY_ = BigEndian32(data.data() + 4);
        ppuUnit_ = data[8];
    }
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadTime(TLoadRun& run)
{
    std::vector<uint8_t> data = run.reader.ReadData(7);
    if (data.size() == 7)
        time_ = {BigEndian16(data.data()), data[2], data[3], data[4], data[5], data[6]};
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadTextChunk(TLoadRun& run)
{
    bool compressed = run.reader.TypeIs("zTXt");
    std::vector<uint8_t> data = run.reader.ReadData(kKeptLimit - std::min(kKeptLimit, kept_));
    if (kept_ < kKeptLimit)
        ReadText(data, compressed);
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadOtherChunk(TLoadRun& run)
{
    TPngChunkReader& reader = run.reader;
    if ((reader.Type()[0] & 0x20) == 0) {
        // bit 5 of the first letter clear: a critical chunk that we cannot pass over
        reader.FinishChunk();
        if (!reader.TypeIs("IHDR"))
            throw EPNGUnknownCriticalChunk();
    } else if (kept_ >= kKeptLimit) {
        reader.FinishChunk();
    } else {
        TPngChunk chunk;
        chunk.type.assign(reader.Type(), 4);
        chunk.data = reader.ReadData(kKeptLimit - kept_);
        kept_ += kEntryCost + chunk.data.size();
        chunks_.push_back(std::move(chunk));
    }
    return csNext;
}

void TPNGObject::ReadHeader(const std::vector<uint8_t>& data, uint32_t length)
{
    if (length < 13)
        throw EPngInvalidIHDR();
    TPngHeader h;
    uint32_t width = BigEndian32(data.data()), height = BigEndian32(data.data() + 4);
    if (width > 65535 || height > 65535)
        throw EPNGSizeExceeds();
    h.width = width;
    h.height = height;
    h.bitDepth = data[8];
    h.colourType = data[9];
    h.compression = data[10];
    h.filter = data[11];
    h.interlace = data[12];
    // an empty picture, and the colour type and depth pairs that the PNG standard forbids
    if (width == 0 || height == 0 || !h.ValidDepth())
        throw EPngInvalidIHDR();
    if (h.compression != 0)
        throw EPNGUnknownCompression();
    if (h.filter != 0)
        throw EPNGUnknownFilter();
    if (h.interlace > 1)
        throw EPNGUnknownInterlace();
    header_ = h;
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
    needed_ = options_.NeededRows(int(header_.width), int(header_.height));
    const TPngPlanes planes = AllocatePlanes();
    bool colourGamma = gammaValue_ != 0 && !header_.Indexed();
    TPngRowDecoder rows(header_, planes, colourGamma ? gamma_.data() : nullptr, needed_);

    // Three stages: this thread reads chunks and checks their CRCs, a second inflates, a third
    // unfilters, each on blocks of 1 MiB while the one before fills the next. Small pictures run
    // all three here, one block after the other; so does a load that the thread budget gives no
    // helper, and with one helper the unfilter runs inside the inflate. The grant outlives both
    // pipes' threads.
    const uint64_t total = header_.FilteredSize();
    TThreadGrant helpers(options_.Threads.get(), total >= kThreadedFrom ? 2 : 0);
    TPngBlockPipe toRows(kBlockSize, kRowBlocks, helpers.Count() >= 2,
                         [&rows](const uint8_t* p, size_t n) { rows.Consume(p, n); });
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
    const uint64_t ceiling = options_.MemoryCeiling;
    pixels_ = TBitmap::AllocatePixels(w, h, layout, false, ceiling, needed_);
    stride_ = RowStride(w, layout);
    if (header_.HasAlphaChannel()) {
        alpha_ = TBitmap::AllocatePixels(w, h, pf8bit, false, ceiling, needed_);
        alphaStride_ = RowStride(w, pf8bit);
    }
    // RGBA: the cut's bitmap is made with the rows, on the unfiltering thread, while inflate runs
    if (header_.colourType == 6)
        overWhite_ = TBitmap::AllocatePixels(w, h, pf24bit, false, ceiling, needed_);
    return {pixels_.get(), stride_, alpha_.get(), alphaStride_, overWhite_.get()};
}

void TPNGObject::ReadText(const std::vector<uint8_t>& data, bool compressed)
{
    auto nul = std::find(data.begin(), data.end(), uint8_t(0));
    TPngText t;
    t.keyword.assign(data.begin(), nul);
    t.compressed = compressed;
    if (nul != data.end()) {
        size_t at = size_t(nul - data.begin()) + 1;
        if (!compressed)
            t.text.assign(data.begin() + ptrdiff_t(at), data.end());
        else if (at < data.size() && data[at] == 0)  // compression method 0, then the zlib stream
            t.text = InflateText(data.data() + at + 1, data.size() - at - 1, kKeptLimit - kept_);
    }
    kept_ += kEntryCost + t.keyword.size() + t.text.size();
    texts_.push_back(std::move(t));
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

TPixelFormat TPNGObject::SourcePixelFormat() const
{
    // A display of more than 8 bits shows any colour: the fixed 1-, 4- and 8-bit tables would
    // only take colours away (a 256-colour photo keeping 66 of them, a red and blue picture
    // turning black), so palette pictures and low-depth greys keep theirs there.
    if (transparency_ == ptAlpha || options_.DisplayDepth > 8)
        return pf24bit;
    switch (header_.bitDepth) {
    case 1: return pf1bit;
    case 2:
    case 4: return pf4bit;
    default: return header_.colourType == 3 ? pf8bit : pf24bit;
    }
}

void TPNGObject::ColoursOfRow(int y, int x0, int n, uint32_t background, uint32_t* out) const
{
    if (!pixels_)
        return;
    const uint8_t* p = pixels_.get() + size_t(y) * stride_;
    const uint8_t* a = alpha_ ? alpha_.get() + size_t(y) * alphaStride_ : nullptr;
    const uint32_t key = key_;
    if (header_.Indexed()) {
        p += x0;
        switch (transparency_) {
        case ptNone:
            for (int i = 0; i < n; ++i)
                out[i] = colours_[p[i]];
            break;
        case ptKeyColour:
            for (int i = 0; i < n; ++i) {
                uint32_t c = colours_[p[i]];
                out[i] = c == key ? background : c;
            }
            break;
        case ptAlpha:
            if (a)
                for (int i = 0; i < n; ++i)
                    out[i] = BlendColour(colours_[p[i]], a[x0 + i], background);
            else
                for (int i = 0; i < n; ++i)
                    out[i] = BlendColour(colours_[p[i]], indexAlpha_[p[i]], background);
            break;
        }
        return;
    }
    p += size_t(x0) * 3;
    switch (transparency_) {
    case ptNone:
        for (int i = 0; i < n; ++i, p += 3)
            out[i] = RGB(p[2], p[1], p[0]);
        break;
    case ptKeyColour:
        for (int i = 0; i < n; ++i, p += 3) {
            uint32_t c = RGB(p[2], p[1], p[0]);
            out[i] = c == key ? background : c;
        }
        break;
    case ptAlpha:
        for (int i = 0; i < n; ++i, p += 3)
            out[i] = BlendColour(RGB(p[2], p[1], p[0]), a[x0 + i], background);
        break;
    }
}

void TPNGObject::StraightRow(int y, int x0, int n, uint8_t* out) const
{
    if (!pixels_)
        return;
    const uint8_t* p = pixels_.get() + size_t(y) * stride_;
    const uint8_t* a = alpha_ ? alpha_.get() + size_t(y) * alphaStride_ + x0 : nullptr;
    const bool indexed = header_.Indexed();
    for (int i = 0; i < n; ++i, out += 4) {
        uint32_t c;
        uint8_t alpha = 255;
        if (indexed) {
            const uint8_t v = p[x0 + i];
            c = colours_[v];
            if (transparency_ == ptAlpha)
                alpha = a ? a[i] : indexAlpha_[v];  // grey+alpha's plane, or the palette's tRNS
        } else {
            const uint8_t* q = p + 3 * size_t(x0 + i);
            c = RGB(q[2], q[1], q[0]);
            if (a)
                alpha = a[i];
        }
        if (transparency_ == ptKeyColour && c == key_)
            alpha = 0;
        out[0] = RedOf(c);
        out[1] = GreenOf(c);
        out[2] = BlueOf(c);
        out[3] = alpha;
    }
}

void TPNGObject::AssignTo(TBitmap& dest) const
{
    const TPixelFormat pf = SourcePixelFormat();
    const int w = Width(), h = Height();
    dest.SetPixelFormat(pf);
    if (!pixels_) {
        dest.SetWidth(w);
        dest.SetHeight(h);
        return;
    }
    // The result is what setting the width, then the height (white), and drawing over it gives,
    // made in one step. A colour picture that every pixel covers exactly is shared as it stands:
    // its blue-green-red rows are a 24-bit bitmap's, and the bitmap copies before it changes them.
    if (pf == pf24bit && transparency_ == ptNone && !header_.Indexed()) {
        dest.AdoptPixels(w, h, pf24bit, pixels_, false);
        return;
    }
    if (overWhite_) {
        dest.AdoptPixels(w, h, pf24bit, overWhite_, false);
        return;
    }
    std::shared_ptr<uint8_t> memory =
        TBitmap::AllocatePixels(w, h, pf, false, options_.MemoryCeiling, needed_);
    if (pf == pf24bit)
        DrawOverWhite(memory.get());
    else
        MapToFixedTable(memory.get(), pf);
    dest.AdoptPixels(w, h, pf, std::move(memory), false);
    if (pf != pf24bit)
        dest.SetPalette(DefaultPalette(pf));
    if (transparency_ == ptKeyColour)
        dest.SetTransparent(true, key_);
}

void TPNGObject::DrawOverWhite(uint8_t* memory) const
{
    const int w = Width(), h = Height();
    const size_t stride = RowStride(w, pf24bit);
    ForRowBands(h, uint64_t(w) * uint64_t(h), options_.Threads.get(), [&](int first, int last) {
        std::vector<uint32_t> row(static_cast<size_t>(w));
        for (int y = first; y < last; ++y) {
            if (!needed_.Contains(y))
                continue;  // a row no piece reads: left as it is
            ColoursOfRow(y, 0, w, clWhite, row.data());
            uint8_t* q = memory + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += 3) {
                q[0] = BlueOf(row[size_t(x)]);
                q[1] = GreenOf(row[size_t(x)]);
                q[2] = RedOf(row[size_t(x)]);
            }
        }
    });
}

void TPNGObject::MapToFixedTable(uint8_t* memory, TPixelFormat pf) const
{
    // each stored byte maps to the nearest entry of the fixed table; a key-colour pixel keeps the
    // start value, all bits set (white)
    const int w = Width(), h = Height();
    const size_t stride = RowStride(w, pf);
    const TPalette& table = DefaultPalette(pf);
    const int bits = BitsPerPixel(pf);
    uint8_t map[256];
    for (int k = 0; k < 256; ++k) {
        uint32_t c = colours_[size_t(k)];
        map[k] = (transparency_ == ptKeyColour && c == key_) ? uint8_t((1 << bits) - 1)
                                                              : uint8_t(NearestPaletteIndex(table, c));
    }
    const uint8_t* src = pixels_.get();
    for (int y = 0; y < h; ++y) {
        if (!needed_.Contains(y))
            continue;
        const uint8_t* p = src + size_t(y) * stride_;
        uint8_t* q = memory + size_t(y) * stride;
        if (bits == 8) {
            for (int x = 0; x < w; ++x)
                q[x] = map[p[x]];
        } else {
            const int perByte = 8 / bits;
            for (int x = 0; x < w; ++x)
                q[x / perByte] = uint8_t(q[x / perByte] | (map[p[x]] << (8 - bits * (x % perByte + 1))));
        }
    }
}

void TPNGObject::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t background) const
{
    if (!pixels_ || w <= 0 || h <= 0)
        return;
    // only the part of the area that lies inside the picture
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = int(std::min<int64_t>(int64_t(x) + w, Width())), y1 = int(std::min<int64_t>(int64_t(y) + h, Height()));
    for (int row = y0; row < y1 && x0 < x1; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + (row - y) * dstStride) + (x0 - x);
        ColoursOfRow(row, x0, x1 - x0, background, out);
    }
}

}  // namespace vardolin

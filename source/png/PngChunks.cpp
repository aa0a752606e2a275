// The chunks of a PNG file after its signature: each by its kind, as TPNGObject::Load meets them.

#include "PngImage.h"

#include "ByteOrder.h"
#include "PngChunkReader.h"
#include "PngErrors.h"

#include <algorithm>
#include <zlib.h>

namespace vardolin {

namespace {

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
    // The limit is tested between rounds, so a round may overshoot it: with a limit of 100 the
    // first round can bring 16384 bytes, which the resize below cuts back to 100.
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        int rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        // Z_STREAM_END leaves here as well as an error. So does input that stops early: once it is
        // used up, a round that makes no progress gives Z_BUF_ERROR, which keeps the loop from
        // spinning.
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&z);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

}  // namespace

// Hands the current chunk to the first handler whose type matches. The step returned steers Load:
// after csNext it reads a new header at once, so a handler must have read its chunk to the end by
// then; csNextRead says that header is already in the reader.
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
        {"sRGB", &TPNGObject::ReadColourSpace},  {"iCCP", &TPNGObject::ReadColourSpace},
    };
    for (const auto& handler : kHandlers)
        if (run.reader.TypeIs(handler.type))
            return (this->*handler.read)(run);
    return ReadOtherChunk(run);
}

// True for the first chunk of a type, in an exact load, before any PLTE or IDAT. A second gAMA is
// not copied again, though ReadGamma still takes its value.
bool TPNGObject::KeepsColourChunk(const char* type) const
{
    if (!options_.Cut.ExactSamples || gammaFixed_)
        return false;  // gammaFixed_: a PLTE or IDAT chunk has come
    return std::none_of(colourChunks_.begin(), colourChunks_.end(),
                        [type](const TPngChunk& c) { return c.type == type; });
}

TPNGObject::TChunkStep TPNGObject::ReadChromaticity(TLoadRun& run)
{
    // passed over unchecked; an exact load copies the 32 bytes of the eight values as they are
    if (run.reader.Length() == 32 && KeepsColourChunk("cHRM")) {
        TPngChunk chunk{"cHRM", {}};
        const uint8_t* data = nullptr;
        // NextData may give fewer bytes than asked for, so the 32 may come in pieces, say 20 and
        // then 12. A return of 0 means the file ended inside the data, and the partial copy is
        // dropped.
        for (size_t n; chunk.data.size() < 32 && (n = run.reader.NextData(data, 32 - chunk.data.size())) > 0;)
            chunk.data.insert(chunk.data.end(), data, data + n);
        if (chunk.data.size() == 32)
            colourChunks_.push_back(std::move(chunk));
    }
    run.reader.SkipChunk();
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadColourSpace(TLoadRun& run)
{
    const std::string type(run.reader.Type(), 4);
    const uint32_t length = run.reader.Length();
    // sRGB holds its rendering intent; iCCP a name, its 0, the method and the compressed profile
    const bool sized = type == "sRGB" ? length == 1 : length >= 3 && length <= kColourChunkLimit;
    // Decided before any data is read, because ReadOtherChunk needs the chunk untouched. Both
    // types have a lowercase first letter, so there they count as ancillary and are kept with the
    // other chunks while room lasts.
    if (!sized || !KeepsColourChunk(type.c_str()))
        return ReadOtherChunk(run);
    colourChunks_.push_back({type, run.reader.ReadData(length)});
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadImageChunk(TLoadRun& run)
{
    if (imageRead_) {
        run.reader.FinishChunk();  // a later run: checked, not used
        return csNext;
    }
    // This reads the whole run of consecutive IDAT chunks and the header after it. Returning
    // csNext would make Load read another header and lose the chunk already begun.
    ReadImageRun(run.reader, run.canReadAgain, run.engine);
    return csNextRead;
}

TPNGObject::TChunkStep TPNGObject::ReadEnd(TLoadRun& run)
{
    // The CRC is checked here too, so a damaged IEND fails the load even after the image has been
    // decoded. Nothing behind this chunk is read.
    run.reader.FinishChunk();
    return csEnd;
}

TPNGObject::TChunkStep TPNGObject::ReadPalette(TLoadRun& run)
{
    uint32_t size = run.reader.Length();
    std::vector<uint8_t> data = run.reader.ReadData(768);
    // Tests the length from the chunk's header, since `data` stops at 768 bytes (256 entries of 3)
    // and cannot show a longer chunk. A length of 10 leaves a remainder of 1 and is refused.
    if (size % 3 != 0 || size > 768)
        throw EPNGInvalidPalette();
    plte_ = std::move(data);
    hasPlte_ = true;
    // From here on a gAMA chunk no longer changes gammaValue_, and KeepsColourChunk refuses
    // further copies.
    gammaFixed_ = true;
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadTransparency(TLoadRun& run)
{
    uint32_t size = run.reader.Length();
    std::vector<uint8_t> data = run.reader.ReadData(256);
    // Finalize stores a palette picture's bytes into indexAlpha_ by position without a check of
    // its own; this bound is what it relies on. What the bytes mean depends on the colour type and
    // is settled there.
    if (size > 256)
        throw EPNGInvalidPalette();
    trns_ = std::move(data);
    hasTrns_ = true;
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadGamma(TLoadRun& run)
{
    std::vector<uint8_t> data = run.reader.ReadData(4);
    if (data.size() == 4 && KeepsColourChunk("gAMA"))
        colourChunks_.push_back({"gAMA", data});
    // The bytes 00 00 B1 8F give 45455, for which MakeGammaTable's exponent 1 / (0.45455 * 2.2) is
    // almost 1, so samples hardly change. A value of 0 leaves them as they are.
    if (!gammaFixed_ && data.size() == 4)
        gammaValue_ = BigEndian32(data.data());
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadPhysicalSize(TLoadRun& run)
{
    std::vector<uint8_t> data = run.reader.ReadData(9);
    // A shorter chunk leaves the earlier values alone; of a longer one the first 9 bytes count.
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
    // kept_ can pass kKeptLimit, because entry costs and keywords are added on top of the text;
    // the min then makes this 0 rather than a difference below zero. The chunk is still read
    // through with nothing kept.
    std::vector<uint8_t> data = run.reader.ReadData(kKeptLimit - std::min(kKeptLimit, kept_));
    if (kept_ < kKeptLimit)
        ReadText(data, compressed);
    return csNext;
}

TPNGObject::TChunkStep TPNGObject::ReadOtherChunk(TLoadRun& run)
{
    TPngChunkReader& reader = run.reader;
    // For example 'I' (0x49) has the bit clear and 't' (0x74) has it set.
    if ((reader.Type()[0] & 0x20) == 0) {
        // bit 5 of the first letter clear: a critical chunk that we cannot pass over
        reader.FinishChunk();
        // A repeated IHDR is checked and dropped; the header that Load read first stands. For
        // other types the CRC check above comes first, so a damaged chunk is reported as damaged,
        // not as unknown.
        if (!reader.TypeIs("IHDR"))
            throw EPNGUnknownCriticalChunk();
    } else if (kept_ >= kKeptLimit) {
        reader.FinishChunk();
    } else {
        TPngChunk chunk;
        chunk.type.assign(reader.Type(), 4);
        chunk.data = reader.ReadData(kKeptLimit - kept_);
        // The fixed cost per entry makes even empty chunks use up the limit, so their number is
        // bounded as well as their bytes.
        kept_ += kEntryCost + chunk.data.size();
        chunks_.push_back(std::move(chunk));
    }
    return csNext;
}

// Fills a local header and stores it in header_ only after the last check, so a refused one leaves
// header_ as it was. The order of the checks picks the error: a width of 70000 with a bad depth is
// reported as a size error.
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
    // Runs before ReadImageData allocates any planes from these dimensions.
    options_.Limits.CheckPixels(width, height);
    header_ = h;
}

void TPNGObject::ReadText(const std::vector<uint8_t>& data, bool compressed)
{
    // Without a 0 byte the whole data becomes the keyword and the text stays empty. For "Title", a
    // 0 and "Hi", nul is at 5 and the text starts at 6; in a zTXt byte 6 is the method and the
    // stream starts at 7.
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

}  // namespace vardolin

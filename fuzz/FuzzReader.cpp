// One libFuzzer target per reader: the input's bytes are read in memory by the reader of the
// extension, loaded as the window loads a file, turned into the source bitmap, drawn in part and cut with the
// default values. Errors derived from vardolin::Exception are outcomes a file may have; anything
// else that escapes (std::bad_alloc, std::length_error, ...) or any sanitizer report is a finding.
// The command line's load, of the rows a cut reads only, must give the whole load's pieces.
//
// VARDOLIN_FUZZ_EXTENSION (a compile definition) names the format: "bmp", "ico", "wmf", "emf",
// "png", "jpg". The environment variable VARDOLIN_FUZZ_DEPTH sets the display depth (32 unless
// given: 8 and 16 reach the palette and 5-5-5 paths of the conversions).

#include "Bitmap.h"
#include "Cut.h"
#include "system/Errors.h"
#include "FileFormats.h"
#include "Picture.h"
#include "system/Stream.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#ifndef VARDOLIN_FUZZ_EXTENSION
#error "VARDOLIN_FUZZ_EXTENSION names the format of the target"
#endif

namespace {

// 256 MiB: the largest bitmap one input may ask for, so a huge but honest header is refused
// quickly instead of filling the machine (libFuzzer's -rss_limit_mb watches the rest)
constexpr uint64_t kCeiling = uint64_t(256) << 20;
// 1024 x 1024: the most pixels one input may state. Every load of a header within it runs to its
// end however little data follows, a decoder's slowest paths included (an arithmetic-coded JPEG
// is fed zeros past its data's end; a progressive one may hold a hundred scans), and still ends
// within a second under the sanitizers; larger headers are refused from the header, as the
// window refuses those beyond its own limit.
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;

vardolin::TLoadOptions g_options;
bool g_fixPngCrcs = false;
bool g_verbose = false;  // VARDOLIN_FUZZ_VERBOSE=1: print each refusal, to check seeds and findings

// PNG inputs get their chunks' CRCs recomputed before they are written (unless
// VARDOLIN_FUZZ_KEEP_CRC is set): otherwise nearly every mutation inside a chunk stops at the CRC
// check and the fuzzer never reaches the header, inflate and row code behind it.
void FixPngCrcs(std::vector<uint8_t>& png)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            return;
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4)));
        uint8_t* stored = png.data() + at + 8 + length;
        for (int k = 0; k < 4; ++k)
            stored[k] = uint8_t(crc >> (24 - 8 * k));
        at += size_t(length) + 12;
    }
}

// a corner of the picture onto a small canvas, as the window paints it
void DrawCorner(const vardolin::TGraphic& graphic, int x, int y)
{
    const int w = std::min(graphic.Width() - x, 16), h = std::min(graphic.Height() - y, 16);
    if (w <= 0 || h <= 0)
        return;
    std::vector<uint32_t> canvas(size_t(w) * size_t(h), 0xDEADBEEF);
    graphic.Draw(x, y, w, h, canvas.data(), ptrdiff_t(w) * ptrdiff_t(sizeof(uint32_t)), 0x00FF00FF);
}

void Run(const uint8_t* data, size_t size)
{
    vardolin::TPicture picture;
    vardolin::TMemoryStream stream(data, size);
    picture.LoadFromStream(stream, VARDOLIN_FUZZ_EXTENSION, g_options);
    const vardolin::TGraphic* graphic = picture.Graphic();
    if (!graphic)
        std::abort();  // a load that returns must leave a graphic
    if (graphic->Width() < 0 || graphic->Height() < 0)
        std::abort();
    // the first and the last rows: a reader that fills rows lazily shows both ends
    try {
        DrawCorner(*graphic, 0, 0);
        DrawCorner(*graphic, std::max(0, graphic->Width() - 16), std::max(0, graphic->Height() - 16));
    } catch (const vardolin::Exception& e) {
        if (g_verbose)
            std::fprintf(stderr, "drawing: %s\n", e.what());
    }
    try {
        vardolin::TBitmap source(vardolin::pf32bit, g_options.Limits.Memory);
        graphic->AssignTo(source);
        uint32_t pixel[4];
        if (source.Width() > 0 && source.Height() > 0)
            source.ReadRow(source.Height() - 1, 0, std::min(source.Width(), 4), pixel);
    } catch (const vardolin::Exception& e) {
        if (g_verbose)
            std::fprintf(stderr, "conversion: %s\n", e.what());
    }
    size_t pieces = 0;
    vardolin::CutPieces(picture, vardolin::TSliceParams{}, g_options,
                        [&](vardolin::TPieceKind, const vardolin::TBitmap& piece) {
                            if (piece.Width() < 0)
                                std::abort();
                            ++pieces;
                        });
}

// The memory a load touches at its peak, as the resident set's high-water mark grows over it
// (Linux: reset through /proc/self/clear_refs, read from /proc/self/status); unavailable elsewhere,
// where Start returns false. The reset lowers the peak that libFuzzer's -rss_limit_mb reads too:
// the ceiling of the load options is what keeps one input's bitmaps small here.
class TResidentPeak {
public:
    bool Start()
    {
        std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
        if (!reset)
            return false;
        const bool written = std::fputs("5", reset) >= 0;
        if (std::fclose(reset) != 0 || !written)
            return false;
        base_ = Field("VmHWM:");
        return base_ != 0;
    }
    uint64_t Taken() const
    {
        const uint64_t peak = Field("VmHWM:");
        return peak > base_ ? peak - base_ : 0;
    }

private:
    static uint64_t Field(const char* name)
    {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status)
            return 0;
        char line[256];
        unsigned long long kib = 0;
        const size_t length = std::strlen(name);
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, name, length) == 0) {
                kib = std::strtoull(line + length, nullptr, 10);
                break;
            }
        std::fclose(status);
        return uint64_t(kib) << 10;
    }
    uint64_t base_ = 0;
};

// The input's header peek, as the slicer reads it before the load; nothing where it refuses the header.
vardolin::THeaderPeek Peek(const uint8_t* data, size_t size, const vardolin::TLoadOptions& load)
{
    const vardolin::TFileFormatsList::TEntry* entry = vardolin::TFileFormatsList::Instance().Find(VARDOLIN_FUZZ_EXTENSION);
    try {
        vardolin::TMemoryStream stream(data, size);
        if (entry && entry->peek)
            return entry->peek(stream, load);
    } catch (const vardolin::Exception&) {
    }
    return vardolin::THeaderPeek();
}

// What the slicer reserves for this source before its load: the header peek's bytes for the load
// and what the cut holds beside them (nothing of the load where the peek refuses the header).
uint64_t EstimatedBytes(const uint8_t* data, size_t size, const vardolin::TLoadOptions& load,
                        const vardolin::TSliceParams& params)
{
    return vardolin::SourceMemoryBytes(Peek(data, size, load), params, load);
}

// The command line's load and cut must stay near what the slicer reserved for them: a header that
// the peek reads as small (or as nothing) while the load takes a large block, or a plane that the
// peek counts in the cut's rows alone while the load writes it whole, would let the slicer start
// more sources at once than the memory holds. Twice the estimate and a margin cover the copies of
// the pieces made here, the sanitizers' own memory and the decoders' small buffers: what is
// checked is a load far beyond its estimate.
constexpr uint64_t kPeekMargin = uint64_t(16) << 20;

void CheckTaken(uint64_t taken, const uint8_t* data, size_t size, const vardolin::TLoadOptions& load,
                const vardolin::TSliceParams& params)
{
    const uint64_t estimate = EstimatedBytes(data, size, load, params);
    if (g_verbose)
        std::fprintf(stderr, "row-only load and cut: took %llu KiB, estimated %llu KiB\n",
                     static_cast<unsigned long long>(taken >> 10), static_cast<unsigned long long>(estimate >> 10));
    if (taken > kPeekMargin && (taken - kPeekMargin) / 2 > estimate) {
        std::fprintf(stderr, "the load and cut took %llu KiB, the header peek estimated %llu KiB\n",
                     static_cast<unsigned long long>(taken >> 10), static_cast<unsigned long long>(estimate >> 10));
        std::abort();
    }
}

// The size the header peek states is the size of the picture its load gives, where it states one:
// the slicer reckons the cut's memory from it before the load.
void CheckPeekedSize(const uint8_t* data, size_t size, const vardolin::TLoadOptions& load,
                     const vardolin::TGraphic& graphic)
{
    const vardolin::THeaderPeek peek = Peek(data, size, load);
    if (peek.Width == 0 || !peek.Cut)
        return;
    if (peek.Width != uint64_t(graphic.Width()) || peek.Height != uint64_t(graphic.Height())) {
        std::fprintf(stderr, "the header peek states %llu x %llu, the load gives %d x %d\n",
                     static_cast<unsigned long long>(peek.Width), static_cast<unsigned long long>(peek.Height),
                     graphic.Width(), graphic.Height());
        std::abort();
    }
}

// Every row of a piece, as 32-bit pixels: what two cuts are compared by.
std::vector<uint32_t> Pixels(const vardolin::TBitmap& piece)
{
    std::vector<uint32_t> pixels;
    if (piece.Width() <= 0 || piece.Height() <= 0 || piece.Empty())
        return pixels;
    pixels.resize(size_t(piece.Width()) * size_t(piece.Height()));
    for (int y = 0; y < piece.Height(); ++y)
        piece.ReadRow(y, 0, piece.Width(), &pixels[size_t(y) * size_t(piece.Width())]);
    return pixels;
}

// The pieces of one load of the input with these options and one cut with these values.
// `checkPeek`: the load and the cut, refused or not, are measured against the header peek's
// estimate (CheckTaken): a JPEG is decoded only as the cut reads it.
std::vector<std::vector<uint32_t>> LoadAndCut(const uint8_t* data, size_t size, const vardolin::TLoadOptions& load,
                                              const vardolin::TSliceParams& params, bool checkPeek = false)
{
    std::vector<std::vector<uint32_t>> pieces;
    TResidentPeak resident;
    const bool measured = checkPeek && resident.Start();
    try {
        vardolin::TPicture picture;
        vardolin::TMemoryStream stream(data, size);
        picture.LoadFromStream(stream, VARDOLIN_FUZZ_EXTENSION, load);
        if (checkPeek)
            CheckPeekedSize(data, size, load, *picture.Graphic());
        vardolin::CutPieces(picture, params, g_options,
                            [&](vardolin::TPieceKind, const vardolin::TBitmap& piece) { pieces.push_back(Pixels(piece)); });
    } catch (const vardolin::Exception&) {
        if (measured)
            CheckTaken(resident.Taken(), data, size, load, params);
        throw;
    }
    if (measured)
        CheckTaken(resident.Taken(), data, size, load, params);
    return pieces;
}

// The command line's load reads only the rows its pieces read: its pieces must be those of the
// whole load, for the defaults and for thin bands with the middle piece. A difference is a finding.
void CompareRowOnlyLoad(const uint8_t* data, size_t size)
{
    vardolin::TSliceParams thin;
    thin.TopSize = 3, thin.BottomSize = 5, thin.LeftSize = 2, thin.RightSize = 7;
    thin.TopLen = 11, thin.BottomLen = 9, thin.LeftLen = 13, thin.RightLen = 4;
    thin.Center = true;
    for (const vardolin::TSliceParams& params : {vardolin::TSliceParams{}, thin}) {
        const vardolin::THeaderPeek peek = Peek(data, size, g_options);
        const vardolin::TLoadOptions rowsOnly = vardolin::CutLoadOptions(g_options, params, peek);
        std::vector<std::vector<uint32_t>> whole;
        bool wholeTaken = true;
        try {
            whole = LoadAndCut(data, size, g_options, params);
        } catch (const vardolin::Exception&) {
            wholeTaken = false;  // the row-only load may refuse it too, or not: it reads less
        }
        // (every input, however the whole load ended: the pixel limit bounds the work of both)
        std::vector<std::vector<uint32_t>> partial;
        std::string refusal;
        try {
            partial = LoadAndCut(data, size, rowsOnly, params, true);
        } catch (const vardolin::Exception& e) {
            refusal = e.what();
        }
        if (!wholeTaken)
            continue;
        if (!refusal.empty()) {
            // what the window loads and cuts, the command line must too
            std::fprintf(stderr, "the row-only load refuses what the whole load takes: %s\n", refusal.c_str());
            std::abort();
        }
        if (partial != whole) {
            std::fprintf(stderr, "the row-only load's pieces differ from the whole load's\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // the pieces stay 32-bit at any display depth, as before
    g_options.Limits.Memory = std::make_shared<vardolin::TPixelAllocator>(kCeiling);
    g_options.Limits.MaxPixels = kMaxPixels;
    if (const char* depth = std::getenv("VARDOLIN_FUZZ_DEPTH"))
        g_options.Display.Depth = std::atoi(depth);
    g_verbose = std::getenv("VARDOLIN_FUZZ_VERBOSE") != nullptr;
    g_fixPngCrcs = std::strcmp(VARDOLIN_FUZZ_EXTENSION, "png") == 0 && !std::getenv("VARDOLIN_FUZZ_KEEP_CRC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> fixed;
    if (g_fixPngCrcs) {
        fixed.assign(data, data + size);
        FixPngCrcs(fixed);
        data = fixed.data();
    }
    try {
        Run(data, size);
    } catch (const vardolin::Exception& e) {
        // a refusal with its message: an outcome, not a finding
        if (g_verbose)
            std::fprintf(stderr, "refused: %s\n", e.what());
    }
    try {
        CompareRowOnlyLoad(data, size);
    } catch (const vardolin::Exception& e) {
        if (g_verbose)
            std::fprintf(stderr, "row-only load refused: %s\n", e.what());
    }
    return 0;
}

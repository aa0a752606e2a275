// One libFuzzer target per reader: the input's bytes are read in memory by the reader of the
// extension, loaded as the window loads a file, turned into the source bitmap, drawn in part and cut with the
// default values. Errors derived from vardolin::Exception are outcomes a file may have; anything
// else that escapes (std::bad_alloc, std::length_error, ...) or any sanitizer report is a finding.
//
// VARDOLIN_FUZZ_EXTENSION (a compile definition) names the format: "bmp", "ico", "wmf", "emf",
// "png", "jpg". The environment variable VARDOLIN_FUZZ_DEPTH sets the display depth (32 unless
// given: 8 and 16 reach the palette and 5-5-5 paths of the conversions).

#include "Bitmap.h"
#include "Cut.h"
#include "Errors.h"
#include "Picture.h"
#include "Stream.h"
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
        vardolin::TBitmap source(vardolin::pf32bit, g_options.MemoryCeiling);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // the pieces stay 32-bit at any display depth, as before
    g_options.MemoryCeiling = kCeiling;
    if (const char* depth = std::getenv("VARDOLIN_FUZZ_DEPTH"))
        g_options.DisplayDepth = std::atoi(depth);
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
    return 0;
}

#pragma once
// PNG files made in code: chunks with correct (or deliberately wrong) CRCs, image data filtered as
// asked (any of the five filters, all five in turn, the smallest sum of absolute differences as
// common encoders choose, or an invalid filter type) and compressed with zlib, Adam7 included, any
// colour type and depth; and large files written row by row.

#include "Bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testkit::png {

// filter values besides 0..4 (and 5 or more, written as that invalid filter type)
constexpr int kFilterCycle = -1;     // the five in turn, row by row
constexpr int kFilterAdaptive = -2;  // the one of the smallest sum of absolute differences

int Channels(int colourType);

// a picture as samples: width * height * channels values, each below 2^depth
struct TSamples {
    uint32_t width = 0, height = 0;
    int colourType = 2, depth = 8;
    std::vector<uint16_t> values;
    int Channels() const { return png::Channels(colourType); }
    uint16_t& At(uint32_t x, uint32_t y, int channel) { return values[(size_t(y) * width + x) * Channels() + channel]; }
};

// random samples (a fixed seed)
TSamples RandomSamples(uint32_t width, int height, int colourType, int depth, uint32_t seed);

Bytes Signature();
Bytes Chunk(const std::string& type, const Bytes& data, bool badCrc = false);
Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0,
           int compression = 0, int filter = 0);
// a tEXt chunk: keyword, a zero byte, text
Bytes TextChunk(const std::string& keyword, const std::string& text);

// One pass of the picture (the whole of it without interlace): its first pixel and steps.
struct TPass {
    uint32_t x0, y0, dx, dy;
    uint32_t Width(uint32_t width) const { return width > x0 ? (width - x0 + dx - 1) / dx : 0; }
    uint32_t Height(uint32_t height) const { return height > y0 ? (height - y0 + dy - 1) / dy : 0; }
};
const std::vector<TPass>& Passes(int interlace);

// Filters rows as they come: each call gives the filter byte and the filtered row. The previous
// row is the one of the same pass; `filter` as above (kFilterCycle counts rows over all passes).
class TRowFilter {
public:
    explicit TRowFilter(int filter) : filter_(filter) {}
    // a new pass of rows of `rowBytes` bytes, `bpp` bytes a pixel (at least 1)
    void StartPass(size_t rowBytes, size_t bpp);
    const Bytes& Next(const uint8_t* raw);

private:
    int filter_;
    int rowCount_ = 0;
    size_t bpp_ = 1;
    Bytes prior_, trial_, best_;
};

// The inflated stream: every row of every pass filtered.
Bytes Filtered(const TSamples& s, int interlace, int filter);
Bytes Compress(const Bytes& raw, int level = 6);
// IDAT chunks of at most `piece` bytes each (one empty chunk for no data)
Bytes IdatChunks(const Bytes& compressed, size_t piece);

struct TEncodeOptions {
    int interlace = 0;
    int filter = kFilterCycle;
    size_t idatPiece = 1 << 16;
    Bytes beforeIdat;  // chunks (PLTE, tRNS, gAMA, ...) between IHDR and IDAT
};
Bytes Encode(const TSamples& s, const TEncodeOptions& options = {});

// A file written row by row, for pictures too large to hold as samples: 8-bit RGB or RGBA. `rows`
// fills row y of the whole picture (width x channels bytes); interlaced, it is asked for a row
// once for every pass that holds it.
struct TFileOptions {
    int colourType = 2;  // 2 RGB, 6 RGBA
    int interlace = 0;
    int filter = kFilterAdaptive;
    int level = 6;
    size_t idatPiece = 1 << 16;
};
using TRowSource = std::function<void(int y, uint8_t* row)>;
void WritePng(const std::string& path, int width, int height, const TRowSource& rows, const TFileOptions& options = {});

// 8-bit RGB, not interlaced, adaptive filters, zlib at `level`, IDAT chunks of 64 KiB
void WritePngRgb(const std::string& path, int width, int height, const std::function<void(int, uint8_t*)>& rows,
                 int level = 6);

// the concatenated data of a PNG file's IDAT chunks (the zlib stream)
Bytes ImageData(const Bytes& png);

}  // namespace testkit::png

#pragma once
// A tiny PNG writer for the tests: chunks with correct (or deliberately wrong) CRCs, image data
// filtered as asked and compressed with zlib, Adam7 included. And a reference reader on libpng,
// which hands over the samples and chunk values that our conversion rules then turn into colours.

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// a picture as samples: width * height * channels values, each below 2^depth
struct TSamples {
    uint32_t width = 0, height = 0;
    int colourType = 2, depth = 8;
    std::vector<uint16_t> values;
    int Channels() const;
    uint16_t& At(uint32_t x, uint32_t y, int channel) { return values[(size_t(y) * width + x) * Channels() + channel]; }
};

// random samples (a fixed seed), or a smooth noisy pattern that compresses like a photograph
TSamples RandomSamples(uint32_t width, int height, int colourType, int depth, uint32_t seed);

Bytes Signature();
Bytes Chunk(const std::string& type, const Bytes& data, bool badCrc = false);
Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0,
           int compression = 0, int filter = 0);
Bytes Be32(uint32_t v);

// The inflated stream: every row of every pass filtered. filter 0..4 for all rows, -1 to cycle
// through the five row by row, 5 or more written as that (invalid) filter type.
Bytes Filtered(const TSamples& s, int interlace, int filter);
Bytes Compress(const Bytes& raw, int level = 6);
// IDAT chunks of at most `piece` bytes each
Bytes IdatChunks(const Bytes& compressed, size_t piece);

struct TEncodeOptions {
    int interlace = 0;
    int filter = -1;
    size_t idatPiece = 1 << 16;
    Bytes beforeIdat;  // chunks (PLTE, tRNS, gAMA, ...) between IHDR and IDAT
};
Bytes Encode(const TSamples& s, const TEncodeOptions& options = {});

// a file in the test's own temporary folder
std::string WriteFile(const std::string& name, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// What libpng reads from a file: samples as bytes (16-bit samples cut to their high byte, packed
// samples one a byte, unscaled), the palette, tRNS and gAMA as libpng keeps them.
struct TLibpngImage {
    uint32_t width = 0, height = 0;
    int colourType = 0, depth = 0, channels = 0;
    std::vector<uint8_t> samples;       // width * height * channels
    std::vector<uint8_t> palette;       // r, g, b
    std::vector<uint8_t> trnsAlpha;     // palette pictures
    bool hasTrns = false;
    uint16_t trnsGrey = 0, trnsRed = 0, trnsGreen = 0, trnsBlue = 0;
    uint32_t gamma = 0;                 // the file's gAMA value, 0 when libpng has none
    std::string error;                  // libpng's message when it refused the file
};
TLibpngImage ReadWithLibpng(const std::string& path);

// Our conversion rules, applied to what libpng read: the source bitmap's bits a pixel and the
// colour of every pixel (0x00RRGGBB), over white.
struct TExpected {
    int bits = 0;
    std::vector<uint32_t> colours;
    bool keyMode = false;
    uint32_t key = 0;
};
TExpected ExpectedBitmap(const TLibpngImage& image);

}  // namespace pngtest

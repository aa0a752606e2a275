#pragma once
// A reference reader on libpng, which hands over the samples and chunk values that our conversion
// rules then turn into colours. The files themselves come from the test kit's encoder (Png.h).

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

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

// Our conversion rules, applied to what libpng read at a display of `displayDepth` bits: the source
// bitmap's bits a pixel and the colour of every pixel (0x00RRGGBB), over white.
struct TExpected {
    int bits = 0;
    std::vector<uint32_t> colours;
    bool keyMode = false;
    uint32_t key = 0;
};
TExpected ExpectedBitmap(const TLibpngImage& image, int displayDepth = 32);

}  // namespace pngtest

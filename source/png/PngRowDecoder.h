#pragma once
// The second half of PNG decoding: the inflated byte stream (a filter byte, then the filtered
// row, for every row of every pass) is unfiltered and stored into the picture's own planes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LoadOptions.h"

namespace vardolin {

// the IHDR fields
struct TPngHeader {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;

    int Channels() const;              // samples a pixel: 1 grey or index, 2 grey+alpha, 3 RGB, 4 RGBA
    int BitsPerPixel() const { return Channels() * bitDepth; }
    int FilterBpp() const { return (BitsPerPixel() + 7) / 8; }  // the filters' "left" distance, >= 1
    bool ValidDepth() const;           // a pair that the PNG standard allows
    uint64_t RowBytes(uint32_t pixels) const { return (uint64_t(pixels) * uint64_t(BitsPerPixel()) + 7) / 8; }
    // bytes of the whole inflated stream: +1 for the filter byte of every row of every pass
    uint64_t FilteredSize() const;
    // true: one byte a pixel (grey level, palette index, or grey of grey+alpha); false: blue,
    // green, red (colour types 2 and 6)
    bool Indexed() const { return colourType == 0 || colourType == 3 || colourType == 4; }
    bool HasAlphaChannel() const { return colourType == 4 || colourType == 6; }
    // bytes a pixel of the samples plane (TPngPlanes::samples): the pixel's bytes as the file
    // holds them at 8 and 16 bits, one byte holding the value at 1, 2 and 4
    int SampleBytes() const { return bitDepth < 8 ? 1 : BitsPerPixel() / 8; }
};

// Where the pixels go: `pixels` holds one byte a pixel (Indexed) or blue, green, red; `alpha` one
// byte a pixel for colour types 4 and 6. Rows are top-down, `stride` bytes apart.
// For colour type 6, `overWhite` (when given) receives the cut's pixels as well: blue, green, red
// blended over white, rows `stride` apart.
struct TPngPlanes {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
    uint8_t* alpha = nullptr;
    size_t alphaStride = 0;
    uint8_t* overWhite = nullptr;
    // the file's own samples, SampleBytes() a pixel, rows `sampleStride` apart (exact crops);
    // given, nothing else is stored
    uint8_t* samples = nullptr;
    size_t sampleStride = 0;
};

// One pass of Adam7 (or the whole picture): its first pixel and its steps, in pixels.
struct TPngPass {
    uint32_t x0, y0, dx, dy, width, height;
};
std::vector<TPngPass> PngPasses(const TPngHeader& header);  // only the passes that hold pixels

class TPngRowDecoder {
public:
    // `colourGamma`: 256 entries for the red, green and blue samples of colour types 2 and 6, or
    // nullptr for the identity
    // `needed`: the picture rows to store (every row is unfiltered all the same)
    TPngRowDecoder(const TPngHeader& header, const TPngPlanes& planes, const uint8_t* colourGamma,
                   TRowSet needed = {});

    // the next bytes of the inflated stream; bytes after the last row are ignored.
    // EPNGUnknownFilter for a filter type above 4.
    void Consume(const uint8_t* data, size_t count);
    bool Complete() const { return pass_ >= passes_.size(); }

private:
    void Row(const uint8_t* filtered);  // unfilters one row (after its filter byte) and stores it
    // two whole rows of one pass, both Paeth, at once where the kernel takes them; false: none done
    bool PaethPair(const uint8_t* filtered);
    void Finished(const uint8_t* row);  // stores a row just unfiltered and moves on to the next
    void Store(const uint8_t* row, const TPngPass& pass, uint32_t y);
    void StoreSamples(const uint8_t* row, const TPngPass& pass, uint32_t y);

    TPngHeader header_;
    TPngPlanes planes_;
    const uint8_t* gamma_;
    TRowSet needed_;
    int bpp_;
    std::vector<TPngPass> passes_;
    size_t pass_ = 0;
    uint32_t row_ = 0;
    size_t rowBytes_ = 0;
    // the unfiltered rows: bpp_ zero bytes lead each, so the "left" of the first pixel reads 0
    std::vector<uint8_t> prior_, current_, next_;  // next_: the second row of a Paeth pair
    std::vector<uint8_t> staging_;  // a row that arrives in pieces, filter byte first
    size_t staged_ = 0;
};

}  // namespace vardolin

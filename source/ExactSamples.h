#pragma once
// A picture's own samples, in the terms of a PNG file: what the command line's PNG pieces (exact
// crops) hold. The picture is loaded with TLoadOptions::ExactSamples.
//   PNG   its colour type and bit depth (16 bits stay 16, grey stays grey, a palette stays a
//         palette), its PLTE and tRNS, its samples unchanged (no gamma table, no blend), and its
//         gAMA, cHRM, sRGB and iCCP chunks
//   JPEG  libjpeg's decode without a quantizer: 8-bit grey for a grey file, 8-bit RGB for any
//         other (CMYK and YCCK converted to RGB)
//   BMP   8-bit grey where the colour table is the 256 greys in order; 8-bit RGBA where the
//         header gives an alpha mask (16 and 32 bits); 8-bit RGB of each pixel's colour otherwise
//   icons and metafiles are refused as a cut refuses them

#include "Bitmap.h"
#include "Picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vardolin {

class TPNGObject;

// an ancillary chunk copied into every piece as it came
struct TSampleChunk {
    std::string type;
    std::vector<uint8_t> data;
};

struct TSampleFormat {
    uint8_t colourType = 2;  // the PNG's: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    uint8_t bitDepth = 8;    // 1, 2, 4, 8 or 16
    std::vector<uint8_t> palette;  // PLTE's data (colour type 3)
    bool hasTransparency = false;  // a tRNS chunk, whose data follows
    std::vector<uint8_t> transparency;
    std::vector<TSampleChunk> colourChunks;  // gAMA, cHRM, sRGB, iCCP in the file's order

    int Channels() const;
    // bytes a pixel of a row of samples: one a sample holding its value at 1 to 8 bits, two
    // (big-endian, as in the file) at 16
    int PixelBytes() const { return Channels() * (bitDepth == 16 ? 2 : 1); }
};

class TExactSamples {
public:
    // raises as making a cut's source bitmap raises ("Cannot assign a TIcon to a TBitmap" ...),
    // and EInvalidOperation for a PNG that was not loaded with ExactSamples; the picture must
    // outlive this
    explicit TExactSamples(const TPicture& picture);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const TSampleFormat& Format() const { return format_; }
    // n pixels of row y from x0, all inside the picture, Format().PixelBytes() each; safe to call
    // from several threads at once
    void ReadRow(int y, int x0, int n, uint8_t* out) const;
    // The pixel that a piece holds where its rectangle lies outside the picture: transparent where
    // the format can say so (alpha 0, the tRNS key, a palette entry of alpha 0), else white (for
    // a palette without a transparent entry, the entry nearest to white).
    const std::vector<uint8_t>& OutsidePixel() const { return outside_; }

private:
    void MakeOutsidePixel();

    const TPNGObject* png_ = nullptr;
    TBitmap bitmap_;  // every other graphic: its cut's source bitmap
    bool greyBitmap_ = false;
    int width_ = 0, height_ = 0;
    TSampleFormat format_;
    std::vector<uint8_t> outside_;
};

}  // namespace vardolin

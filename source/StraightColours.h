#pragma once
// A picture's own colours and alpha, not blended over white: what pieces that keep transparency
// (the command line's PNG pieces) are made of. A PNG graphic is read as it stands, with the colours
// its reader decoded (16-bit samples as their high bytes, gamma applied where the reader applies
// it); any other graphic through its source bitmap as a cut makes it (a BMP's own pixels, a JPEG's
// decode, shared), opaque.

#include "Bitmap.h"
#include "LoadOptions.h"
#include "Picture.h"

#include <cstdint>

namespace vardolin {

class TPNGObject;

class TStraightColours {
public:
    // raises as making a cut's source bitmap raises ("Cannot assign a TIcon to a TBitmap" ...);
    // the picture must outlive this
    TStraightColours(const TPicture& picture, const TLoadOptions& options);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // the picture has transparency (an alpha channel, a palette's tRNS or a key colour)
    bool HasAlpha() const { return hasAlpha_; }
    // n pixels of row y from x0, all inside the picture: red, green, blue, alpha (255 where the
    // picture has no transparency)
    void ReadRow(int y, int x0, int n, uint8_t* rgba) const;

private:
    const TPNGObject* png_ = nullptr;
    TBitmap bitmap_;  // every other graphic
    int width_ = 0, height_ = 0;
    bool hasAlpha_ = false;
};

}  // namespace vardolin

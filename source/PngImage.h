#pragma once
// TPNGObject: our PNG reader over zlib.

#include "Bitmap.h"
#include "Graphic.h"

#include <string>

namespace vardolin {

class TPNGObject : public TGraphic {
public:
    const char* ClassName() const override { return "TPNGObject"; }
    // reads and checks every chunk and decodes the image data; EPNG... errors
    void LoadFromFile(const std::string& fileName);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // a new drawing at every call, over white
    void AssignTo(TBitmap& dest) const override;
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

private:
    int width_ = 0, height_ = 0;
};

}  // namespace vardolin

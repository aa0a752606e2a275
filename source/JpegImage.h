#pragma once
// TJPEGImage: the file's bytes and header at load, decoded by libjpeg on first use.

#include "Bitmap.h"
#include "Graphic.h"

#include <string>

namespace vardolin {

class TJPEGImage : public TGraphic {
public:
    const char* ClassName() const override { return "TJPEGImage"; }
    // reads the whole file and parses the header; an empty file is a 0 x 0 picture
    void LoadFromFile(const std::string& fileName);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // decodes once, then shares the decoded bitmap
    void AssignTo(TBitmap& dest) const override;
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

private:
    int width_ = 0, height_ = 0;
};

}  // namespace vardolin

#pragma once
// TMetafile: a Windows metafile (.wmf, with or without the placeable header) or an enhanced
// metafile (.emf). Only the header is read: it is checked and gives the size; the records are not
// played, so the picture shows blank. It cannot become a bitmap for a cut.
//
// Size in pixels at 96 dpi: a placeable WMF from its bounding box and units per inch; an EMF from
// its frame (0.01 mm); a WMF without the placeable header from its first SetWindowExt record
// (logical units taken as pixels), else 0 x 0.

#include "Graphic.h"
#include "LoadOptions.h"
#include "system/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardolin {

class TMetafile : public TStreamGraphic {
public:
    const char* ClassName() const override { return "TMetafile"; }
    // the rest of the stream (LoadFromFile reads the file here): "Metafile is not valid" when
    // neither header checks out; a file larger than the options' ceiling is not one we read
    void LoadFromStream(TStream& stream, const TLoadOptions& options = TLoadOptions()) override;
    void LoadFromMemory(const uint8_t* data, size_t size);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool Enhanced() const { return enhanced_; }
    // fills the area with the background
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

private:
    int width_ = 0, height_ = 0;
    bool enhanced_ = false;
};

}  // namespace vardolin

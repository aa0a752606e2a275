#pragma once
// A picture of one format: what a loaded file becomes, what the view draws and the cut reads.

#include <cstddef>
#include <cstdint>

namespace vardolin {

class TBitmap;

class TGraphic {
public:
    virtual ~TGraphic() = default;

    // "TBitmap", "TJPEGImage", "TPNGObject", "TIcon", "TMetafile"
    virtual const char* ClassName() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }

    // Makes `dest` the source bitmap of a cut: a BMP shares its pixels, a JPEG decodes (once) and
    // shares, a PNG draws itself anew. The default refuses: "Cannot assign a %s to a %s".
    virtual void AssignTo(TBitmap& dest) const;

    // Draws the area (x, y, w, h) of the picture, which lies inside it, for the screen: row j of the
    // area goes to dst + j * dstStride bytes as w pixels 0x00RRGGBB (QImage's RGB32). Transparent
    // pixels show `background`. May decode on first use and throw.
    virtual void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
                      uint32_t background) const = 0;

protected:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
};

}  // namespace vardolin

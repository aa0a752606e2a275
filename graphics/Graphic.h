#pragma once
// A picture of one format: what a loaded file becomes, what the view draws and the cut reads.

#include "LoadOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardolin {

class TBitmap;
class TStream;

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
    // the next Draw decodes the whole picture first (a JPEG before its first drawing), which the
    // user waits for
    virtual bool DrawDecodesFirst() const { return false; }
    // Decodes now what that first Draw would, with its error, once (later drawings show what the
    // decoding left); nothing for a graphic that holds its pixels from the load.
    virtual void Decode() const {}
    // What the reader mended in the file and went on from, each a sentence of the reader's own
    // ("Premature end of JPEG file"): a JPEG's libjpeg warnings, once it is decoded. The window
    // shows the picture as it came; the command line tells them.
    virtual std::vector<std::string> Warnings() const { return {}; }
    // the graphic as the bitmap that it is; nullptr for a graphic of any other kind
    virtual const TBitmap* AsBitmap() const { return nullptr; }

protected:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
};

// A rectangle in pixels: its left, top, width and height.
struct TPixelArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const TPixelArea&, const TPixelArea&) = default;
};

// The part of `exposed` (any values: a control's exposed rectangle, anywhere in the 32-bit range)
// that lies on a picture of `width` x `height` pixels standing at (0, 0); a side of 0 or less has
// no pixels (an empty piece may report -2147483648). The sums are 64-bit and the result lies on
// the picture: x + width and y + height never exceed its sides, so a rectangle built of it
// (right = x + width - 1) cannot overflow. An empty part is (0, 0, 0, 0).
TPixelArea PicturePart(const TPixelArea& exposed, int width, int height);

// A graphic that reads itself from a file's bytes: a JPEG, a PNG, an icon, a metafile. (A BMP is
// a TBitmap, which its reader fills from outside.)
class TStreamGraphic : public TGraphic {
public:
    // opens the file ("Cannot open file ..." when it cannot be) and reads it by LoadFromStream
    void LoadFromFile(const std::string& fileName, const TLoadOptions& options = TLoadOptions());
    // from the stream's position on; the class's own errors, and on failure the object unchanged
    virtual void LoadFromStream(TStream& stream, const TLoadOptions& options = TLoadOptions()) = 0;

protected:
    TStreamGraphic() = default;
};

}  // namespace vardolin

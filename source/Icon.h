#pragma once
// TIcon: an icon file (.ico) shown as one of its images; it cannot become a bitmap for a cut.
//
// The file is an ICONDIR (reserved 0, type 1, a count) and its 16-byte entries; each entry's image
// is a bitmap without file header (XOR image, then the AND mask) or a PNG file. The image shown is
// the one Windows takes for a 32 x 32 icon when the file has one (of those, the most bits a pixel),
// else the first. Drawing puts the XOR image through its mask over the background, or blends it
// by its alpha when a 32-bit image has any.

#include "Bitmap.h"
#include "Graphic.h"
#include "LoadOptions.h"
#include "system/Stream.h"

#include <memory>
#include <string>
#include <vector>

namespace vardolin {

class TPNGObject;

class TIcon : public TStreamGraphic {
public:
    TIcon();
    TIcon(TIcon&&) noexcept;
    TIcon& operator=(TIcon&&) noexcept;
    ~TIcon() override;

    const char* ClassName() const override { return "TIcon"; }
    // the rest of the stream (LoadFromFile reads the file here): "Icon image is not valid" for
    // anything that is not an icon we can show
    void LoadFromStream(TStream& stream, const TLoadOptions& options = TLoadOptions()) override;
    // from the icon file's bytes, as LoadFromStream
    void LoadFromMemory(const uint8_t* data, size_t size, const TLoadOptions& options = TLoadOptions());

    int Width() const override;
    int Height() const override;
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

    // the entry chosen from the directory, counted from 0
    int ImageIndex() const { return index_; }

private:
    // a bitmap entry's XOR image, its alpha and its AND mask, from the entry's `bytes` at `image`
    void ReadBitmapImage(const uint8_t* image, uint64_t bytes, const TLoadOptions& options);

    int index_ = -1;
    TBitmap image_;                    // the XOR image of a bitmap entry, bottom-up
    std::vector<uint8_t> mask_;        // the AND mask's rows as far as the file holds them
    size_t maskStride_ = 0;
    bool alpha_ = false;               // a 32-bit image with alpha: blend, the mask is not used
    std::unique_ptr<TPNGObject> png_;  // a PNG entry
};

}  // namespace vardolin

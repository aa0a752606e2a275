/*
 * Serves a picture's pixels as RGBA rows: the constructor picks the source once, a PNG graphic
 * directly or a bitmap assigned from another graphic, and ReadRow reads from that.
 */
#include "StraightColours.h"

#include "PngImage.h"

#include <vector>

namespace vardolin {

TStraightColours::TStraightColours(const TPicture& picture, const TLoadOptions& options)
    : bitmap_(options.Display.Format(), options.Limits.Memory)
{
    width_ = picture.Width();
    height_ = picture.Height();
    // Borrowed from the picture: replacing its graphic while this object is in use would leave the
    // pointer dangling.
    png_ = dynamic_cast<const TPNGObject*>(picture.Graphic());
    if (png_)
        hasAlpha_ = png_->Transparency() != ptNone;
    else if (const TGraphic* graphic = picture.Graphic())
        graphic->AssignTo(bitmap_);
}

void TStraightColours::ReadRow(int y, int x0, int n, uint8_t* rgba) const
{
    if (png_) {
        png_->StraightRow(y, x0, n, rgba);
        return;
    }
    // One buffer per thread, so that threads reading rows at the same time do not share it.
    thread_local std::vector<uint32_t> colours;
    colours.resize(size_t(n));
    bitmap_.ReadRow(y, x0, n, colours.data());
    for (int i = 0; i < n; ++i, rgba += 4) {
        const uint32_t c = colours[size_t(i)];
        rgba[0] = RedOf(c);
        rgba[1] = GreenOf(c);
        rgba[2] = BlueOf(c);
        rgba[3] = 255;
    }
}

}  // namespace vardolin

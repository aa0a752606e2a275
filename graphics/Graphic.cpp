/*
 * Clips an exposed rectangle to a picture and supplies the base behaviour of graphics: refusing
 * conversion to a bitmap, and loading a file by way of the class's own stream reader.
 */
#include "Graphic.h"

#include "system/Errors.h"
#include "system/FileStream.h"

#include <algorithm>

namespace vardolin {

TPixelArea PicturePart(const TPixelArea& exposed, int width, int height)
{
    const int64_t left = std::max<int64_t>(exposed.x, 0), top = std::max<int64_t>(exposed.y, 0);
    // (-10, 5, 50, 20) on a 30 x 20 picture: right is min(40, 30) = 30, bottom min(25, 20) = 20,
    // which gives (0, 5, 30, 15).
    const int64_t right = std::min<int64_t>(int64_t(exposed.x) + std::max(exposed.width, 0), width);
    const int64_t bottom = std::min<int64_t>(int64_t(exposed.y) + std::max(exposed.height, 0), height);
    if (right <= left || bottom <= top)
        return TPixelArea();
    return {int(left), int(top), int(right - left), int(bottom - top)};
}

void TGraphic::AssignTo(TBitmap&) const
{
    throw EConvertError(Format("Cannot assign a %s to a %s", std::string(ClassName()), std::string("TBitmap")));
}

void TStreamGraphic::LoadFromFile(const std::string& fileName, const TLoadOptions& options)
{
    TFileStream stream(fileName, TFileStream::fmOpenRead);
    LoadFromStream(stream, options);
}

}  // namespace vardolin

#include "JpegImage.h"

#include "Errors.h"

namespace vardolin {

// placeholder until the decoder lands
void TJPEGImage::LoadFromFile(const std::string&) { throw EInvalidGraphic("JPEG is not read yet"); }
void TJPEGImage::AssignTo(TBitmap& dest) const { TGraphic::AssignTo(dest); }
void TJPEGImage::Draw(int, int, int, int, uint32_t*, ptrdiff_t, uint32_t) const {}

}  // namespace vardolin

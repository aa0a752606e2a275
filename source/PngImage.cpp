#include "PngImage.h"

#include "Errors.h"

namespace vardolin {

// placeholder until the decoder lands
void TPNGObject::LoadFromFile(const std::string&) { throw EInvalidGraphic("PNG is not read yet"); }
void TPNGObject::AssignTo(TBitmap& dest) const { TGraphic::AssignTo(dest); }
void TPNGObject::Draw(int, int, int, int, uint32_t*, ptrdiff_t, uint32_t) const {}

}  // namespace vardolin

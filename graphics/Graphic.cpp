#include "Graphic.h"

#include "Errors.h"

namespace vardolin {

void TGraphic::AssignTo(TBitmap&) const
{
    throw EConvertError(Format("Cannot assign a %s to a %s", std::string(ClassName()), std::string("TBitmap")));
}

}  // namespace vardolin

#include "Graphic.h"

#include "system/Errors.h"
#include "system/FileStream.h"

namespace vardolin {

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

#include "Picture.h"

#include "Errors.h"
#include "FileFormats.h"

namespace vardolin {

std::string TPicture::ExtensionOf(const std::string& fileName)
{
    // "/" is the only separator: ":" and "\" are ordinary characters of a Linux file name, so
    // neither ends an extension (a.b\x has the extension "b\x")
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return std::string();
    return fileName.substr(dot + 1);
}

void TPicture::LoadFromFile(const std::string& fileName, const TLoadOptions& options)
{
    const std::string extension = ExtensionOf(fileName);
    const TFileFormatsList::TEntry* entry = TFileFormatsList::Instance().Find(extension);
    if (!entry)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension));
    // the old graphic goes only once the new one has read its file
    std::unique_ptr<TGraphic> graphic = entry->load(fileName, options);
    graphic_ = std::move(graphic);
}

}  // namespace vardolin

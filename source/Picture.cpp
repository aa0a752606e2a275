#include "Picture.h"

#include "FileFormats.h"
#include "PictureFile.h"
#include "system/SystemFiles.h"

#include <memory>

namespace vardolin {

std::string TPicture::ExtensionOf(const std::string& fileName)
{
    // On Linux "/" is the only separator: ":" and "\" are ordinary characters of a file name, so
    // neither ends an extension (a.b\x has the extension "b\x"). On Windows "\", "/" and the
    // drive's ":" do.
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    for (size_t i = dot + 1; i < fileName.size(); ++i) {
#ifdef _WIN32
        if (fileName[i] == ':')
            return std::string();
#endif
        if (IsPathDelimiter(fileName[i]))
            return std::string();
    }
    return fileName.substr(dot + 1);
}

void TPicture::LoadFromFile(const std::string& fileName, const TLoadOptions& options)
{
    TPictureFile file(fileName, options);
    std::unique_ptr<TGraphic> graphic = file.Load(options);
    // the old graphic goes only once the new one has read its file
    graphic_ = std::move(graphic);
}

void TPicture::LoadFromStream(TStream& stream, const std::string& extension, const TLoadOptions& options)
{
    std::unique_ptr<TGraphic> graphic = TPictureFile::EntryFor(extension).load(stream, options);
    graphic_ = std::move(graphic);
}

}  // namespace vardolin

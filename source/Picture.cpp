#include "Picture.h"

#include "Errors.h"
#include "FileFormats.h"
#include "FileStream.h"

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

namespace {

const TFileFormatsList::TEntry& EntryFor(const std::string& extension)
{
    const TFileFormatsList::TEntry* entry = TFileFormatsList::Instance().Find(extension);
    if (!entry)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension));
    return *entry;
}

}  // namespace

void TPicture::LoadFromFile(const std::string& fileName, const TLoadOptions& options)
{
    // an unknown extension is refused before the file is opened
    const TFileFormatsList::TEntry& entry = EntryFor(ExtensionOf(fileName));
    TFileStream stream(fileName, TFileStream::fmOpenRead);
    // the old graphic goes only once the new one has read its file
    std::unique_ptr<TGraphic> graphic = entry.load(stream, options);
    graphic_ = std::move(graphic);
}

void TPicture::LoadFromStream(TStream& stream, const std::string& extension, const TLoadOptions& options)
{
    std::unique_ptr<TGraphic> graphic = EntryFor(extension).load(stream, options);
    graphic_ = std::move(graphic);
}

}  // namespace vardolin

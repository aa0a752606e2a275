#include "Picture.h"

#include "Errors.h"
#include "FileFormats.h"
#include "FileStream.h"
#include "Stream.h"
#include "SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <vector>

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
    std::unique_ptr<TGraphic> graphic;
    if (stream.Seekable()) {
        graphic = entry.load(stream, options);
    } else {
        // A pipe or a device tells no size: it is read to its end, under the ceiling, and the
        // bytes are read as a file holding them would be. An endless one is refused.
        std::vector<uint8_t> bytes;
        constexpr size_t kBlock = size_t(1) << 20;
        for (;;) {
            const size_t before = bytes.size();
            // the capacity stays within the ceiling and a block: no doubling past it
            if (before + kBlock > bytes.capacity())
                bytes.reserve(size_t(std::min<uint64_t>(std::max<uint64_t>(2 * bytes.capacity(), kBlock),
                                                        options.MemoryCeiling + kBlock)));
            bytes.resize(before + kBlock);
            const size_t got = stream.Read(bytes.data() + before, kBlock);
            bytes.resize(before + got);
            if (bytes.size() > options.MemoryCeiling)
                throw EOutOfResources(SysErrorMessage(ENOMEM));
            if (got == 0)
                break;
        }
        TMemoryStream memory(bytes.data(), bytes.size());
        graphic = entry.load(memory, options);
    }
    // the old graphic goes only once the new one has read its file
    graphic_ = std::move(graphic);
}

void TPicture::LoadFromStream(TStream& stream, const std::string& extension, const TLoadOptions& options)
{
    std::unique_ptr<TGraphic> graphic = EntryFor(extension).load(stream, options);
    graphic_ = std::move(graphic);
}

}  // namespace vardolin

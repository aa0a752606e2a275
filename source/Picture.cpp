#include "Picture.h"

#include "system/Errors.h"
#include "FileFormats.h"
#include "system/FileStream.h"
#include "system/Stream.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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

namespace {

// What a pipe or a device brings, read to its end and kept in blocks of 1 MiB: never more than
// `limit` bytes (an endless source is refused with EOutOfResources "Cannot allocate memory"), and
// never a second copy while it is read. Read back as a file of those bytes would be.
class TBlockStream : public TStream {
public:
    TBlockStream(TStream& source, uint64_t limit)
    {
        for (bool more = true; more;) {
            auto block = std::make_unique<uint8_t[]>(kBlock);
            size_t filled = 0;
            while (filled < kBlock) {
                const size_t got = source.Read(block.get() + filled, kBlock - filled);
                if (got == 0) {
                    more = false;
                    break;
                }
                filled += got;
            }
            size_ += filled;
            if (size_ > limit)
                throw EOutOfResources(SysErrorMessage(ENOMEM));
            if (filled)
                blocks_.push_back(std::move(block));
        }
    }

    size_t Read(void* buffer, size_t count) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < count && position_ < size_) {
            const size_t in = size_t(position_ % kBlock);
            const size_t n = size_t(std::min<uint64_t>({count - done, kBlock - in, size_ - position_}));
            std::memcpy(out + done, blocks_[size_t(position_ / kBlock)].get() + in, n);
            done += n;
            position_ += n;
        }
        return done;
    }
    int64_t Size() const override { return int64_t(size_); }
    int64_t Position() const override { return int64_t(position_); }
    void Seek(int64_t position) override { position_ = std::min<uint64_t>(uint64_t(std::max<int64_t>(position, 0)), size_); }

private:
    static constexpr size_t kBlock = size_t(1) << 20;

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    uint64_t size_ = 0, position_ = 0;
};

}  // namespace

void TPicture::LoadFromFile(const std::string& fileName, const TLoadOptions& options)
{
    // an unknown extension is refused before the file is opened
    const TFileFormatsList::TEntry& entry = EntryFor(ExtensionOf(fileName));
    TFileStream stream(fileName,
                       options.WaitForWriter ? TFileStream::fmOpenReadWaiting : TFileStream::fmOpenRead);
    std::unique_ptr<TGraphic> graphic;
    if (stream.Seekable()) {
        graphic = entry.load(stream, options);
    } else {
        // A pipe or a device tells no size: it is read to its end, under the ceiling, and the
        // bytes are read as a file holding them would be. An endless one is refused.
        TBlockStream memory(stream, options.MemoryCeiling);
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

#include "PictureFile.h"

#include "Picture.h"
#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vardolin {

namespace {

// What a pipe or a device brings, read to its end and kept in blocks of 1 MiB: never more than
// `limit` bytes (an endless source is refused with EOutOfResources "Cannot allocate memory"), and
// never a second copy while it is read. Read back as a file of those bytes would be. The first
// block goes to `first` before any more is read, which may refuse the source at once.
class TBlockStream : public TStream {
public:
    template <class TFirst>
    TBlockStream(TStream& source, uint64_t limit, const TFirst& first)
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
            if (blocks_.size() == 1 && size_ == filled)
                first(blocks_[0].get(), filled);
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

const TFileFormatsList::TEntry& TPictureFile::EntryFor(const std::string& extension)
{
    const TFileFormatsList::TEntry* entry = TFileFormatsList::Instance().Find(extension);
    if (!entry)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension));
    return *entry;
}

TPictureFile::TPictureFile(const std::string& fileName, const TLoadOptions& options)
    : entry_(EntryFor(TPicture::ExtensionOf(fileName))),
      file_(fileName, options.Read.WaitForWriter ? TFileStream::fmOpenReadWaiting : TFileStream::fmOpenRead)
{
    // The bytes are read as a file holding them would be. Bytes that cannot start a file of the
    // format are refused with the format's own message as soon as they are there, not after the
    // source has been read whole (/dev/zero named x.png would be read to the ceiling first); so
    // is a header that states more pixels than the load may decode.
    if (!file_.Seekable())
        memory_ = std::make_unique<TBlockStream>(
            file_, options.Limits.Memory->Ceiling(), [this, &options](const uint8_t* bytes, size_t size) {
                TMemoryStream start(bytes, size);
                if (!entry_.MayStartWith(bytes, size)) {
                    // the reader looks at its signature first: its message for these bytes
                    entry_.load(start, options);
                    return;
                }
                THeaderPeek peek;
                try {
                    if (entry_.peek)
                        peek = entry_.peek(start, options);
                } catch (const Exception&) {
                    return;  // the load tells what is wrong
                }
                options.Limits.CheckPixels(peek.Width, peek.Height);
            });
}

TPictureFile::~TPictureFile() = default;

THeaderPeek TPictureFile::PeekHeader(const TLoadOptions& options)
{
    THeaderPeek peek;
    if (entry_.peek) {
        TStream& bytes = Bytes();
        const int64_t start = bytes.Position();
        try {
            peek = entry_.peek(bytes, options);
        } catch (const Exception&) {
            peek = THeaderPeek();  // the load tells what is wrong
        }
        bytes.Seek(start);
    }
    return peek;
}

std::unique_ptr<TGraphic> TPictureFile::Load(const TLoadOptions& options)
{
    return entry_.load(Bytes(), options);
}

}  // namespace vardolin

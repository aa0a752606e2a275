#include "MemoryGate.h"

#include "Errors.h"
#include "FileFormats.h"
#include "FileStream.h"
#include "Picture.h"
#include "SystemFiles.h"

#include <algorithm>

namespace vardolin {

uint64_t TMemoryGate::Reserve(uint64_t bytes)
{
    bytes = std::min(bytes, budget_);
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return reserved_ + bytes <= budget_; });
    reserved_ += bytes;
    return bytes;
}

void TMemoryGate::Release(uint64_t reserved)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reserved_ -= reserved;
    }
    freed_.notify_all();
}

uint64_t TMemoryGate::EstimateBytes(const std::string& fileName)
{
    const TFileFormatsList::TEntry* entry = TFileFormatsList::Instance().Find(TPicture::ExtensionOf(fileName));
    if (!entry || !entry->peek)
        return 0;
    try {
        // the open does not wait for a named pipe's writer; only a regular file has a header worth
        // reading ahead of the load
        TFileStream stream(fileName, TFileStream::fmOpenRead);
        if (SysHandleKind(stream.Handle()) != TPathKind::File)
            return 0;
        // besides what the loaded picture holds, 4 bytes a pixel of the cut's source bitmap
        return entry->peek(stream).Bytes(4);
    } catch (const Exception&) {
        return 0;
    }
}

}  // namespace vardolin

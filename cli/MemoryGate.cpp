#include "MemoryGate.h"

#include "Cut.h"

#include "system/Errors.h"
#include "FileFormats.h"
#include "system/FileStream.h"
#include "system/MemoryCeiling.h"
#include "Picture.h"
#include "system/SystemFiles.h"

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

uint64_t BatchMemoryBudget() { return DefaultMemoryCeiling(); }

THeaderPeek TMemoryGate::PeekFile(const std::string& fileName, const TLoadOptions& options)
{
    THeaderPeek peek;
    const TFileFormatsList::TEntry* entry = TFileFormatsList::Instance().Find(TPicture::ExtensionOf(fileName));
    if (entry && entry->peek) {
        try {
            // only a regular file has a header worth reading ahead of the load; a named pipe is
            // not even opened here, as an open and close would hand its waiting writer a reader
            // that goes away before it writes
            if (SysPathKind(fileName) == TPathKind::File) {
                TFileStream stream(fileName, TFileStream::fmOpenRead);
                if (SysHandleKind(stream.Handle()) == TPathKind::File)
                    peek = entry->peek(stream, options);
            }
        } catch (const Exception&) {
        }
    }
    return peek;
}

uint64_t TMemoryGate::EstimateBytes(const std::string& fileName, const TSliceParams& params, const TLoadOptions& options)
{
    const THeaderPeek peek = PeekFile(fileName, options);
    return SourceMemoryBytes(peek, params, CutLoadOptions(options, params, peek));
}

}  // namespace vardolin

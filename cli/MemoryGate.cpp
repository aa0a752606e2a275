#include "MemoryGate.h"

#include "Cut.h"

#include "system/Errors.h"
#include "FileFormats.h"
#include "system/FileStream.h"
#include "system/MemoryCeiling.h"
#include "Picture.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace vardolin {

TGroupMemory TGroupMemory::OfThisProcess()
{
    TGroupMemory group;
    group.Room = [] { return ControlGroupMemoryRoom(); };
    group.OwnResident = ResidentMemoryBytes;
    return group;
}

TMemoryGate::TMemoryGate(uint64_t budget, TGroupMemory group)
    : budget_(budget), group_(std::move(group)), baseline_(group_.OwnResident ? group_.OwnResident() : 0)
{
}

bool TMemoryGate::GroupHolds(uint64_t bytes) const
{
    if (!group_.Room || bytes == 0)
        return true;
    const uint64_t own = group_.OwnResident ? group_.OwnResident() : 0;
    const uint64_t taken = own > baseline_ ? own - baseline_ : 0;
    const uint64_t pending = reserved_ > taken ? reserved_ - taken : 0;
    const uint64_t room = group_.Room();
    return room >= pending && room - pending >= bytes;
}

uint64_t TMemoryGate::Reserve(uint64_t bytes)
{
    bytes = std::min(bytes, budget_);
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        if (reserved_ + bytes > budget_) {
            freed_.wait(lock);
            continue;
        }
        if (GroupHolds(bytes))
            break;
        // the group's wait starts once the process's own budget has room
        const auto now = std::chrono::steady_clock::now();
        if (!deadline)
            deadline = now + group_.Wait;
        if (now >= *deadline)
            throw EOutOfResources(SysErrorMessage(ENOMEM));
        freed_.wait_for(lock, group_.Poll);
    }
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

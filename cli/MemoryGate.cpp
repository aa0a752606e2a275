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
    group.Rooms = [] { return ControlGroupMemoryRooms(); };
    group.OwnResident = ResidentMemoryBytes;
    // no limit, no record: there is nothing for the processes to share
    if (!ControlGroupMemoryRooms().empty())
        group.Shared = TSharedReservations::OfThisProcess();
    return group;
}

TMemoryGate::TMemoryGate(uint64_t budget, TGroupMemory group)
    : budget_(budget), group_(std::move(group)), baseline_(group_.OwnResident ? group_.OwnResident() : 0)
{
}

namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool SharesLevel(const TReservationEntry& entry, const std::string& folder)
{
    return std::find(entry.groups.begin(), entry.groups.end(), folder) != entry.groups.end();
}

}  // namespace

TMemoryGate::TGroupCheck TMemoryGate::GroupHolds(uint64_t bytes)
{
    TGroupCheck check;
    if (!group_.Rooms || bytes == 0)
        return check;
    const uint64_t own = group_.OwnResident ? group_.OwnResident() : 0;
    const uint64_t taken = own > baseline_ ? own - baseline_ : 0;
    const uint64_t ownPending = reserved_ > taken ? reserved_ - taken : 0;
    auto decide = [&](const std::vector<TSharedReservations::TOther>& others) -> std::optional<TSharedReservations::TOwn> {
        // the rooms after the others' records: memory another takes in between then counts twice
        // (as its use and as its pending), never not at all
        const std::vector<TGroupRoom> rooms = group_.Rooms();
        groups_.clear();
        for (const TGroupRoom& level : rooms)
            groups_.push_back(level.folder);
        check.othersReserved = 0;
        for (const TSharedReservations::TOther& other : others)
            if (std::any_of(groups_.begin(), groups_.end(), [&](const std::string& g) { return SharesLevel(other.entry, g); }))
                check.othersReserved = SaturatingAdd(check.othersReserved, other.entry.reserved);
        for (const TGroupRoom& level : rooms) {
            uint64_t pending = ownPending;
            for (const TSharedReservations::TOther& other : others)
                if (SharesLevel(other.entry, level.folder))
                    pending = SaturatingAdd(pending, other.pending);
            if (level.room < pending || level.room - pending < bytes) {
                check.holds = false;
                return std::nullopt;
            }
        }
        return TSharedReservations::TOwn{baseline_, reserved_ + bytes, groups_};
    };
    // without the record (none could be made, or its lock is held too long) as if alone
    if (!group_.Shared || !group_.Shared->Exchange(decide))
        decide({});
    return check;
}

void TMemoryGate::PublishReserved()
{
    if (!group_.Shared || groups_.empty())
        return;
    group_.Shared->Exchange([&](const std::vector<TSharedReservations::TOther>&) {
        return std::optional<TSharedReservations::TOwn>(TSharedReservations::TOwn{baseline_, reserved_, groups_});
    });
}

uint64_t TMemoryGate::Reserve(uint64_t bytes)
{
    bytes = std::min(bytes, budget_);
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    uint64_t othersBefore = UINT64_MAX;
    for (;;) {
        if (reserved_ + bytes > budget_) {
            freed_.wait(lock);
            continue;
        }
        const TGroupCheck check = GroupHolds(bytes);
        if (check.holds)
            break;
        // the group's wait starts once the process's own budget has room, and again each time
        // another process ends a reservation: a queue that moves is waited for
        const auto now = std::chrono::steady_clock::now();
        if (!deadline || check.othersReserved < othersBefore)
            deadline = now + group_.Wait;
        othersBefore = check.othersReserved;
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
        if (reserved)
            PublishReserved();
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

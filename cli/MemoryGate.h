#pragma once
// Keeps the sources cut at once within one memory budget. The core refuses any single bitmap
// beyond its ceiling, which protects one picture at a time; several threads each holding a picture
// just under it would together exceed the machine's memory. Each source therefore reserves what its
// picture will need, estimated from the file's header, before it is loaded.

#include "HeaderPeek.h"
#include "LoadOptions.h"
#include "SliceParams.h"
#include "system/MemoryCeiling.h"
#include "system/SharedReservations.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vardolin {

// The batch's budget: what all the sources in flight together may hold, in bytes. Half of the
// smallest of the physical memory and the control groups' limits, as for one bitmap
// (DefaultMemoryCeiling): a batch never holds more than one source alone may.
uint64_t BatchMemoryBudget();

// What the other processes of the control group leave: several slicers under one memory limit
// (xargs -P, GNU parallel, a container) each see the whole limit, and together would exceed it.
struct TGroupMemory {
    // the levels of the groups that have a limit, each with the bytes it has free now
    // (ControlGroupMemoryRooms); none: the groups are not asked
    std::function<std::vector<TGroupRoom>()> Rooms;
    // the process's own resident bytes (ResidentMemoryBytes): what of its reservations the
    // group's use already shows
    std::function<uint64_t()> OwnResident;
    // the reservations of the other processes of the same user, shared through a folder: what
    // they have reserved and not yet taken counts against the room of each level they share
    // with this one. None: only this process's own reservations count.
    std::shared_ptr<TSharedReservations> Shared;
    // How long a reservation waits for the group to have room before it is refused, counted
    // afresh whenever another process of the record ends a reservation (the group moves on),
    // and how often it looks again (the group tells no one when memory is freed).
    std::chrono::milliseconds Wait{30000}, Poll{100};

    // the process's own groups, as the system shows them, and the user's shared record where
    // any of them has a limit
    static TGroupMemory OfThisProcess();
};

class TMemoryGate {
public:
    explicit TMemoryGate(uint64_t budget, TGroupMemory group = {});

    // the bytes that all reservations together may hold
    uint64_t Budget() const { return budget_; }

    // Waits until `bytes` fit beside what is reserved; a reservation above the whole budget waits
    // for all others to end and then runs alone. Then, with a group, until each level's room holds
    // them beside what this process and the others of the shared record in that level have
    // reserved and not yet taken (the check and the publication one step under the record's
    // lock); EOutOfResources ("Cannot allocate memory.") when it does not within the group's
    // Wait. Returns what was reserved, for Release.
    uint64_t Reserve(uint64_t bytes);
    void Release(uint64_t reserved);

    // The bytes a source will take at its peak while it is loaded for this cut (LoadForCut under
    // `options`), cut and saved: SourceMemoryBytes of what the header peek of the reader that the
    // extension names tells (nothing of the load where the header says nothing or the file is no
    // regular file). It follows from the values and the header before anything is loaded.
    static uint64_t EstimateBytes(const std::string& fileName, const TSliceParams& params, const TLoadOptions& options);
    // the header peek of a regular file by the reader that its extension names; nothing for any
    // other file (a named pipe is not opened) or where the header tells nothing
    static THeaderPeek PeekFile(const std::string& fileName, const TLoadOptions& options);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    const uint64_t budget_;
    uint64_t reserved_ = 0;
    const TGroupMemory group_;
    // resident bytes when the gate was made: what the process holds beyond its reservations
    const uint64_t baseline_;
    // the levels with a limit that the shared record last heard of from this process
    std::vector<std::string> groups_;

    // What a check of the group found: whether `bytes` fit, and what the other processes that
    // share a level had reserved (a fall tells that the group moves on).
    struct TGroupCheck {
        bool holds = true;
        uint64_t othersReserved = 0;
    };
    // Each level's room holds `bytes` beside this process's reservations not yet resident and
    // those of the shared record's processes in that level; where they fit, this process's
    // record holds them too, published under the record's lock.
    TGroupCheck GroupHolds(uint64_t bytes);
    // this process's reservations, as the record shows them to the others
    void PublishReserved();
};

// Holds one reservation for as long as it lives.
class TMemoryReservation {
public:
    TMemoryReservation(TMemoryGate& gate, uint64_t bytes) : gate_(gate), bytes_(gate.Reserve(bytes)) {}
    ~TMemoryReservation() { gate_.Release(bytes_); }
    TMemoryReservation(const TMemoryReservation&) = delete;
    TMemoryReservation& operator=(const TMemoryReservation&) = delete;

private:
    TMemoryGate& gate_;
    uint64_t bytes_;
};

}  // namespace vardolin

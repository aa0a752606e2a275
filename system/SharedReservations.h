#pragma once
// The memory that the processes of one user have reserved and not yet taken, in a record they
// share: a folder with one small file a process, read and changed only under the folder's lock
// (flock on the folder). A process about to start a job reads, under the lock, what each other
// live process still has pending, checks its groups' room against that, and publishes its own
// reservation before the lock goes, so that processes starting together never all see one room.
//
// Nobody refreshes a record as its memory becomes resident: another process's pending bytes are
// its reserved bytes less what it has taken since it made its record (its resident bytes now,
// /proc/PID/statm, less its resident bytes then, its baseline), never below 0. A record whose
// process has ended, or whose pid now names another process (another start time), is ignored and
// removed.
//
// The folder: $XDG_RUNTIME_DIR/vardolin-memory where that variable names a folder, else
// /tmp/vardolin-memory-UID; made 0700, and used only while it is a folder of the user's own that
// no one else may enter, reached without following a link. Processes of another user in the same
// group do not see these records. Windows has no control groups: no record there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardolin {

// what the system tells of a live process now
struct TProcessNow {
    uint64_t start = 0;     // its start time, in clock ticks after boot; 0: not told
    uint64_t resident = 0;  // its resident bytes
};

// one process's record
struct TReservationEntry {
    long pid = 0;
    uint64_t start = 0;               // as TProcessNow's, when the record was made
    uint64_t baseline = 0;            // its resident bytes before it reserved anything
    uint64_t reserved = 0;            // what its reservations together hold now
    std::vector<std::string> groups;  // the folders of its groups' levels that have a limit
};

// What of `entry` is not resident yet, given what the system tells of its pid now (nothing: no
// such process); nothing when the entry is stale: its process has ended or the pid names another.
// A process whose start the system does not tell counts all it reserved.
std::optional<uint64_t> PendingBytes(const TReservationEntry& entry, const std::optional<TProcessNow>& now);

class TSharedReservations {
public:
    // what the system tells of a pid: nothing where no such process lives (a zombie included)
    using TProbe = std::function<std::optional<TProcessNow>(long pid)>;
    static std::optional<TProcessNow> SystemProbe(long pid);
    // where the records of this user live, as above; empty on Windows
    static std::string DefaultFolder();

    // The record in `folder` for the process `pid`; none where the folder cannot be made or is
    // not safely the user's own, or the process's own start cannot be told.
    static std::unique_ptr<TSharedReservations> Open(const std::string& folder, long pid, TProbe probe);
    // this process's record in DefaultFolder()
    static std::unique_ptr<TSharedReservations> OfThisProcess();
    // this process's record goes with it
    ~TSharedReservations();
    TSharedReservations(const TSharedReservations&) = delete;
    TSharedReservations& operator=(const TSharedReservations&) = delete;

    // another live process's record and its bytes not yet resident
    struct TOther {
        TReservationEntry entry;
        uint64_t pending = 0;
    };
    // this process's record from now on
    struct TOwn {
        uint64_t baseline = 0, reserved = 0;
        std::vector<std::string> groups;
    };
    // Under the lock, for as long as `decide` runs: `decide` is handed the other live processes'
    // records (stale ones are removed first), and what it returns becomes this process's record
    // (nothing: it stays as it was). false, `decide` not run, when the lock is not had within a
    // second (a holder stopped in its moment under it) or the folder is not usable any more.
    bool Exchange(const std::function<std::optional<TOwn>(const std::vector<TOther>&)>& decide);

private:
    TSharedReservations(int folder, long pid, uint64_t start, TProbe probe);
    void Write(const TOwn& own);

    int folder_;  // the folder's descriptor, the lock taken on it
    long pid_;
    uint64_t start_;
    TProbe probe_;
    bool written_ = false;
};

}  // namespace vardolin

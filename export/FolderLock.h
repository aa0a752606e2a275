#pragma once
// One run at a time per output folder. Pieces and the files beside them (slices.json) are
// written as one set while the folder's lock is held, so that runs into the same folder, at the
// same time, leave the whole set of one of them and never a mix.

#include <string>

namespace vardolin {

// Waits until no other holder of the folder's lock remains, then holds it until destroyed, and
// removes from the folder what killed runs left (SweepStaleTemporaries). The lock is advisory:
// only writers that take it wait for each other.
// - Linux and other POSIX systems: flock on the directory itself, released by the system when
//   the process ends however it ends. A folder that cannot be opened or locked (a directory
//   without read permission, a network file system without locks) is written without the lock.
// - Windows: a named mutex of the folder's final path in the session's namespace, given up by
//   the system when the process ends; runs in other sessions (another user logged on at the
//   same time, a service) do not wait for each other.
// Within one process only one thread at a time may hold a folder's lock: a second lock on the
// same folder from the same process waits on POSIX as it would for another process.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& directory);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace vardolin

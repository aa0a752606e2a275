#pragma once
// A file opened for reading (others may read it too) or created for writing (replaced, truncated).
// Paths are byte strings, passed to the system unchanged.

#include "system/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vardolin {

class TFileStream : public TStream {
public:
    // fmCreateNew: created for writing only where no file of that name exists yet (a temporary
    // file's name is never taken from someone else)
    // fmOpenReadWaiting: as fmOpenRead, but a named pipe's open waits until it has a writer
    enum TMode { fmOpenRead, fmCreate, fmCreateNew, fmOpenReadWaiting };

    // fmOpenRead, fmOpenReadWaiting: "Cannot open file "%s". %s"; fmCreate, fmCreateNew: "Cannot
    // create file "%s". %s",
    // with the full path and the system's text
    TFileStream(const std::string& fileName, TMode mode);
    // takes over `fd`, a file already open for reading and writing under `fileName`, which the
    // stream's errors name; it is closed with the stream
    TFileStream(int fd, std::string fileName) : fileName_(std::move(fileName)), fd_(fd) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    // writes all count bytes or fails with "Stream write error" (EWriteError with the system's
    // reason)
    void WriteBuffer(const void* buffer, size_t count);
    // closes the file now: a failure the system reports only at the close (a full disk on some
    // file systems) is a "Stream write error" as a failed write is
    void Close();

    int64_t Size() const override;
    int64_t Position() const override { return position_; }
    // "Stream read error" when the system refuses the position
    void Seek(int64_t position) override;
    // a regular file, which Seek can read again from any position (a pipe cannot)
    bool Seekable() const override;
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
    int64_t position_ = 0;
};

}  // namespace vardolin

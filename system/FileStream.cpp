#include "system/FileStream.h"

#include "system/Errors.h"

#include <algorithm>
#include <cerrno>
#include "system/SystemFiles.h"

#include <unistd.h>
#include <utility>

namespace vardolin {

namespace {
constexpr size_t kMaxTransfer = size_t(1) << 30;
}

TFileStream::TFileStream(const std::string& fileName, TMode mode) : fileName_(fileName)
{
    if (mode == fmOpenRead || mode == fmOpenReadWaiting) {
        // fmOpenRead is non-blocking only while it opens: a named pipe without a writer would
        // otherwise hold the open (and the window) until some other program opened it for
        // writing; it then reads as an empty file
        fd_ = SysOpen(fileName, O_RDONLY | (mode == fmOpenRead ? O_NONBLOCK : 0) | O_CLOEXEC);
        // a directory opens on Linux, but it is not a file that can be read
        if (fd_ >= 0) {
            if (SysHandleKind(fd_) == TPathKind::Directory) {
                ::close(fd_);
                fd_ = -1;
                errno = EISDIR;
            } else {
                SysSetBlocking(fd_, true);
            }
        }
        if (fd_ < 0) {
            const int error = errno;
            throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(fileName),
                                     SysErrorMessage(error)),
                              error, fileName);
        }
    } else {
        const int how = mode == fmCreateNew ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
        fd_ = SysOpen(fileName, O_RDWR | how | O_NONBLOCK | O_CLOEXEC, 0666);
        // a named pipe that nobody reads would hold a write larger than its buffer for ever:
        // writes to one stay non-blocking and fail with "Stream write error" when it is full
        if (fd_ >= 0 && SysHandleKind(fd_) != TPathKind::Pipe)
            SysSetBlocking(fd_, true);
        if (fd_ < 0) {
            const int error = errno;
            throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(fileName),
                                       SysErrorMessage(error)),
                                error, fileName);
        }
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t TFileStream::Read(void* buffer, size_t count)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // at most 1 GiB a call: Windows counts in 32 bits
        auto n = ::read(fd_, p + done, std::min(count - done, kMaxTransfer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Stream read error", errno, fileName_);
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    position_ += int64_t(done);
    return done;
}

void TFileStream::WriteBuffer(const void* buffer, size_t count)
{
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        auto n = ::write(fd_, p + done, std::min(count - done, kMaxTransfer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EWriteError("Stream write error", n < 0 ? errno : ENOSPC, fileName_);
        done += size_t(n);
        position_ += n;
    }
}

void TFileStream::Close()
{
    if (fd_ < 0)
        return;
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close fails: it is never retried
    if (::close(fd) != 0 && errno != EINTR)
        throw EWriteError("Stream write error", errno, fileName_);
}

int64_t TFileStream::Size() const
{
    return SysHandleSize(fd_);
}

bool TFileStream::Seekable() const
{
    return SysHandleKind(fd_) == TPathKind::File;
}

void TFileStream::Seek(int64_t position)
{
    if (SysSeek(fd_, position) < 0)
        throw EReadError("Stream read error");
    position_ = position;
}

}  // namespace vardolin

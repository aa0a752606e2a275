#pragma once
// The bytes a reader reads: a file (TFileStream) or a block of memory (TMemoryStream), read from
// the current position on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardolin {

class TStream {
public:
    virtual ~TStream() = default;

    // reads up to count bytes; returns how many were read (fewer only at the end, 0 there);
    // "Stream read error" on a failing read
    virtual size_t Read(void* buffer, size_t count) = 0;
    // all the bytes there are (0 for a file that is no regular file), and the current position
    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
    // Seek can go back to any earlier position (a pipe cannot)
    virtual bool Seekable() const { return true; }

    // reads exactly count bytes or fails with "Stream read error"
    void ReadBuffer(void* buffer, size_t count);
    // The rest of the bytes, read whole into `bytes`; false, reading nothing, when there are more
    // than `limit` of them. "Stream read error" when they end early.
    bool ReadAll(std::vector<uint8_t>& bytes, uint64_t limit);
    // bytes from the position to the end
    uint64_t Left() const;

protected:
    TStream() = default;
    TStream(const TStream&) = default;
    TStream& operator=(const TStream&) = default;
};

// Reads `size` bytes at `data`, which the caller keeps alive and unchanged while it is read.
class TMemoryStream : public TStream {
public:
    TMemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Read(void* buffer, size_t count) override;
    int64_t Size() const override { return int64_t(size_); }
    int64_t Position() const override { return int64_t(position_); }
    // beyond the end: the position is the end
    void Seek(int64_t position) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace vardolin

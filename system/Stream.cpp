/*
 * Builds the exact and whole reads of TStream on the virtual Read, Size and Position, and gives
 * the in-memory stream its bounded copy and seek.
 */
#include "system/Stream.h"

#include "system/Errors.h"

#include <algorithm>
#include <cstring>

namespace vardolin {

void TStream::ReadBuffer(void* buffer, size_t count)
{
    if (Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

uint64_t TStream::Left() const
{
    const int64_t size = Size(), position = Position();
    return position < size ? uint64_t(size - position) : 0;
}

bool TStream::ReadAll(std::vector<uint8_t>& bytes, uint64_t limit)
{
    const uint64_t size = Left();
    // Checked before the resize, so a refused input allocates nothing.
    if (size > limit)
        return false;
    bytes.resize(static_cast<size_t>(size));
    ReadBuffer(bytes.data(), bytes.size());
    return true;
}

size_t TMemoryStream::Read(void* buffer, size_t count)
{
    const size_t n = std::min(count, size_ - position_);
    if (n)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::Seek(int64_t position)
{
    // Clamping keeps position_ at most size_, so Read's subtraction cannot wrap.
    position_ = size_t(std::clamp<int64_t>(position, 0, int64_t(size_)));
}

}  // namespace vardolin

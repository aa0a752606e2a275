/*
 * Reads PNG chunks from a stream through one buffer and keeps a running CRC of each. NextChunk
 * takes the length and type, NextData hands out the data piece by piece, and FinishChunk reads
 * what is left and compares the stored CRC. A chunk must be finished or skipped before the next
 * NextChunk, which takes its header from wherever reading stands.
 */
#include "PngChunkReader.h"

#include "ByteOrder.h"
#include "PngErrors.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>
#ifdef VARDOLIN_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace vardolin {

uint32_t PngCrc(uint32_t crc, const uint8_t* p, size_t n)
{
#ifdef VARDOLIN_HAVE_ISAL
    // the same reflected CRC-32 as zlib's, pre- and post-inverted alike, so the two chain freely;
    // isa-l's folds with PCLMULQDQ where the machine has it, several times zlib's speed
    return crc32_gzip_refl(crc, p, n);
#else
    // zlib's crc32 takes at most 4 GiB - 1 at once
    while (n > 0) {
        // Pieces of 1 GiB fit zlib's length type: 2.5 GiB takes three calls, each continuing the
        // CRC of the last.
        const size_t piece = std::min<size_t>(n, size_t(1) << 30);
        crc = uint32_t(crc32(crc, p, uInt(piece)));
        p += piece;
        n -= piece;
    }
    return crc;
#endif
}

namespace {

// a small picture in memory (an icon's) needs no buffer of a megabyte; a stream that does not
// know its size (a pipe) gets the whole buffer
size_t BufferSizeFor(const TStream& stream, size_t bufferSize)
{
    const uint64_t left = stream.Left();
    // With 10 bytes left the buffer gets 64, with 5000 it gets 5000, and never more than
    // bufferSize, which must be at least 64 for the clamp to be valid.
    return left == 0 ? bufferSize : size_t(std::clamp<uint64_t>(left, 64, bufferSize));
}

}  // namespace

TPngChunkReader::TPngChunkReader(TStream& stream, size_t bufferSize)
    : stream_(stream), buffer_(BufferSizeFor(stream, bufferSize))
{
}

bool TPngChunkReader::Fill()
{
    // Refills only once the buffer is used up, as a refill overwrites the bytes that NextData has
    // pointed its caller to.
    if (pos_ < end_)
        return true;
    if (eof_)
        return false;
    pos_ = 0;
    end_ = stream_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0)
        eof_ = true;
    return end_ > 0;
}

size_t TPngChunkReader::Read(void* out, size_t count)
{
    auto* o = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count && Fill()) {
        size_t n = std::min(count - done, end_ - pos_);
        std::memcpy(o + done, buffer_.data() + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

void TPngChunkReader::Restart(int64_t offset)
{
    stream_.Seek(offset);
    // The buffered bytes belong to the old position and are dropped.
    pos_ = end_ = 0;
    eof_ = false;
    left_ = 0;
    truncated_ = false;
}

bool TPngChunkReader::NextChunk()
{
    // The stream is ahead by the unread bytes: at position 4096 with 1000 unread, the chunk starts
    // at 3096.
    chunkOffset_ = stream_.Position() - int64_t(end_ - pos_);
    uint8_t header[8];
    size_t got = Read(header, 8);
    // An end exactly between chunks is a normal end; 1 to 7 bytes are a cut header.
    if (got == 0)
        return false;
    if (got < 8)
        throw EPngInvalidCRC();
    length_ = BigEndian32(header);
    std::memcpy(type_, header + 4, 4);
    left_ = length_;
    truncated_ = false;
    // The CRC covers the type and the data, not the length.
    crc_ = PngCrc(0, header + 4, 4);
    return true;
}

bool TPngChunkReader::TypeIs(const char* fourCC) const { return std::memcmp(type_, fourCC, 4) == 0; }

size_t TPngChunkReader::NextData(const uint8_t*& data, size_t max)
{
    if (left_ == 0 || max == 0)
        return 0;
    if (!Fill()) {
        // Tells the end of the stream from the end of the chunk, since both return 0.
        truncated_ = true;
        return 0;
    }
    size_t n = size_t(std::min<uint64_t>({uint64_t(max), left_, uint64_t(end_ - pos_)}));
    data = buffer_.data() + pos_;
    crc_ = PngCrc(crc_, data, n);
    pos_ += n;
    left_ -= n;
    return n;
}

std::vector<uint8_t> TPngChunkReader::ReadData(size_t keep)
{
    std::vector<uint8_t> kept;
    kept.reserve(size_t(std::min<uint64_t>(keep, left_)));
    const uint8_t* p = nullptr;
    while (size_t n = NextData(p, SIZE_MAX)) {
        // Bytes beyond `keep` are still read, because the CRC needs them, but not stored.
        size_t k = std::min(n, keep - kept.size());
        kept.insert(kept.end(), p, p + k);
    }
    FinishChunk();
    return kept;
}

void TPngChunkReader::FinishChunk()
{
    const uint8_t* p = nullptr;
    while (NextData(p, SIZE_MAX) != 0) {
    }
    uint8_t stored[4];
    if (truncated_ || left_ != 0 || Read(stored, 4) < 4)
        throw EPngInvalidCRC();
    if (BigEndian32(stored) != crc_)
        throw EPngInvalidCRC();
}

void TPngChunkReader::SkipChunk()
{
    // The 4 bytes are the stored CRC, passed over unchecked. If the stream ends here, the next
    // NextChunk returns false.
    uint64_t skip = left_ + 4;
    left_ = 0;
    while (skip > 0 && Fill()) {
        size_t n = size_t(std::min<uint64_t>(skip, end_ - pos_));
        pos_ += n;
        skip -= n;
    }
}

}  // namespace vardolin

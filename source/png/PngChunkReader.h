#pragma once
// Reads a PNG file chunk by chunk through a fixed buffer, so that the file is never held whole
// (the buffer no larger than what the stream holds, when it knows).
// Every byte of a chunk's type and data goes into its CRC; a chunk that the file ends inside
// fails its CRC check like a damaged one.

#include "system/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardolin {

// The CRC-32 of PNG chunks (ISO 3309, as zlib's crc32) of `n` bytes at `p` continued from `crc`
// (0 to begin): isa-l's where the build has it, else zlib's.
uint32_t PngCrc(uint32_t crc, const uint8_t* p, size_t n);

class TPngChunkReader {
public:
    explicit TPngChunkReader(TStream& stream, size_t bufferSize = size_t(1) << 20);

    // up to `count` bytes from the current position; fewer only at the end of the file
    size_t Read(void* out, size_t count);

    // The header of the next chunk. False when the file ends exactly here; EPngInvalidCRC when it
    // ends inside the 8 header bytes.
    bool NextChunk();
    uint32_t Length() const { return length_; }
    const char* Type() const { return type_; }
    bool TypeIs(const char* fourCC) const;
    // where the current chunk's header starts in the stream
    int64_t ChunkOffset() const { return chunkOffset_; }
    // reads on from `offset` of the stream (a chunk's header), as if newly made there
    void Restart(int64_t offset);
    // bytes of the current chunk's data not read yet
    uint64_t DataLeft() const { return left_; }

    // Up to `max` bytes of the current chunk's data, straight from the buffer (valid until the next
    // call), counted into the CRC. 0 when the data is used up or the file ends inside it.
    size_t NextData(const uint8_t*& data, size_t max);
    // the whole data of the current chunk, of which the first `keep` bytes are returned
    std::vector<uint8_t> ReadData(size_t keep);
    // reads the rest of the data and the CRC: EPngInvalidCRC when the file ends first or they differ
    void FinishChunk();
    // passes over the rest of the data and the CRC without checking them (cHRM)
    void SkipChunk();

private:
    bool Fill();  // more bytes into an empty buffer; false at the end of the file

    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;

    int64_t chunkOffset_ = 0;
    uint32_t length_ = 0;
    char type_[5] = {0, 0, 0, 0, 0};
    uint64_t left_ = 0;
    uint32_t crc_ = 0;
    bool truncated_ = false;  // the file ended inside the current chunk
};

}  // namespace vardolin

#pragma once
// Inflates a PNG's compressed image data, never producing more than the picture's exact filtered
// size, into the blocks of a pipe that takes them to the row decoder.

#include "PngBlockPipe.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

namespace vardolin {

class TPngInflater {
public:
    // `total`: the exact size of the inflated stream (TPngHeader::FilteredSize)
    TPngInflater(uint64_t total, TPngBlockPipe& out);
    ~TPngInflater();
    TPngInflater(const TPngInflater&) = delete;
    TPngInflater& operator=(const TPngInflater&) = delete;

    // The next compressed bytes. EPNGZLIBError with zlib's code for invalid data, and with a data
    // error when the data would inflate past `total`; an error of the pipe's consumer is passed on.
    // Bytes after the end of the compressed stream are ignored.
    void Feed(const uint8_t* data, size_t count);
    bool StreamEnded() const { return ended_; }
    bool ImageComplete() const { return produced_ == total_; }
    // compressed bytes taken in so far; after an error, up to where it arose
    uint64_t Consumed() const { return consumed_; }
    // hands over the last block and waits until the pipe's consumer has taken everything
    void Finish();

private:
    z_stream z_{};
    bool ended_ = false;
    uint64_t total_, produced_ = 0, consumed_ = 0;
    TPngBlockPipe& out_;
};

}  // namespace vardolin

#pragma once
// Inflates a PNG's compressed image data, never producing more than the picture's exact filtered
// size, into the blocks of a pipe that takes them to the row decoder.
//
// Two engines: zlib, whose results and error codes are the reader's messages, and isa-l's igzip
// (about twice as fast) where the build has it. isa-l never names an error: whatever it does not
// take as a whole, valid stream ends its run with EInflateRetry, and the reader inflates the same
// data again with zlib, so that every message stays zlib's.

#include "PngBlockPipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <zlib.h>

namespace vardolin {

enum TInflateEngine { ieZlib, ieIsal };

// isa-l's engine where the build has it, zlib otherwise
TInflateEngine FastestInflateEngine();
bool InflateEngineAvailable(TInflateEngine engine);

// isa-l gave up on the data, or the data would end the load with an error: inflate it again with
// zlib for the exact outcome. Deliberately not an EPNGError, so that nothing reports it.
struct EInflateRetry {};

class TPngInflater {
public:
    // `total`: the exact size of the inflated stream (TPngHeader::FilteredSize). An engine that
    // the build lacks is taken as zlib.
    TPngInflater(uint64_t total, TPngBlockPipe& out, TInflateEngine engine = ieZlib);
    ~TPngInflater();
    TPngInflater(const TPngInflater&) = delete;
    TPngInflater& operator=(const TPngInflater&) = delete;

    TInflateEngine Engine() const { return engine_; }

    // The next compressed bytes. zlib: EPNGZLIBError with zlib's code for invalid data, and with
    // a data error when the data would inflate past `total`. isa-l: EInflateRetry for both. An
    // error of the pipe's consumer is passed on. Bytes after the end of the compressed stream are
    // ignored.
    void Feed(const uint8_t* data, size_t count);
    bool StreamEnded() const { return ended_; }
    bool ImageComplete() const { return produced_ == total_; }
    // compressed bytes taken in so far; after an error, up to where it arose
    uint64_t Consumed() const { return consumed_; }
    // hands over the last block and waits until the pipe's consumer has taken everything
    void Finish();

private:
    struct TIsal;
    void FeedZlib(const uint8_t* data, size_t count);
    void FeedIsal(const uint8_t* data, size_t count);
    void RunIsal();

    TInflateEngine engine_;
    z_stream z_{};
    std::unique_ptr<TIsal> isal_;
    bool ended_ = false;
    uint64_t total_, produced_ = 0, consumed_ = 0;
    TPngBlockPipe& out_;
};

}  // namespace vardolin

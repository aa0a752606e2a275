#pragma once
// Inflates a PNG's compressed image data, never producing more than the picture's exact filtered
// size, and hands the output in large blocks to the row decoder: on a second thread for large
// pictures, so that unfiltering runs while the next block is inflated.

#include "PngRowDecoder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

namespace vardolin {

class TPngInflater {
public:
    // `total`: the exact size of the inflated stream (TPngHeader::FilteredSize)
    TPngInflater(uint64_t total, TPngRowDecoder& rows);
    ~TPngInflater();
    TPngInflater(const TPngInflater&) = delete;
    TPngInflater& operator=(const TPngInflater&) = delete;

    // The next compressed bytes. EPNGZLIBError with zlib's code for invalid data, and with a data
    // error when the data would inflate past `total`; an error of the row decoder is passed on.
    // Bytes after the end of the compressed stream are ignored.
    void Feed(const uint8_t* data, size_t count);
    bool StreamEnded() const { return ended_; }
    bool ImageComplete() const { return produced_ == total_; }
    // hands over the last block and waits until every row is stored; passes on a row decoder error
    void Finish();

private:
    struct TBlock {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
    };

    void Post();        // the current block to the rows, and a free one to fill next
    void WorkerLoop();
    void RethrowWorkerError();
    void Stop();

    static constexpr size_t kBlockSize = size_t(1) << 20;
    static constexpr size_t kBlocks = 4;
    static constexpr uint64_t kThreadedFrom = uint64_t(4) << 20;  // smaller pictures stay on one thread

    z_stream z_{};
    bool zInit_ = false;
    bool ended_ = false;
    uint64_t total_, produced_ = 0;
    TPngRowDecoder& rows_;

    std::vector<TBlock> blocks_;
    size_t current_ = 0;  // the block being filled

    bool threaded_ = false;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> filled_, free_;  // filled_ is a queue in order, front first
    bool done_ = false;
    std::exception_ptr workerError_;
};

}  // namespace vardolin

#pragma once
// Blocks of bytes handed in order to a consumer: on its own thread, with a fixed set of buffers
// so that the producer fills the next block while the consumer works on the last, or at once on
// the caller's thread. The PNG reader chains two: compressed data to inflate, inflated rows to
// the unfilter.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vardolin {

class TPngBlockPipe {
public:
    using TConsumer = std::function<void(const uint8_t* data, size_t size)>;

    // `blocks` buffers of `blockSize` bytes; threaded false, or no thread to be had from the
    // system: consumed on Submit, on the caller's thread
    TPngBlockPipe(size_t blockSize, size_t blocks, bool threaded, TConsumer consumer);
    ~TPngBlockPipe();
    TPngBlockPipe(const TPngBlockPipe&) = delete;
    TPngBlockPipe& operator=(const TPngBlockPipe&) = delete;

    // the block being filled: Space() bytes free at End()
    uint8_t* End() { return current_->data.get() + current_->size; }
    size_t Space() const { return blockSize_ - current_->size; }
    void Added(size_t bytes) { current_->size += bytes; }
    size_t Filled() const { return current_->size; }
    // keeps only the first `bytes` of the block being filled
    void DropAfter(size_t bytes) { current_->size = std::min(current_->size, bytes); }

    // Hands the current block over (when it holds anything) and makes a free one current. Passes on
    // the first error of the consumer.
    void Submit();
    // waits until everything handed over is consumed; passes on the first error of the consumer
    void Drain();
    // the consumer's error, after Drain, without passing it on
    std::exception_ptr Error();

private:
    struct TBlock {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
    };
    void Work();
    void Stop();

    size_t blockSize_;
    bool threaded_;
    TConsumer consumer_;
    std::vector<TBlock> blocks_;
    TBlock* current_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TBlock*> filled_;
    std::vector<TBlock*> free_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

}  // namespace vardolin

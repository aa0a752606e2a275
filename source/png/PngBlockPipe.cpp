/*
 * Passes blocks of bytes from a producer to a consumer callback, using a fixed set of buffers that
 * circulate between a free list and a filled queue. Submit queues the current block, Work consumes
 * it outside the lock and gives it back, and Drain waits until nothing is queued or in work. One
 * mutex guards the lists and flags. Without a thread, Submit calls the consumer itself.
 */
#include "PngBlockPipe.h"

#include <algorithm>
#include <system_error>

namespace vardolin {

TPngBlockPipe::TPngBlockPipe(size_t blockSize, size_t blocks, bool threaded, TConsumer consumer)
    : blockSize_(blockSize), threaded_(threaded), consumer_(std::move(consumer))
{
    // A thread needs at least two blocks, one to fill while the other is consumed. The vector is
    // not resized afterwards, so the pointers to its elements stay valid.
    blocks_.resize(threaded_ ? std::max<size_t>(blocks, 2) : 1);
    for (TBlock& b : blocks_) {
        b.data.reset(new uint8_t[blockSize_]);
        free_.push_back(&b);
    }
    current_ = free_.back();
    free_.pop_back();
    if (!threaded_)
        return;
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // no thread to be had (EAGAIN under a process or thread limit): every block is consumed
        // at once on the caller's thread, as when no helper was asked for
        threaded_ = false;
    }
}

TPngBlockPipe::~TPngBlockPipe() { Stop(); }

void TPngBlockPipe::Stop()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void TPngBlockPipe::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !filled_.empty(); });
        // Being stopped is not enough to return: blocks still queued are first taken and given
        // back unconsumed.
        if (filled_.empty())
            return;
        TBlock* block = filled_.front();
        filled_.pop_front();
        // Marks a block that has left filled_ but is still being consumed; without it Drain would
        // return too early.
        busy_ = true;
        bool skip = error_ != nullptr || stop_;  // after an error, or when given up, blocks are only given back
        lock.unlock();
        std::exception_ptr error;
        if (!skip) {
            try {
                consumer_(block->data.get(), block->size);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        if (error)
            error_ = error;
        block->size = 0;
        free_.push_back(block);
        busy_ = false;
        changed_.notify_all();
    }
}

void TPngBlockPipe::Submit()
{
    if (current_->size == 0)
        return;
    if (!threaded_) {
        size_t size = current_->size;
        // Reset before the call, so the block is empty again even if the consumer throws.
        current_->size = 0;
        consumer_(current_->data.get(), size);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.push_back(current_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
    // Checked only after a free block has become current, so current_ is valid when this throws.
    if (error_)
        std::rethrow_exception(error_);
}

void TPngBlockPipe::Drain()
{
    if (threaded_) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return filled_.empty() && !busy_; });
        if (error_)
            std::rethrow_exception(error_);
    }
}

std::exception_ptr TPngBlockPipe::Error()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace vardolin

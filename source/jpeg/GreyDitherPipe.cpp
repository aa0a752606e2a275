/*
 * Queues blocks of up to 16 grey rows and runs each through one dither object, either on a worker
 * thread or directly in the caller. Blocks run first in, first out, because each row takes the
 * errors of the one before. The mutex guards the queue, the free list and the busy and stop flags;
 * the dither object itself has no lock, so the caller reaches it only after Finish has found the
 * worker idle.
 */
#include "GreyDitherPipe.h"

#include <algorithm>
#include <system_error>

namespace vardolin {

namespace {

// blocks for rows not kept while the thread runs: one being filled, one being quantized, one
// waiting between them
constexpr int kScratchBlocks = 3;

}  // namespace

TGreyDitherPipe::TGreyDitherPipe(int width, bool threaded) : dither_(width), width_(dither_.Width())
{
    if (!threaded)
        return;
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // no thread to be had: every block is quantized at once on the caller's thread
    }
}

TGreyDitherPipe::~TGreyDitherPipe()
{
    Finish();
    if (worker_.joinable()) {
        {
            // Set under the mutex, so the worker cannot miss the wake-up between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        handed_.notify_one();
        worker_.join();
    }
}

void TGreyDitherPipe::Run(const TBlock& block)
{
    for (int i = 0; i < block.count; ++i)
        dither_.Row(block.rows[i], block.keep ? block.rows[i] : nullptr);
}

void TGreyDitherPipe::Hand(const TBlock& block)
{
    if (!Threaded()) {
        Run(block);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(block);
    }
    handed_.notify_one();
}

void TGreyDitherPipe::Keep(uint8_t* const* rows, int count)
{
    TBlock block;
    block.count = std::min(count, BlockRows);
    block.keep = true;
    std::copy(rows, rows + block.count, block.rows);
    if (block.count > 0)
        Hand(block);
}

uint8_t* const* TGreyDitherPipe::Scratch()
{
    if (scratch_.empty()) {
        const int blocks = Threaded() ? kScratchBlocks : 1;
        const size_t bytes = size_t(width_) * BlockRows;
        for (int b = 0; b < blocks; ++b) {
            scratch_.emplace_back(new uint8_t[bytes]);
            for (int i = 0; i < BlockRows; ++i)
                scratchRows_.push_back(scratch_.back().get() + size_t(i) * size_t(width_));
            free_.push_back(b);
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !free_.empty(); });
        current_ = free_.back();
        free_.pop_back();
    }
    // Block 2, for instance, has its row pointers at entries 32 to 47.
    return scratchRows_.data() + size_t(current_) * BlockRows;
}

void TGreyDitherPipe::Pass(int count)
{
    if (current_ < 0)
        return;
    TBlock block;
    block.count = std::min(count, BlockRows);
    block.scratch = current_;
    std::copy_n(scratchRows_.data() + size_t(current_) * BlockRows, block.count, block.rows);
    // Cleared before the handover: the block now belongs to the queue, and Finish would otherwise
    // free it a second time.
    current_ = -1;
    if (Threaded()) {
        Hand(block);
        return;
    }
    Run(block);
    free_.push_back(block.scratch);
}

void TGreyDitherPipe::Finish()
{
    if (current_ >= 0) {  // a block taken and never handed over
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(current_);
        current_ = -1;
    }
    if (!Threaded())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough, since the worker takes a block off before running it.
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void TGreyDitherPipe::Forget(int row)
{
    Finish();
    dither_.Forget(row);
}

bool TGreyDitherPipe::Settled()
{
    Finish();
    return dither_.Settled();
}

void TGreyDitherPipe::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // A stop counts only once the queue is empty, so blocks already handed over still run.
        if (queue_.empty())
            return;  // stopped, with nothing left
        const TBlock block = queue_.front();
        queue_.pop_front();
        busy_ = true;
        // Run works without the lock, letting the caller queue or take blocks meanwhile.
        lock.unlock();
        Run(block);
        lock.lock();
        busy_ = false;
        if (block.scratch >= 0)
            free_.push_back(block.scratch);
        done_.notify_all();
    }
}

}  // namespace vardolin

/*
 * Turns compressed PNG data into filtered picture bytes and passes them block by block to the row
 * decoder. Feed inflates into the current block and Post hands it over: consumed on the spot for a
 * small picture, or queued for the worker thread while inflating goes on in a free block. Block
 * indices circulate between filled_ and free_ under mutex_, with changed_ signalling both ways.
 * The caller feeds the data in stream order, then calls Finish, which reports decoder errors still
 * pending.
 */
#include "PngInflater.h"

#include "PngErrors.h"

#include <algorithm>

namespace vardolin {

TPngInflater::TPngInflater(uint64_t total, TPngRowDecoder& rows) : total_(total), rows_(rows)
{
    int rc = inflateInit(&z_);
    if (rc != Z_OK)
        throw EPNGZLIBError(rc);
    zInit_ = true;
    threaded_ = total_ >= kThreadedFrom;
    // For a total of 3 MiB, one 1 MiB block is filled and consumed three times on the caller's
    // thread; for 10 MiB there are four, block 0 being filled first and 1 to 3 free.
    size_t count = threaded_ ? kBlocks : 1;
    size_t size = size_t(std::min<uint64_t>(kBlockSize, std::max<uint64_t>(total_, 1)));
    blocks_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        blocks_[i].data.reset(new uint8_t[size]);
        if (i > 0)
            free_.push_back(i);
    }
    if (threaded_)
        worker_ = std::thread([this] { WorkerLoop(); });
}

TPngInflater::~TPngInflater()
{
    // The worker uses blocks_ and rows_, so it is joined before they can go; blocks still queued
    // are drained first.
    Stop();
    if (zInit_)
        inflateEnd(&z_);
}

void TPngInflater::Stop()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void TPngInflater::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return done_ || !filled_.empty(); });
        if (filled_.empty())
            return;  // done, and every block handed over is stored
        size_t index = filled_.front();
        filled_.erase(filled_.begin());
        // After a failure later blocks are skipped but still returned to free_, or Post could wait
        // for ever.
        bool failed = workerError_ != nullptr;
        lock.unlock();
        if (!failed) {
            try {
                rows_.Consume(blocks_[index].data.get(), blocks_[index].size);
            } catch (...) {
                lock.lock();
                workerError_ = std::current_exception();
                lock.unlock();
            }
        }
        lock.lock();
        free_.push_back(index);
        changed_.notify_all();
    }
}

void TPngInflater::RethrowWorkerError()
{
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error = workerError_;
    }
    if (error)
        std::rethrow_exception(error);
}

void TPngInflater::Post()
{
    TBlock& block = blocks_[current_];
    if (block.size == 0)
        return;
    if (!threaded_) {
        rows_.Consume(block.data.get(), block.size);
        block.size = 0;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.push_back(current_);
    changed_.notify_all();
    // With no block free, this holds inflating back until the worker returns one.
    changed_.wait(lock, [this] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
    blocks_[current_].size = 0;
    if (workerError_)
        std::rethrow_exception(workerError_);
}

void TPngInflater::Feed(const uint8_t* data, size_t count)
{
    if (ended_)
        return;
    z_.next_in = const_cast<Bytef*>(data);
    while (count > 0) {
        // zlib counts in 32 bits
        uInt in = uInt(std::min<size_t>(count, size_t(1) << 30));
        z_.avail_in = in;
        while (z_.avail_in > 0) {
            int rc;
            if (produced_ < total_) {
                TBlock& block = blocks_[current_];
                // Not zero here, as a full block is posted at once. The second bound stops the
                // output at total_: of 1.5 MiB, the second block gets room for 0.5 MiB.
                size_t room = size_t(std::min<uint64_t>(kBlockSize - block.size, total_ - produced_));
                z_.next_out = block.data.get() + block.size;
                z_.avail_out = uInt(room);
                rc = inflate(&z_, Z_NO_FLUSH);
                size_t made = room - z_.avail_out;
                block.size += made;
                produced_ += made;
                if (block.size == kBlockSize || produced_ == total_)
                    Post();
            } else {
                // the picture is whole: what follows may only end the stream, never add bytes
                uint8_t spare[64];
                z_.next_out = spare;
                z_.avail_out = sizeof spare;
                rc = inflate(&z_, Z_NO_FLUSH);
                if (z_.avail_out != sizeof spare)
                    throw EPNGZLIBError(Z_DATA_ERROR);
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                Post();
                return;
            }
            // Z_NEED_DICT is a positive code, not a zlib error, and no dictionary is supplied
            // here, so it is reported as invalid data.
            if (rc != Z_OK)
                throw EPNGZLIBError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
        }
        count -= in;
    }
}

void TPngInflater::Finish()
{
    Post();
    Stop();
    // An error from the last blocks is certain to be recorded only after the join.
    RethrowWorkerError();
}

}  // namespace vardolin

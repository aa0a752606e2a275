#pragma once
// TGreyDitherPipe: decoded grey rows handed in order, in blocks, to a TGreyDither that runs on a
// thread of its own beside the decoding, or at once on the caller's thread when no thread is to
// be had. A kept row is quantized in place; a row that is not kept (the command line decodes the
// rows between its pieces' rows) comes in a block of the pipe's own and only carries its errors
// on.

#include "GreyDither.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vardolin {

class TGreyDitherPipe {
public:
    // the most rows a block hands over
    static constexpr int BlockRows = 16;

    // Rows of `width` samples. threaded: on a thread of its own, if one can be started (the
    // caller has taken it from the thread budget); otherwise, or when it cannot, at once.
    TGreyDitherPipe(int width, bool threaded);
    // finishes every row handed over (as Finish), then ends the thread
    ~TGreyDitherPipe();
    TGreyDitherPipe(const TGreyDitherPipe&) = delete;
    TGreyDitherPipe& operator=(const TGreyDitherPipe&) = delete;

    bool Threaded() const { return worker_.joinable(); }

    // hands over the next `count` rows (at most BlockRows), to be quantized in place; they must
    // not be touched until Finish
    void Keep(uint8_t* const* rows, int count);
    // BlockRows rows of a free block of the pipe's own, for rows that are not kept: waits until
    // the thread has given one back
    uint8_t* const* Scratch();
    // hands over the first `count` rows of the block that Scratch gave last
    void Pass(int count);
    // waits until every row handed over is done
    void Finish();
    // once every row handed over is done: the quantizer goes on at row `row`, the rows above it
    // not given (TGreyDither::Forget); or tells whether its errors have settled
    void Forget(int row);
    bool Settled();

private:
    struct TBlock {
        uint8_t* rows[BlockRows] = {};
        int count = 0;
        bool keep = false;
        int scratch = -1;  // the pipe's own block that it uses, to be given back
    };
    void Run(const TBlock& block);
    void Hand(const TBlock& block);
    void Work();

    TGreyDither dither_;
    int width_;
    // the blocks for rows not kept: BlockRows rows each, made at the first Scratch
    std::vector<std::unique_ptr<uint8_t[]>> scratch_;
    std::vector<uint8_t*> scratchRows_;
    int current_ = -1;  // the block Scratch gave last

    std::mutex mutex_;
    std::condition_variable handed_, done_;
    std::deque<TBlock> queue_;
    std::vector<int> free_;
    bool busy_ = false, stop_ = false;
    std::thread worker_;
};

}  // namespace vardolin

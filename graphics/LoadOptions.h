#pragma once
// What loading, drawing, converting and cutting a picture depend on beyond the file itself: the
// display it is shown on, the memory one bitmap may take, and the threads a load may start. The
// window makes one from its screen, the command line one per run; nothing of it is process-wide.

#include "PixelFormat.h"
#include "system/MemoryCeiling.h"
#include "system/ThreadBudget.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vardolin {

// The rows of a picture that a load writes: every row, or sorted, disjoint runs [first, last) of
// them. Rows outside it are never written nor read: their pixels are undefined.
class TRowSet {
public:
    using TRun = std::pair<int64_t, int64_t>;

    // every row
    TRowSet() = default;
    // the rows of `ranges`, in any order and overlapping, that lie in [0, height)
    TRowSet(const std::vector<TRun>& ranges, int64_t height) : all_(false)
    {
        for (auto [first, last] : ranges) {
            first = std::max<int64_t>(first, 0);
            last = std::min<int64_t>(last, height);
            if (first < last)
                runs_.emplace_back(first, last);
        }
        std::sort(runs_.begin(), runs_.end());
        std::vector<TRun> merged;
        for (const TRun& r : runs_) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        runs_ = std::move(merged);
    }

    bool All() const { return all_; }
    // the runs; none for every row
    const std::vector<TRun>& Runs() const { return runs_; }
    // rows of a picture `height` rows tall
    uint64_t Count(int64_t height) const
    {
        if (all_)
            return uint64_t(std::max<int64_t>(height, 0));
        uint64_t rows = 0;
        for (auto [first, last] : runs_)
            rows += uint64_t(last - first);
        return rows;
    }
    bool Contains(int64_t y) const
    {
        const TRun run = From(y);
        return run.first == y;
    }
    // the part from y on of the first run that ends after y; {INT64_MAX, INT64_MAX} when none does
    TRun From(int64_t y) const
    {
        if (all_)
            return {y, INT64_MAX};
        auto it = std::upper_bound(runs_.begin(), runs_.end(), y, [](int64_t v, const TRun& r) { return v < r.second; });
        if (it == runs_.end())
            return {INT64_MAX, INT64_MAX};
        return {std::max(it->first, y), it->second};
    }

private:
    bool all_ = true;
    std::vector<TRun> runs_;
};

struct TLoadOptions {
    // bits a pixel of the screen: 8 or fewer takes colour JPEGs through the two-pass quantizer,
    // and run-length BMPs are expanded into DisplayFormat()
    int DisplayDepth = 32;
    // the format of a cut's pieces: the display's in the window, the --depth of the command line
    TPixelFormat PieceFormat = pf32bit;
    // no single bitmap, nor a whole file read into memory, takes more bytes than this
    uint64_t MemoryCeiling = DefaultMemoryCeiling();
    // the picture is loaded only to be cut (the command line): a graphic that cannot be cut (an
    // icon) checks its file as it would, but decodes none of its images
    bool ForCut = false;
    // a named pipe's open waits for its writer, as any reader of a pipeline does (the command
    // line); otherwise it does not wait and a pipe without a writer reads as empty (the window,
    // which must never hang on a file)
    bool WaitForWriter = false;
    // PNG: inflate through isa-l where the build has it, else zlib alone; the outcome is the same
    bool FastInflate = true;
    // the helper threads its loads and conversions may start, shared by every copy of the options
    // (none: all the work on the caller's thread); by default one per thread of the machine
    std::shared_ptr<TThreadBudget> Threads = std::make_shared<TThreadBudget>(TThreadBudget::MachineThreads());
    // The command line's cut reads only some rows: given the picture's size, the ranges
    // [first, last) of the rows its pieces touch. A reader may leave every other row unread, its
    // pixels undefined; unset, every row is read (the window shows the whole picture).
    std::function<std::vector<std::pair<int64_t, int64_t>>(int width, int height)> RowsNeeded;

    // the rows of RowsNeeded for a picture of that size; every row when it is unset
    TRowSet NeededRows(int width, int height) const
    {
        if (!RowsNeeded)
            return TRowSet();
        return TRowSet(RowsNeeded(width, height), height);
    }

    // the display's pixel format (PixelFormatForDepth)
    TPixelFormat DisplayFormat() const { return PixelFormatForDepth(DisplayDepth); }

    // the context of a screen of that depth: pieces in the display's format
    static TLoadOptions ForDisplay(int depth)
    {
        TLoadOptions options;
        options.DisplayDepth = depth;
        options.PieceFormat = PixelFormatForDepth(depth);
        return options;
    }
};

}  // namespace vardolin

#pragma once
// What loading, drawing, converting and cutting a picture depend on beyond the file itself, as
// plain data, one part a concern: the display it is shown on, the limits (the memory one bitmap
// may take, the threads a load may start), how the file is read, and what the cut that follows
// needs of the load (its pieces' format, the rows it reads). The window makes one from its
// screen, the command line one per run; nothing of it is process-wide.

#include "PixelFormat.h"
#include "system/MemoryCeiling.h"
#include "system/ThreadBudget.h"

#include <algorithm>
#include <cstdint>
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

// The screen that the picture is shown on.
struct TDisplayOptions {
    // bits a pixel of the screen: 8 or fewer takes colour JPEGs through the two-pass quantizer,
    // and run-length BMPs are expanded into Format()
    int Depth = 32;

    // the display's pixel format (PixelFormatForDepth)
    TPixelFormat Format() const { return PixelFormatForDepth(Depth); }
};

// What a load may take of the machine.
struct TLimitOptions {
    // no single bitmap, nor a whole file read into memory, takes more bytes than this
    uint64_t MemoryCeiling = DefaultMemoryCeiling();
    // the helper threads its loads and conversions may start, shared by every copy of the options
    // (none: all the work on the caller's thread); by default one per thread of the machine
    std::shared_ptr<TThreadBudget> Threads = std::make_shared<TThreadBudget>(TThreadBudget::MachineThreads());
};

// How the file's bytes are read.
struct TReadOptions {
    // a named pipe's open waits for its writer, as any reader of a pipeline does (the command
    // line); otherwise it does not wait and a pipe without a writer reads as empty (the window,
    // which must never hang on a file)
    bool WaitForWriter = false;
    // PNG: inflate through isa-l where the build has it, else zlib alone; the outcome is the same
    bool FastInflate = true;
};

// What the cut that follows the load needs of it.
struct TCutOptions {
    // the format of a cut's pieces: the display's in the window, the --depth of the command line
    TPixelFormat PieceFormat = pf32bit;
    // the picture is loaded only to be cut (the command line): a graphic that cannot be cut (an
    // icon) checks its file as it would, but decodes none of its images
    bool Only = false;
    // The rows that the cut's pieces touch in a picture of PictureWidth x PictureHeight, the size
    // its header states (the command line's cut, CutLoadOptions). A reader may leave every other
    // row unread, its pixels undefined. Every row by default (the window shows the whole picture).
    TRowSet Rows;
    int PictureWidth = 0, PictureHeight = 0;

    // the rows to read of a picture of that size: Rows for the size they were found for, and
    // every row of a picture of any other
    TRowSet RowsFor(int width, int height) const
    {
        return width == PictureWidth && height == PictureHeight ? Rows : TRowSet();
    }
};

// What loading, drawing, converting and cutting a picture depend on beyond the file, one part a
// concern.
struct TLoadOptions {
    TDisplayOptions Display;
    TLimitOptions Limits;
    TReadOptions Read;
    TCutOptions Cut;

    // the context of a screen of that depth: pieces in the display's format
    static TLoadOptions ForDisplay(int depth)
    {
        TLoadOptions options;
        options.Display.Depth = depth;
        options.Cut.PieceFormat = PixelFormatForDepth(depth);
        return options;
    }
};

}  // namespace vardolin

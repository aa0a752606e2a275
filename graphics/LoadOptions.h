#pragma once
// What loading, drawing, converting and cutting a picture depend on beyond the file itself, as
// plain data, one part a concern: the display it is shown on, the limits (the allocator of its
// bitmaps' memory, the threads a load may start), how the file is read, and what the cut that follows
// needs of the load (its pieces' format, the rows it reads). The window makes one from its
// screen, the command line one per run; nothing of it is process-wide.

#include "PixelFormat.h"
#include "PixelMemory.h"
#include "RowSet.h"
#include "system/Errors.h"
#include "system/ThreadBudget.h"

#include <cstdint>
#include <memory>

namespace vardolin {

// The screen that the picture is shown on.
struct TDisplayOptions {
    // bits a pixel of the screen: 8 or fewer takes colour JPEGs through the two-pass quantizer,
    // and run-length BMPs are expanded into Format()
    int Depth = 32;

    // the display's pixel format (PixelFormatForDepth)
    TPixelFormat Format() const { return PixelFormatForDepth(Depth); }

    bool operator==(const TDisplayOptions&) const = default;
};

// What a load may take of the machine.
struct TLimitOptions {
    // the memory of every bitmap that the load and what follows it make, under its ceiling: no
    // single bitmap, nor a whole file read into memory, takes more bytes than that
    std::shared_ptr<const TPixelAllocator> Memory = TPixelAllocator::Default();
    // the helper threads its loads and conversions may start, shared by every copy of the options
    // (none: all the work on the caller's thread); by default one per thread of the machine
    std::shared_ptr<TThreadBudget> Threads = std::make_shared<TThreadBudget>(TThreadBudget::MachineThreads());
    // The most pixels (width x height) of a picture that a load decodes, 0 for no limit: each
    // reader refuses a larger one as soon as its header states the size. A file of a few hundred
    // bytes may claim 65500 x 65500 and keep a decoder busy for a minute inventing it. By default
    // 16384 x 16384 (268 megapixels), the largest texture most graphics cards take, which no real
    // asset reaches.
    uint64_t MaxPixels = DefaultMaxPixels;
    static constexpr uint64_t DefaultMaxPixels = uint64_t(16384) * 16384;

    // a picture of width x height (as a header states them) is within MaxPixels
    bool AllowsPixels(uint64_t width, uint64_t height) const
    {
        return MaxPixels == 0 || width == 0 || height <= MaxPixels / width;
    }
    // EPixelLimit for a picture beyond MaxPixels
    void CheckPixels(uint64_t width, uint64_t height) const
    {
        if (!AllowsPixels(width, height))
            throw EPixelLimit(width, height, MaxPixels);
    }

    // the same allocator and the same budget (not merely equal ones), the same pixel limit
    bool operator==(const TLimitOptions&) const = default;
};

// How the file's bytes are read.
struct TReadOptions {
    // a named pipe's open waits for its writer, as any reader of a pipeline does (the command
    // line); otherwise it does not wait and a pipe without a writer reads as empty (the window,
    // which must never hang on a file)
    bool WaitForWriter = false;
    // PNG: inflate through isa-l where the build has it, else zlib alone; the outcome is the same
    bool FastInflate = true;

    bool operator==(const TReadOptions&) const = default;
};

// What the cut that follows the load needs of it.
struct TCutOptions {
    // the format of a cut's pieces: the display's in the window, the --depth of the command line
    TPixelFormat PieceFormat = pf32bit;
    // the picture is loaded only to be cut (the command line): a graphic that cannot be cut (an
    // icon) checks its file as it would, but decodes none of its images
    bool Only = false;
    // The pieces are exact crops (the command line's PNG pieces): the file's own samples are kept
    // as they are (a PNG's depth, grey, palette and alpha; a JPEG's decode without a quantizer)
    // and nothing made for the cut's bitmaps or the screen; a PNG loaded so draws and cuts as
    // white.
    bool ExactSamples = false;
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

    bool operator==(const TCutOptions&) const = default;
};

// What loading, drawing, converting and cutting a picture depend on beyond the file, one part a
// concern.
struct TLoadOptions {
    TDisplayOptions Display;
    TLimitOptions Limits;
    TReadOptions Read;
    TCutOptions Cut;

    // a load under either gives the same graphic
    bool operator==(const TLoadOptions&) const = default;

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

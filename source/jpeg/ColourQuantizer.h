#pragma once
// The two-pass colour quantizer of an 8-bit display: a colour picture's decoded samples to at most
// a given number of colours, bit for bit the indices and the colour map of libjpeg's two-pass
// quantizer (two_pass_quantize, JDITHER_FS) over the same samples. The method is the Independent
// JPEG Group's (jquant2.c, Thomas G. Lane; the IJG's README asks that its work be credited):
//
// Pass one (TColourHistogram) counts the pixels in cells of 5 bits of red, 6 of green and 5 of
// blue, each count kept to 16 bits (65535 at most). The colour map is cut from that: one box
// holding every cell in use, split again and again until there are enough boxes (by the most
// cells in use while fewer than half the colours are made, by the largest size after), each time
// across the longest side at its middle, sides weighed 2 for red, 3 for green, 1 for blue, ties
// to green, then red; every box shrunk to the cells it holds. Each box's colour is the pixels'
// mean over it, the cells' centres weighed by their counts, rounded.
//
// Pass two (TColourDither) maps each pixel, plus the Floyd-Steinberg error that reaches it, to the
// colour nearest its cell's centre (distances weighed as above; the lowest index among equals),
// rows from the top, even rows left to right and odd rows right to left. The error that reaches a
// pixel, in sixteenths, is rounded down after adding 8 and passed through libjpeg's error limit
// (1:1 up to 16, 1:2 up to 48, 32 beyond), added to the sample and clamped to 0..255; the
// difference from the chosen colour spreads 7/16 ahead, 3/16, 5/16 and 1/16 to the next row.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vardolin {

// a colour of the map, red, green, blue
struct TMapColour {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const TMapColour&, const TMapColour&) = default;
};

// the order of a pixel's three samples
enum class TSampleOrder { Rgb, Bgr };

class TColourHistogram {
public:
    // cells of the red, green and blue axes
    static constexpr int RedCells = 32, GreenCells = 64, BlueCells = 32;
    static constexpr size_t Cells = size_t(RedCells) * GreenCells * BlueCells;
    static constexpr int Cell(int red, int green, int blue) { return ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3); }

    TColourHistogram();
    // counts `pixels` pixels of three samples each
    void Count(const uint8_t* samples, size_t pixels, TSampleOrder order);
    // adds another's counts: the same as counting its pixels here
    void Add(const TColourHistogram& other);
    // the colour map of at most `colours` colours (at least 1), as libjpeg selects it; none when
    // nothing was counted
    std::vector<TMapColour> SelectColours(int colours) const;

private:
    // the true counts: a count kept to 16 bits is the least of its true count and 65535, whatever
    // the order of the increments, so the parts of a picture may be counted apart and added
    std::vector<uint32_t> counts_;
};

// Pass one beside the decoding: the pixels of one buffer, handed over as they are decoded from its
// start, counted on a thread of its own, or at once on the caller's thread when no thread is to be
// had.
class TColourCounter {
public:
    // threaded: on a thread of its own if one can be started (the caller has taken it from the
    // thread budget)
    TColourCounter(const uint8_t* samples, TSampleOrder order, bool threaded);
    // ends the thread (the memory must outlive it)
    ~TColourCounter();
    TColourCounter(const TColourCounter&) = delete;
    TColourCounter& operator=(const TColourCounter&) = delete;

    bool Threaded() const { return worker_.joinable(); }
    // the buffer's first `pixels` pixels are decoded (never fewer than before)
    void Decoded(size_t pixels);
    // waits until every pixel handed over is counted
    const TColourHistogram& Histogram();

private:
    void Work();

    const uint8_t* samples_;
    TSampleOrder order_;
    TColourHistogram histogram_;
    std::mutex mutex_;
    std::condition_variable handed_, done_;
    size_t decoded_ = 0, counted_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

class TColourDither {
public:
    // a map of 1 to 256 colours; rows of `width` pixels (at least 1)
    TColourDither(const std::vector<TMapColour>& map, int width, TSampleOrder order);

    // The next row: `width` pixels at `in` to `width` indices at `out`; with `out` null the row
    // only carries its errors on to the next one.
    void Row(const uint8_t* in, uint8_t* out);

private:
    template <int Dir, int R, int B>
    void DitherRow(const uint8_t* in, uint8_t* out);

    int width_;
    TSampleOrder order_;
    bool oddRow_ = false;
    // each cell's nearest colour, for values before their clamp (-32 to 287 on each axis)
    std::vector<uint8_t> cells_;
    // each colour's red, green and blue seven times over, and once
    std::vector<std::array<int16_t, 4>> seven_, colours_;
    // the errors for the next row, three a column (red, green, blue), with one column beside each
    // end
    std::vector<int32_t> errors_;
    std::vector<uint8_t> scratch_;  // the indices of a row that only carries its errors on
};

}  // namespace vardolin

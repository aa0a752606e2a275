#pragma once
// TGreyDither: a grey picture's samples to indices of the 236 grey levels (255 * j + 117) div 235,
// Floyd-Steinberg dithered row by row from the top. The indices are bit for bit those of
// libjpeg's one-pass quantizer (quantize_colors, 236 colours, JDITHER_FS) over the same samples:
// its colour index table, its serpentine order (even rows left to right, odd rows right to
// left), its 7/3/5/1 sixteenths kept as whole-number sums and rounded by (sum + 8) >> 4, and its
// clamp of the corrected value to 0..255.
//
// The rows above a band may also go undecoded (Forget): the errors they would carry are then
// unknown, and each row narrows them down, as far as its samples settle the error of each pixel
// whatever the error that reached it. Most samples settle it: the errors of the two values a
// pixel can take are mostly equal. Once a whole row's errors are known, those that follow are
// libjpeg's exactly.
//
// What makes it fast: libjpeg's representation error v - level(index(v)) is only ever 0 or 1, so
// a pixel's error depends on the one before it through one of four maps of {0, 1} (keep, flip,
// always 0, always 1). Those maps come from the samples and the row above in 16-pixel vectors;
// one scan over 64-pixel words composes them; the indices and the next row's error sums follow
// in vectors again.

#include <cstdint>
#include <vector>

namespace vardolin {

class TGreyDither {
public:
    // the levels, how many and the grey of each
    static constexpr int Levels = 236;
    static constexpr uint8_t Level(int j) { return uint8_t((255 * j + 117) / 235); }

    enum class TKernel {
        Vector,  // SSE2 where the build has it, else Plain
        Plain,   // libjpeg's loop, pixel by pixel (the reference for Vector)
    };

    // rows of `width` samples (at least 1)
    explicit TGreyDither(int width, TKernel kernel = TKernel::Vector);

    // The next row: `width` samples at `in` to `width` indices at `out`, which may be `in`;
    // with `out` null the row only carries its errors on to the next one.
    void Row(const uint8_t* in, uint8_t* out);

    int Width() const { return width_; }

    // Goes on at row `row` of the picture (its direction that row's), the rows above it not
    // given: every error they carry is unknown until Settled().
    void Forget(int row);
    // every error that the next row takes is known, so its indices and those of every row after
    // it are libjpeg's; until then the indices that Row writes mean nothing
    bool Settled() const { return settled_; }

private:
    void PlainRow(const uint8_t* in, uint8_t* out);
    void VectorRow(const uint8_t* in, uint8_t* out);
    void UnsettledRow(const uint8_t* in, uint8_t* out);

    int width_;
    TKernel kernel_;
    bool oddRow_ = false;  // right to left
    // Plain: libjpeg's error sums for the next row, one a column and one beside each end
    std::vector<int16_t> sums_;
    // Vector: the same sums (0 to 9) a byte a column, zero beyond the last
    std::vector<uint8_t> sumBytes_;
    // Vector: each pixel's error (0 or 1) a byte, after one 0 for the column before the first
    std::vector<uint8_t> errors_;
    // Vector: each pixel's map of the error before it, bit j of word j / 64 for column j: the
    // error after an error of 0 before it (base_) and whether an error of 1 before it flips
    // that (flips_)
    std::vector<uint64_t> base_, flips_;
    // Unsettled: the least and the most that each column's sum for the next row can be, and the
    // least and most error of each pixel of the row, one beside each end
    bool settled_ = true;
    std::vector<uint8_t> sumLeast_, sumMost_, errorLeast_, errorMost_;
};

}  // namespace vardolin

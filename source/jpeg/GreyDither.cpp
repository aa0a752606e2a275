#include "GreyDither.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VARDOLIN_GREY_SSE2 1
#endif

namespace vardolin {

namespace {

constexpr int kMaxLevel = TGreyDither::Levels - 1;

// libjpeg's colour index table for one component of 236 values: sample v goes to the level whose
// interval holds it, the intervals' ends lying halfway between the levels, (2j + 1) * 255 / 470
// rounded up; and each sample's representation error v - level, which is 0 or 1 for every v
struct TTables {
    std::array<uint8_t, 256> index{};
    std::array<uint8_t, 256> error{};
};

constexpr TTables MakeTables()
{
    TTables t;
    const auto largest = [](int j) { return ((2 * j + 1) * 255 + kMaxLevel) / (2 * kMaxLevel); };
    int j = 0;
    for (int v = 0; v < 256; ++v) {
        while (v > largest(j))
            ++j;
        t.index[size_t(v)] = uint8_t(j);
        t.error[size_t(v)] = uint8_t(v - TGreyDither::Level(j));
    }
    return t;
}

constexpr TTables kTables = MakeTables();

constexpr bool ErrorsAreBits()
{
    for (uint8_t e : kTables.error)
        if (e > 1)
            return false;
    return true;
}
static_assert(ErrorsAreBits(), "the vector kernel carries one bit of error from pixel to pixel");

// the closed forms of the vector kernel, index (235 v + 7) div 255 and level j + (20 j + 117) div
// 235, equal the tables
constexpr bool ClosedFormsHold()
{
    for (int v = 0; v < 256; ++v) {
        const int j = (235 * v + 7) / 255;
        if (j != kTables.index[size_t(v)] || v - (j + (20 * j + 117) / 235) != kTables.error[size_t(v)])
            return false;
    }
    return true;
}
static_assert(ClosedFormsHold());

#ifdef VARDOLIN_GREY_SSE2

// 16-bit lanes of samples 0..255: (235 v + 7) div 255, the division as (x * 0x8081) >> 23,
// exact for every x below 65536
inline __m128i Index16(__m128i v)
{
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(235)), _mm_set1_epi16(7));
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// v - level(index(v)); level j = j + (20 j + 117) div 235, the division as (z * 8925) >> 21,
// exact for z up to 20 * 235 + 117
inline __m128i Error16(__m128i v)
{
    const __m128i j = Index16(v);
    const __m128i z = _mm_add_epi16(_mm_mullo_epi16(j, _mm_set1_epi16(20)), _mm_set1_epi16(117));
    const __m128i level = _mm_add_epi16(j, _mm_srli_epi16(_mm_mulhi_epu16(z, _mm_set1_epi16(8925)), 5));
    return _mm_sub_epi16(v, level);
}

inline __m128i Index8(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(Index16(_mm_unpacklo_epi8(v, zero)), Index16(_mm_unpackhi_epi8(v, zero)));
}

inline __m128i Error8(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(Error16(_mm_unpacklo_epi8(v, zero)), Error16(_mm_unpackhi_epi8(v, zero)));
}

// mask ? a : b, bytewise
inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// bytes of 0 or 1 to one bit each
inline uint64_t Bits(__m128i bytes) { return uint64_t(unsigned(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)))); }

// 16 bits to bytes of 0 or 1
inline __m128i Bytes(unsigned bits)
{
    const __m128i spread = _mm_unpacklo_epi64(_mm_set1_epi8(char(bits & 0xFF)), _mm_set1_epi8(char(bits >> 8)));
    const __m128i bit = _mm_set_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit), _mm_set1_epi8(1));
}

#endif

}  // namespace

TGreyDither::TGreyDither(int width, TKernel kernel) : width_(std::max(width, 1)), kernel_(kernel)
{
#ifndef VARDOLIN_GREY_SSE2
    kernel_ = TKernel::Plain;
#endif
    if (kernel_ == TKernel::Plain) {
        sums_.assign(size_t(width_) + 2, 0);
        return;
    }
    const size_t chunks = (size_t(width_) + 15) / 16;
    sumBytes_.assign(chunks * 16, 0);
    errors_.assign(chunks * 16 + 2, 0);
    base_.assign((size_t(width_) + 63) / 64, 0);
    flips_.assign(base_.size(), 0);
}

void TGreyDither::Row(const uint8_t* in, uint8_t* out)
{
    if (!settled_)
        UnsettledRow(in, out);
    else if (kernel_ == TKernel::Plain)
        PlainRow(in, out);
    else
        VectorRow(in, out);
    oddRow_ = !oddRow_;
}

void TGreyDither::Forget(int row)
{
    oddRow_ = row % 2 != 0;
    settled_ = false;
    const size_t width = size_t(width_);
    // the sums of a row above, 1, 5 and 3 times errors of 0 or 1
    sumLeast_.assign(width, 0);
    sumMost_.assign(width, 9);
    errorLeast_.assign(width + 2, 0);
    errorMost_.assign(width + 2, 0);
}

// One row as PlainRow dithers it, for each pixel the least and the most of the sum that reaches it
// and of the error before it: the rounded correction (7 e + sum + 8) >> 4 grows with both, so
// where the two ends give the same correction, the pixel's value and error are known; where they
// do not, its error is known still when both values it can take have the same error.
void TGreyDither::UnsettledRow(const uint8_t* in, uint8_t* out)
{
    const int width = width_;
    const int dir = oddRow_ ? -1 : 1;
    const int first = oddRow_ ? width - 1 : 0;
    // errors are kept one column on: errorLeast_[c + 1] for column c, 0 beside either end
    int beforeLeast = 0, beforeMost = 0;
    bool known = true;
    for (int n = 0, c = first; n < width; ++n, c += dir) {
        const int least = (7 * beforeLeast + sumLeast_[size_t(c)] + 8) >> 4;
        const int most = (7 * beforeMost + sumMost_[size_t(c)] + 8) >> 4;
        const int low = std::min(in[c] + least, 255), high = std::min(in[c] + most, 255);
        const int e0 = kTables.error[size_t(low)], e1 = kTables.error[size_t(high)];
        if (out)
            out[c] = kTables.index[size_t(low)];
        beforeLeast = std::min(e0, e1);
        beforeMost = std::max(e0, e1);
        known = known && beforeLeast == beforeMost;
        errorLeast_[size_t(c) + 1] = uint8_t(beforeLeast);
        errorMost_[size_t(c) + 1] = uint8_t(beforeMost);
    }
    // the sums for the next row: 1, 5 and 3 times the errors before, at and after each column in
    // this row's direction
    for (int c = 0; c < width; ++c) {
        const size_t at = size_t(c) + 1, before = size_t(c + 1 - dir), after = size_t(c + 1 + dir);
        sumLeast_[size_t(c)] = uint8_t(errorLeast_[before] + 5 * errorLeast_[at] + 3 * errorLeast_[after]);
        sumMost_[size_t(c)] = uint8_t(errorMost_[before] + 5 * errorMost_[at] + 3 * errorMost_[after]);
    }
    if (!known)
        return;
    // every error known: the sums are exact, in each kernel's own form
    settled_ = true;
    if (kernel_ == TKernel::Plain)
        for (int c = 0; c < width; ++c)
            sums_[size_t(c) + 1] = int16_t(sumLeast_[size_t(c)]);
    else
        std::copy(sumLeast_.begin(), sumLeast_.end(), sumBytes_.begin());
}

// libjpeg's quantize_fs_dither for one component, its variables kept: `sums` points at the entry
// of the column before the current one, the entry of column c being sums_[c + 1]; the sums are
// sixteenths, the error that reaches a pixel being rounded by (sum + 8) >> 4.
void TGreyDither::PlainRow(const uint8_t* in, uint8_t* out)
{
    const int width = width_;
    const int dir = oddRow_ ? -1 : 1;
    const int first = oddRow_ ? width - 1 : 0;
    int16_t* sums = sums_.data() + (oddRow_ ? width + 1 : 0);
    const uint8_t* sample = in + first;
    // a row that only carries the errors on writes its indices nowhere
    uint8_t discarded = 0;
    uint8_t* index = out ? out + first : &discarded;
    const int step = out ? dir : 0;
    int cur = 0;         // the error from the pixel before, times 7; then this pixel's value
    int below = 0;       // this pixel's error, for the column after it in the next row
    int belowPrev = 0;   // the sum for the column before, still to gain 3 of this pixel's error
    for (int col = 0; col < width; ++col) {
        cur = (cur + sums[dir] + 8) >> 4;
        cur = std::clamp(cur + *sample, 0, 255);
        const uint8_t j = kTables.index[size_t(cur)];
        *index = j;
        cur -= Level(j);
        const int error = cur;
        cur *= 3;
        sums[0] = int16_t(belowPrev + cur);
        cur += 2 * error;  // 5
        belowPrev = below + cur;
        below = error;
        cur += 2 * error;  // 7
        sample += dir;
        index += step;
        sums += dir;
    }
    sums[0] = int16_t(belowPrev);
}

void TGreyDither::VectorRow(const uint8_t* in, uint8_t* out)
{
#ifdef VARDOLIN_GREY_SSE2
    const size_t width = size_t(width_);
    const size_t full = width / 16 * 16;  // columns in whole 16-pixel vectors; the rest through `tail`
    alignas(16) uint8_t tail[16] = {};
    std::memcpy(tail, in + full, width - full);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), seven = _mm_set1_epi8(7);

    // 1. Each pixel's error as a map of the error before it. The correction that reaches it is
    // (7 e + sum + 8) >> 4 for the error e (0 or 1) of the pixel before and the sum (0 to 9) from
    // the row above: 1 when sum >= 8, or when e = 1 and sum >= 1; else 0.
    std::fill(base_.begin(), base_.end(), 0);
    std::fill(flips_.begin(), flips_.end(), 0);
    for (size_t x = 0; x < width; x += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x < full ? in + x : tail));
        const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumBytes_.data() + x));
        const __m128i e0 = Error8(s), e1 = Error8(_mm_adds_epu8(s, one));  // saturating: the clamp at 255
        const __m128i after0 = Select(_mm_cmpgt_epi8(sum, seven), e1, e0);
        const __m128i after1 = Select(_mm_cmpgt_epi8(sum, zero), e1, e0);
        __m128i flips = _mm_xor_si128(after0, after1), base = after0;
        if (x >= full) {  // columns past the end: error 0, whatever came before
            const __m128i lane = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            const __m128i inside = _mm_cmpgt_epi8(_mm_set1_epi8(char(width - full)), lane);
            flips = _mm_and_si128(flips, inside);
            base = _mm_and_si128(base, inside);
        }
        base_[x / 64] |= Bits(base) << (x % 64);
        flips_[x / 64] |= Bits(flips) << (x % 64);
    }

    // 2. The errors, composing the maps in the row's direction: error = base ^ (flips & error
    // before). Within a word by doubling steps (Kogge-Stone): after them bit j holds the error
    // for an error of 0 before the word, and `through` whether the word's first error passes on
    // to it; the error entering the word then finishes it.
    const size_t words = base_.size();
    uint64_t carry = 0;
    for (size_t n = 0; n < words; ++n) {
        const size_t k = oddRow_ ? words - 1 - n : n;
        uint64_t e = base_[k], through = flips_[k];
        for (int shift = 1; shift < 64; shift *= 2) {
            if (!oddRow_) {
                e ^= (e << shift) & through;
                through &= (through << shift) | ((uint64_t(1) << shift) - 1);
            } else {
                e ^= (e >> shift) & through;
                through &= (through >> shift) | ~(~uint64_t(0) >> shift);
            }
        }
        e ^= through & (0 - carry);
        base_[k] = e;
        carry = oddRow_ ? e & 1 : e >> 63;
    }
    for (size_t x = 0; x < width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(errors_.data() + 1 + x),
                         Bytes(unsigned(base_[x / 64] >> (x % 64)) & 0xFFFF));

    // 3. The indices, and the sums for the next row: 1, 5 and 3 sixteenths of the errors of the
    // pixel before this column (in this row's direction), of its own and of the one after.
    const size_t before = oddRow_ ? 2 : 0, after = oddRow_ ? 0 : 2;
    for (size_t x = 0; x < width; x += 16) {
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(errors_.data() + x + before));
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(errors_.data() + x + 1));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(errors_.data() + x + after));
        __m128i* sumAt = reinterpret_cast<__m128i*>(sumBytes_.data() + x);
        if (out) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x < full ? in + x : tail));
            const __m128i sum = _mm_loadu_si128(sumAt);
            const __m128i up = Select(_mm_cmpeq_epi8(prev, one), _mm_cmpgt_epi8(sum, zero), _mm_cmpgt_epi8(sum, seven));
            const __m128i index = Index8(_mm_adds_epu8(s, _mm_and_si128(up, one)));
            if (x < full)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), index);
            else
                _mm_store_si128(reinterpret_cast<__m128i*>(tail), index);
        }
        const __m128i twice = _mm_add_epi8(cur, cur);
        const __m128i sums = _mm_add_epi8(_mm_add_epi8(prev, _mm_add_epi8(_mm_add_epi8(twice, twice), cur)),
                                          _mm_add_epi8(_mm_add_epi8(next, next), next));
        _mm_storeu_si128(sumAt, sums);
    }
    if (out)
        std::memcpy(out + full, tail, width - full);
#else
    PlainRow(in, out);
#endif
}

}  // namespace vardolin

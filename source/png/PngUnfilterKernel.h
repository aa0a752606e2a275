// The vector row filters, written once and compiled for each instruction set: PngUnfilter.cpp
// includes this file inside a namespace of its own (within an unnamed one) for each, with
//   VARDOLIN_UNFILTER_TARGET  the function attribute that allows the set's instructions
//   VARDOLIN_UNFILTER_SSE41   1 where the set has SSE4.1's blends and widening moves, 0 for SSE2
// (no include guard, on purpose).
//
// Paeth: the next pixel depends on the one to its left, so the instructions between one pixel's
// left neighbour a and its own value are the loop's critical path. Everything that only needs the
// row above (b, above, and c, above left) is worked out first, as three thresholds of a:
//   a wins      unless lo < a < hi, lo and hi being b and 3c - 2b in order
//   else b wins when a > h where b >= c, when a <= h where b < c, h being (3c - b - 1) / 2 or
//               (3c - b) / 2 rounded down
//   else c wins
// so that a only meets three compares and two selects (it was a dozen instructions). The samples
// sit in 16-bit lanes (the thresholds run from -510 to 765).

constexpr int MoveBytes(int bpp) { return bpp <= 4 ? 4 : 8; }

// One pixel of kBpp bytes (3, 4, 6 or 8) at a time in the low lanes of a vector. A 3- or 6-byte
// pixel is moved as 4 or 8 bytes wherever the row goes on past them (the extra bytes belong to the
// next pixel: read, and written before that pixel writes its own); the last one exactly.
template <int kBpp>
VARDOLIN_UNFILTER_TARGET inline __m128i LoadPixel(const uint8_t* p, bool last)
{
    if (kBpp == MoveBytes(kBpp) || !last) {
        if constexpr (MoveBytes(kBpp) == 4) {
            int32_t v;
            std::memcpy(&v, p, 4);
            return _mm_cvtsi32_si128(v);
        } else {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        }
    }
    uint64_t v = 0;
    std::memcpy(&v, p, kBpp);
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET inline void StorePixel(uint8_t* p, __m128i x, bool last)
{
    if (kBpp == MoveBytes(kBpp) || !last) {
        if constexpr (MoveBytes(kBpp) == 4) {
            int32_t v = _mm_cvtsi128_si32(x);
            std::memcpy(p, &v, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
        }
        return;
    }
    uint64_t v;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v), x);
    std::memcpy(p, &v, kBpp);
}

VARDOLIN_UNFILTER_TARGET void UpRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
    }
    for (; i < n; ++i)
        out[i] = uint8_t(in[i] + prior[i]);
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET void SubRow(const uint8_t* in, uint8_t* out, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + MoveBytes(kBpp) > n;
        a = _mm_add_epi8(LoadPixel<kBpp>(in + i, last), a);
        StorePixel<kBpp>(out + i, a, last);
    }
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET void AverageRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    // Kept as complements, so that the left pixel meets two instructions: with m the floor of
    // (a + b) / 2, avg(~a, ~b) (rounding up) is 255 - m, and less x it is ~(x + m).
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notA = ones;
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + MoveBytes(kBpp) > n;
        const __m128i notB = _mm_xor_si128(LoadPixel<kBpp>(prior + i, last), ones);
        notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB), LoadPixel<kBpp>(in + i, last));
        StorePixel<kBpp>(out + i, _mm_xor_si128(notA, ones), last);
    }
}

// a pixel's bytes into 16-bit lanes, and back
VARDOLIN_UNFILTER_TARGET inline __m128i Widen(__m128i bytes)
{
#if VARDOLIN_UNFILTER_SSE41
    return _mm_cvtepu8_epi16(bytes);
#else
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
#endif
}

VARDOLIN_UNFILTER_TARGET inline __m128i Narrow(__m128i lanes) { return _mm_packus_epi16(lanes, lanes); }

// mask ? yes : no, the mask's lanes all ones or all zeros
VARDOLIN_UNFILTER_TARGET inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
#if VARDOLIN_UNFILTER_SSE41
    return _mm_blendv_epi8(no, yes, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
#endif
}

// what a Paeth pixel needs of the row above and of its own filtered sample x
struct TAbove {
    __m128i lo, hi, h;  // the thresholds of a
    // x plus the one of b and c that wins where a > h, and x plus the other
    __m128i sumOver, sumUnder;
};

VARDOLIN_UNFILTER_TARGET inline TAbove Above(__m128i x, __m128i b, __m128i c)
{
    const __m128i d = _mm_sub_epi16(b, c);
    const __m128i e = _mm_sub_epi16(c, d);                          // 2c - b
    const __m128i f = _mm_sub_epi16(e, d);                          // 3c - 2b
    const __m128i rising = _mm_cmpgt_epi16(d, _mm_set1_epi16(-1));  // b >= c
    TAbove t;
    t.lo = _mm_min_epi16(b, f);
    t.hi = _mm_max_epi16(b, f);
    t.h = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(e, c), rising), 1);
    // the lanes' high bytes are 0, so byte adds are the sums modulo 256
    const __m128i sumB = _mm_add_epi8(x, b), sumC = _mm_add_epi8(x, c);
    t.sumOver = Select(rising, sumB, sumC);
    t.sumUnder = Select(rising, sumC, sumB);
    return t;
}

VARDOLIN_UNFILTER_TARGET inline __m128i PaethPixel(const TAbove& t, __m128i x, __m128i a)
{
    const __m128i notA = _mm_and_si128(_mm_cmpgt_epi16(a, t.lo), _mm_cmpgt_epi16(t.hi, a));
    const __m128i bOrC = Select(_mm_cmpgt_epi16(a, t.h), t.sumOver, t.sumUnder);
    return Select(notA, bOrC, _mm_add_epi8(x, a));
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET void PaethRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    __m128i a = _mm_setzero_si128(), c = a;
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + MoveBytes(kBpp) > n;
        const __m128i b = Widen(LoadPixel<kBpp>(prior + i, last)), x = Widen(LoadPixel<kBpp>(in + i, last));
        a = PaethPixel(Above(x, b, c), x, a);
        StorePixel<kBpp>(out + i, Narrow(a), last);
        c = b;
    }
}

// Two Paeth rows, the second's row above being the first, side by side in one vector: the first
// row's pixel p in the low half, the second's pixel p - kPairLag in the high half, so that the two
// chains of left neighbours run in the same instructions. The lag keeps the second row's reads of
// the first well behind its writes (a 3-byte pixel's 4-byte store covers a byte of the next).
constexpr size_t kPairLag = 8;

// one pixel of each row into bytes 0.. and 4.. (a 3-byte pixel moved as 4, as LoadPixel does)
template <int kBpp>
VARDOLIN_UNFILTER_TARGET inline __m128i LoadPair(const uint8_t* low, const uint8_t* high)
{
    int32_t u = 0, v = 0;
    std::memcpy(&u, low, kBpp == 3 ? 4 : kBpp);
    std::memcpy(&v, high, kBpp == 3 ? 4 : kBpp);
    return Widen(_mm_unpacklo_epi32(_mm_cvtsi32_si128(u), _mm_cvtsi32_si128(v)));
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET inline void StorePair(uint8_t* low, uint8_t* high, __m128i lanes)
{
    const __m128i bytes = Narrow(lanes);
    const int32_t u = _mm_cvtsi128_si32(bytes), v = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
    std::memcpy(low, &u, kBpp == 3 ? 4 : kBpp);
    std::memcpy(high, &v, kBpp == 3 ? 4 : kBpp);
}

// rows of kBpp (1 to 4) bytes a pixel and at least 2 * kPairLag pixels
template <int kBpp>
VARDOLIN_UNFILTER_TARGET void PaethPairRows(const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1,
                                            const uint8_t* prior, size_t n)
{
    const size_t pixels = n / kBpp;
    // the high halves stay 0 while the first row runs alone: the second row's left and upper
    // left of its first pixel
    __m128i a = _mm_setzero_si128(), c = a;
    size_t p = 0;
    for (; p < kPairLag; ++p) {
        const size_t i = p * kBpp;
        const __m128i b = Widen(LoadPixel<kBpp>(prior + i, false)), x = Widen(LoadPixel<kBpp>(in0 + i, false));
        a = PaethPixel(Above(x, b, c), x, a);
        StorePixel<kBpp>(out0 + i, Narrow(a), false);
        c = b;
    }
    // both, up to the first row's last pixel (moved exactly, below)
    for (; p + 1 < pixels; ++p) {
        const size_t i0 = p * kBpp, i1 = (p - kPairLag) * kBpp;
        const __m128i b = LoadPair<kBpp>(prior + i0, out0 + i1), x = LoadPair<kBpp>(in0 + i0, in1 + i1);
        a = PaethPixel(Above(x, b, c), x, a);
        StorePair<kBpp>(out0 + i0, out1 + i1, a);
        c = b;
    }
    const size_t i = p * kBpp;
    const __m128i b = Widen(LoadPixel<kBpp>(prior + i, true)), x = Widen(LoadPixel<kBpp>(in0 + i, true));
    StorePixel<kBpp>(out0 + i, Narrow(PaethPixel(Above(x, b, c), x, a)), true);
    // the second row alone to its end
    a = _mm_unpackhi_epi64(a, a);
    c = _mm_unpackhi_epi64(c, c);
    for (size_t q = p - kPairLag; q < pixels; ++q) {
        const size_t j = q * kBpp;
        const bool last = j + MoveBytes(kBpp) > n;
        const __m128i above = Widen(LoadPixel<kBpp>(out0 + j, last)), sample = Widen(LoadPixel<kBpp>(in1 + j, last));
        a = PaethPixel(Above(sample, above, c), sample, a);
        StorePixel<kBpp>(out1 + j, Narrow(a), last);
        c = above;
    }
}

VARDOLIN_UNFILTER_TARGET bool PaethPair(const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1,
                                        const uint8_t* prior, size_t n, int bpp)
{
    if (bpp < 1 || bpp > 4 || n < 2 * kPairLag * size_t(bpp))
        return false;
    switch (bpp) {
    case 1: PaethPairRows<1>(in0, in1, out0, out1, prior, n); break;
    case 2: PaethPairRows<2>(in0, in1, out0, out1, prior, n); break;
    case 3: PaethPairRows<3>(in0, in1, out0, out1, prior, n); break;
    default: PaethPairRows<4>(in0, in1, out0, out1, prior, n); break;
    }
    return true;
}

template <int kBpp>
VARDOLIN_UNFILTER_TARGET bool RowOf(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    switch (type) {
    case 1: SubRow<kBpp>(in, out, n); return true;
    case 3: AverageRow<kBpp>(in, out, prior, n); return true;
    case 4: PaethRow<kBpp>(in, out, prior, n); return true;
    default: return false;
    }
}

// the row of any type and pixel size; false where only the plain form has it
VARDOLIN_UNFILTER_TARGET bool Row(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    if (type == 2) {
        UpRow(in, out, prior, n);
        return true;
    }
    switch (bpp) {
    case 3: return RowOf<3>(type, in, out, prior, n);
    case 4: return RowOf<4>(type, in, out, prior, n);
    case 6: return RowOf<6>(type, in, out, prior, n);
    case 8: return RowOf<8>(type, in, out, prior, n);
    default: return false;
    }
}

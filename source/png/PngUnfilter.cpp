#include "PngUnfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vardolin {

namespace {

// the Paeth predictor without branches: a, then b, then c win ties, as the PNG standard orders them
inline uint8_t Paeth(int a, int b, int c)
{
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    int best = pb < pa ? b : a;
    int bestDistance = pb < pa ? pb : pa;
    return uint8_t(pc < bestDistance ? c : best);
}

// Unfilters n bytes from `in` into `out`, `prior` being the unfiltered row above. kBpp > 0 fixes
// the pixel size at compile time, so that the left pixel and the one above it stay in registers.
template <int kBpp>
void Unfilter(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    if (kBpp)
        bpp = kBpp;
    switch (type) {
    case 0: std::memcpy(out, in, n); break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(in[i] + prior[i]);
        break;
    case 1:
        if constexpr (kBpp > 0) {
            uint8_t a[kBpp] = {};
            for (size_t i = 0; i < n; i += kBpp)
                for (int k = 0; k < kBpp; ++k)
                    out[i + k] = a[k] = uint8_t(in[i + k] + a[k]);
        } else {
            for (size_t i = 0; i < n; ++i)
                out[i] = uint8_t(in[i] + (i >= size_t(bpp) ? out[i - bpp] : 0));
        }
        break;
    case 3:
        if constexpr (kBpp > 0) {
            uint8_t a[kBpp] = {};
            for (size_t i = 0; i < n; i += kBpp)
                for (int k = 0; k < kBpp; ++k)
                    out[i + k] = a[k] = uint8_t(in[i + k] + ((a[k] + prior[i + k]) >> 1));
        } else {
            for (size_t i = 0; i < n; ++i)
                out[i] = uint8_t(in[i] + (((i >= size_t(bpp) ? out[i - bpp] : 0) + prior[i]) >> 1));
        }
        break;
    case 4:
        if constexpr (kBpp > 0) {
            uint8_t a[kBpp] = {}, c[kBpp] = {};
            for (size_t i = 0; i < n; i += kBpp)
                for (int k = 0; k < kBpp; ++k) {
                    uint8_t b = prior[i + k];
                    out[i + k] = a[k] = uint8_t(in[i + k] + Paeth(a[k], b, c[k]));
                    c[k] = b;
                }
        } else {
            for (size_t i = 0; i < n; ++i) {
                int a = i >= size_t(bpp) ? out[i - bpp] : 0;
                int c = i >= size_t(bpp) ? prior[i - bpp] : 0;
                out[i] = uint8_t(in[i] + Paeth(a, prior[i], c));
            }
        }
        break;
    }
}

}  // namespace

void PngUnfilterRowScalar(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    switch (bpp) {
    case 1: Unfilter<1>(type, in, out, prior, n, bpp); break;
    case 2: Unfilter<2>(type, in, out, prior, n, bpp); break;
    case 3: Unfilter<3>(type, in, out, prior, n, bpp); break;
    case 4: Unfilter<4>(type, in, out, prior, n, bpp); break;
    case 6: Unfilter<6>(type, in, out, prior, n, bpp); break;
    case 8: Unfilter<8>(type, in, out, prior, n, bpp); break;
    default: Unfilter<0>(type, in, out, prior, n, bpp); break;
    }
}

#if defined(__SSE2__)

namespace {

// One pixel of kBpp bytes (3, 4, 6 or 8) at a time in the low lanes of a vector. A 3- or 6-byte
// pixel is moved as 4 or 8 bytes wherever the row goes on past them (the extra bytes belong to the
// next pixel: read, and written before that pixel writes its own); the last one exactly.
template <int kBpp>
constexpr int kMove = kBpp <= 4 ? 4 : 8;

template <int kBpp>
inline __m128i LoadPixel(const uint8_t* p, bool last)
{
    if (kBpp == kMove<kBpp> || !last) {
        if constexpr (kMove<kBpp> == 4) {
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
inline void StorePixel(uint8_t* p, __m128i x, bool last)
{
    if (kBpp == kMove<kBpp> || !last) {
        if constexpr (kMove<kBpp> == 4) {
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

void UpRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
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
void SubRow(const uint8_t* in, uint8_t* out, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + kMove<kBpp> > n;
        a = _mm_add_epi8(LoadPixel<kBpp>(in + i, last), a);
        StorePixel<kBpp>(out + i, a, last);
    }
}

template <int kBpp>
void AverageRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    // the floor of (a + b) / 2: the rounded-up average less the odd bit
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + kMove<kBpp> > n;
        __m128i b = LoadPixel<kBpp>(prior + i, last);
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(LoadPixel<kBpp>(in + i, last), mean);
        StorePixel<kBpp>(out + i, a, last);
    }
}

inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int kBpp>
void PaethRow(const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    // samples widened to 16 bits: p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c)
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += kBpp) {
        const bool last = i + kMove<kBpp> > n;
        __m128i b = _mm_unpacklo_epi8(LoadPixel<kBpp>(prior + i, last), zero);
        __m128i x = _mm_unpacklo_epi8(LoadPixel<kBpp>(in + i, last), zero);
        // what does not depend on the left pixel first: its chain is the loop's critical path
        __m128i da = _mm_sub_epi16(b, c), pa = Abs16(da);
        __m128i db = _mm_sub_epi16(a, c);
        __m128i pb = Abs16(db), pc = Abs16(_mm_add_epi16(da, db));
        __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a, then b, then c win ties
        __m128i nearest = Select(_mm_cmpeq_epi16(smallest, pb), b, c);
        nearest = Select(_mm_cmpeq_epi16(smallest, pa), a, nearest);
        a = _mm_and_si128(_mm_add_epi16(x, nearest), low);
        StorePixel<kBpp>(out + i, _mm_packus_epi16(a, a), last);
        c = b;
    }
}

template <int kBpp>
bool VectorRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n)
{
    switch (type) {
    case 1: SubRow<kBpp>(in, out, n); return true;
    case 3: AverageRow<kBpp>(in, out, prior, n); return true;
    case 4: PaethRow<kBpp>(in, out, prior, n); return true;
    default: return false;
    }
}

}  // namespace

bool PngUnfilterVectorised() { return true; }

void PngUnfilterRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    if (type == 2) {
        UpRow(in, out, prior, n);
        return;
    }
    bool done = false;
    switch (bpp) {
    case 3: done = VectorRow<3>(type, in, out, prior, n); break;
    case 4: done = VectorRow<4>(type, in, out, prior, n); break;
    case 6: done = VectorRow<6>(type, in, out, prior, n); break;
    case 8: done = VectorRow<8>(type, in, out, prior, n); break;
    default: break;
    }
    if (!done)
        PngUnfilterRowScalar(type, in, out, prior, n, bpp);
}

#else

bool PngUnfilterVectorised() { return false; }

void PngUnfilterRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    PngUnfilterRowScalar(type, in, out, prior, n, bpp);
}

#endif

}  // namespace vardolin

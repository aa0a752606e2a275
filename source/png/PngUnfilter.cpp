#include "PngUnfilter.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// the vector kernels: GCC's and clang's target attributes pick each function's instruction set
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VARDOLIN_UNFILTER_X86 1
#include <immintrin.h>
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

#if VARDOLIN_UNFILTER_X86

namespace {

namespace sse2 {
#define VARDOLIN_UNFILTER_TARGET __attribute__((target("sse2")))
#define VARDOLIN_UNFILTER_SSE41 0
#include "PngUnfilterKernel.h"
#undef VARDOLIN_UNFILTER_TARGET
#undef VARDOLIN_UNFILTER_SSE41
}  // namespace sse2

namespace sse41 {
#define VARDOLIN_UNFILTER_TARGET __attribute__((target("sse4.1")))
#define VARDOLIN_UNFILTER_SSE41 1
#include "PngUnfilterKernel.h"
#undef VARDOLIN_UNFILTER_TARGET
#undef VARDOLIN_UNFILTER_SSE41
}  // namespace sse41

// the same 128-bit code in the VEX encoding: no copies between registers for the two-operand forms
// (and no 256-bit values, which mingw-w64 would keep in a stack aligned to 16 bytes only)
namespace avx2 {
#define VARDOLIN_UNFILTER_TARGET __attribute__((target("avx2")))
#define VARDOLIN_UNFILTER_SSE41 1
#include "PngUnfilterKernel.h"
#undef VARDOLIN_UNFILTER_TARGET
#undef VARDOLIN_UNFILTER_SSE41
}  // namespace avx2

}  // namespace

bool UnfilterKernelRuns(TUnfilterKernel kernel)
{
    __builtin_cpu_init();  // for a call from a constructor that runs before libgcc's own
    switch (kernel) {
    case TUnfilterKernel::Plain: return true;
    case TUnfilterKernel::Sse2: return __builtin_cpu_supports("sse2");
    case TUnfilterKernel::Sse41: return __builtin_cpu_supports("sse4.1");
    // true only where the system also saves the wider registers
    case TUnfilterKernel::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

void PngUnfilterRow(TUnfilterKernel kernel, int type, const uint8_t* in, uint8_t* out, const uint8_t* prior,
                    size_t n, int bpp)
{
    bool done = false;
    // a kernel this processor lacks would stop the program: the plain form stands in
    switch (UnfilterKernelRuns(kernel) ? kernel : TUnfilterKernel::Plain) {
    case TUnfilterKernel::Plain: break;
    case TUnfilterKernel::Sse2: done = sse2::Row(type, in, out, prior, n, bpp); break;
    case TUnfilterKernel::Sse41: done = sse41::Row(type, in, out, prior, n, bpp); break;
    case TUnfilterKernel::Avx2: done = avx2::Row(type, in, out, prior, n, bpp); break;
    }
    if (!done)
        PngUnfilterRowScalar(type, in, out, prior, n, bpp);
}

bool PngPaethRowPair(TUnfilterKernel kernel, const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1,
                     const uint8_t* prior, size_t n, int bpp)
{
    if (!UnfilterKernelRuns(kernel))
        return false;
    switch (kernel) {
    case TUnfilterKernel::Plain: return false;
    case TUnfilterKernel::Sse2: return sse2::PaethPair(in0, in1, out0, out1, prior, n, bpp);
    case TUnfilterKernel::Sse41: return sse41::PaethPair(in0, in1, out0, out1, prior, n, bpp);
    case TUnfilterKernel::Avx2: return avx2::PaethPair(in0, in1, out0, out1, prior, n, bpp);
    }
    return false;
}

#else

bool UnfilterKernelRuns(TUnfilterKernel kernel) { return kernel == TUnfilterKernel::Plain; }

bool PngPaethRowPair(TUnfilterKernel, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, const uint8_t*, size_t, int)
{
    return false;
}

void PngUnfilterRow(TUnfilterKernel, int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n,
                    int bpp)
{
    PngUnfilterRowScalar(type, in, out, prior, n, bpp);
}

#endif

TUnfilterKernel FastestUnfilterKernel()
{
    static const TUnfilterKernel fastest = [] {
        for (TUnfilterKernel k : {TUnfilterKernel::Avx2, TUnfilterKernel::Sse41, TUnfilterKernel::Sse2})
            if (UnfilterKernelRuns(k))
                return k;
        return TUnfilterKernel::Plain;
    }();
    return fastest;
}

void PngUnfilterRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp)
{
    PngUnfilterRow(FastestUnfilterKernel(), type, in, out, prior, n, bpp);
}

bool PngPaethRowPair(const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1, const uint8_t* prior,
                     size_t n, int bpp)
{
    return PngPaethRowPair(FastestUnfilterKernel(), in0, in1, out0, out1, prior, n, bpp);
}

}  // namespace vardolin

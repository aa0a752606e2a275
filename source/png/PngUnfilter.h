#pragma once
// The five PNG row filters undone: one row of `n` bytes from its filtered form, given the row above
// already unfiltered (zeros above the first row of a pass). `bpp` is the filters' "left" distance in
// bytes (1 to 8). The bytes left of the first pixel read as 0 without being read.

#include <cstddef>
#include <cstdint>

namespace vardolin {

// Who does the work. Plain: one byte at a time, on every target, the reference of the others.
// The vector kernels (x86 alone) take Up at every pixel size and Sub, Average and Paeth at 3, 4, 6
// and 8 bytes a pixel, and hand the rest to Plain: SSE2; SSE4.1, whose blends shorten Paeth's
// chain from one pixel to the next; AVX2, the same in the three-operand encoding.
enum class TUnfilterKernel { Plain, Sse2, Sse41, Avx2 };

// true where the build has the kernel and this processor (and its system) runs it
bool UnfilterKernelRuns(TUnfilterKernel kernel);
// the widest kernel that runs here, chosen once
TUnfilterKernel FastestUnfilterKernel();

// filter types 0..4 by the fastest kernel; any other type leaves `out` untouched
void PngUnfilterRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp);

// the same by `kernel`; by Plain where the kernel does not run here
void PngUnfilterRow(TUnfilterKernel kernel, int type, const uint8_t* in, uint8_t* out, const uint8_t* prior,
                    size_t n, int bpp);

// Two rows of the Paeth filter at once, the second's row above being the first (out0): their
// chains of pixels run side by side. False, with nothing done, where the kernel has no such form
// here: pixels of more than 4 bytes, rows of fewer than 16 pixels, Plain. (Of 1 and 2
// bytes, the only vector form of Paeth.)
bool PngPaethRowPair(TUnfilterKernel kernel, const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1,
                     const uint8_t* prior, size_t n, int bpp);
// the same by the fastest kernel
bool PngPaethRowPair(const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1, const uint8_t* prior,
                     size_t n, int bpp);

// the same by Plain
void PngUnfilterRowScalar(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp);

}  // namespace vardolin

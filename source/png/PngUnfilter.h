#pragma once
// The five PNG row filters undone: one row of `n` bytes from its filtered form, given the row above
// already unfiltered (zeros above the first row of a pass). `bpp` is the filters' "left" distance in
// bytes (1 to 8). The bytes left of the first pixel read as 0 without being read.

#include <cstddef>
#include <cstdint>

namespace vardolin {

// filter types 0..4; any other type leaves `out` untouched
void PngUnfilterRow(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp);

// the same, one byte at a time, on every target: the reference of the vector forms
void PngUnfilterRowScalar(int type, const uint8_t* in, uint8_t* out, const uint8_t* prior, size_t n, int bpp);

// true where PngUnfilterRow uses vector instructions for some pixel sizes
bool PngUnfilterVectorised();

}  // namespace vardolin

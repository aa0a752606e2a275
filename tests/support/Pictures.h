#pragma once
// Pictures generated in code, row by row, for files of any size: the benchmarks' large pictures
// and the command line's tests.

#include <cstdint>
#include <functional>

namespace testkit {

// Fills one row of a picture: `rgb` gets width x 3 bytes, red, green, blue from left to right.
using TRowFiller = std::function<void(int y, uint8_t* rgb)>;

// A noisy, plasma-like picture (smooth waves plus a few levels of noise), as photographs and
// rendered frames compress: neither flat nor random. `seed` varies it.
TRowFiller PlasmaRows(int width, uint32_t seed = 1);
// the same picture in grey, one byte a pixel (the ITU-R BT.601 weights of JPEG's luminance)
TRowFiller GreyPlasmaRows(int width, uint32_t seed = 1);

}  // namespace testkit

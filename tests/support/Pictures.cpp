/*
 * Builds row fillers for synthetic pictures. A pixel is the sum of a column wave, a row wave and
 * hashed noise, and depends only on x, y and the seed, so rows may be asked for in any order and
 * repeated. The grey filler runs the colour one into a scratch row and weighs the channels.
 */
#include "Pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace testkit {

namespace {

// Each step can be undone (xor-shifts and odd multipliers modulo 2^32), so different inputs never
// share a result.
uint32_t Hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

}  // namespace

TRowFiller PlasmaRows(int width, uint32_t seed)
{
    // waves as tables: one column table and one row table per channel, so a pixel costs additions
    auto columns = std::make_shared<std::vector<std::array<float, 3>>>(size_t(width));
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            (*columns)[x][c] = 50.0f * std::sin(x * (0.011f + 0.004f * c) + seed) +
                               25.0f * std::sin(x * (0.047f - 0.009f * c) + 2.0f * c);
    return [columns, width, seed](int y, uint8_t* rgb) {
        std::array<float, 3> rowWave;
        for (int c = 0; c < 3; ++c)
            rowWave[c] = 50.0f * std::sin(y * (0.013f + 0.003f * c) + 1.0f + seed) +
                         128.0f + 20.0f * std::sin(y * 0.051f + c);
        for (int x = 0; x < width; ++x) {
            uint32_t noise = Hash(uint32_t(y) * 0x9E3779B1u + uint32_t(x) + seed * 0x85EBCA6Bu);
            for (int c = 0; c < 3; ++c) {
                // ±7 levels of noise: enough that the picture does not compress to nothing
                float v = rowWave[c] + (*columns)[x][c] + float(int((noise >> (8 * c)) & 15) - 7);
                // The waves alone can reach 128 ± 145, so the sum is clamped before the cast to a
                // byte.
                rgb[3 * x + c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    };
}

TRowFiller GreyPlasmaRows(int width, uint32_t seed)
{
    // Copies of the returned filler share this scratch row, so they must not run at the same time.
    auto rgb = std::make_shared<std::vector<uint8_t>>(size_t(width) * 3);
    return [plasma = PlasmaRows(width, seed), rgb, width](int y, uint8_t* grey) {
        plasma(y, rgb->data());
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rgb->data() + 3 * size_t(x);
            // The weights add up to 1000 and the 500 rounds to nearest: pure red 255 gives 76745 /
            // 1000 = 76.
            grey[x] = uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
    };
}

}  // namespace testkit

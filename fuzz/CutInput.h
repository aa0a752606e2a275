#pragma once
// The input of fuzz_cut as a cut: eight 32-bit little-endian values (TopSize, BottomSize,
// LeftSize, RightSize, TopLen, BottomLen, LeftLen, RightLen), the source's width and height (one
// byte each), its format and the pieces' format (one byte each, an index into the six formats
// modulo 6), then 3 bytes (red, green, blue) a pixel for the source's rows, top row first, as far
// as the input goes; pixels it does not reach stay white. Shared by the fuzz target and the
// regression tests that replay its findings.

#include "Bitmap.h"
#include "Picture.h"
#include "PixelFormat.h"
#include "SliceParams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzzinput {

struct TCutInput {
    vardolin::TSliceParams params;
    vardolin::TPicture picture;  // its graphic: the source bitmap
    vardolin::TPixelFormat pieceFormat = vardolin::pf32bit;
};

constexpr size_t kCutHeaderSize = 36;

// false for an input shorter than the header; the source's own errors (a size the memory ceiling
// refuses) pass through
inline bool DecodeCutInput(const uint8_t* data, size_t size, TCutInput& cut)
{
    using namespace vardolin;
    constexpr TPixelFormat kFormats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};
    if (size < kCutHeaderSize)
        return false;
    int* fields[] = {&cut.params.TopSize, &cut.params.BottomSize, &cut.params.LeftSize, &cut.params.RightSize,
                     &cut.params.TopLen,  &cut.params.BottomLen,  &cut.params.LeftLen,  &cut.params.RightLen};
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = data + 4 * i;
        *fields[i] = int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    const int width = data[32], height = data[33];
    cut.pieceFormat = kFormats[data[35] % 6];
    auto source = std::make_unique<TBitmap>(kFormats[data[34] % 6]);
    source->SetWidth(width);
    source->SetHeight(height);
    data += kCutHeaderSize;
    size -= kCutHeaderSize;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height && size >= 3; ++y) {
        for (int x = 0; x < width; ++x) {
            row[size_t(x)] = size >= 3 ? RGB(data[0], data[1], data[2]) : clWhite;
            if (size >= 3)
                data += 3, size -= 3;
        }
        source->WriteRow(y, 0, width, row.data());
    }
    cut.picture.SetGraphic(std::move(source));
    return true;
}

}  // namespace fuzzinput

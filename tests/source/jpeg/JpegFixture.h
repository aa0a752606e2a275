#pragma once
// JPEG files for the tests, made with libjpeg's own compressor, and a plain libjpeg decoding loop
// with the reader's settings (float DCT, fancy upsampling, block smoothing, full size) as the
// reference the reader is checked against. Plus a walk over a file's marker segments, for the
// tests that break or cut one on purpose.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// samples row by row, `components` bytes a pixel
struct TSamples {
    int width = 0, height = 0, components = 3;
    Bytes values;
    uint8_t* At(int x, int y) { return &values[(size_t(y) * size_t(width) + size_t(x)) * size_t(components)]; }
    const uint8_t* At(int x, int y) const
    {
        return &values[(size_t(y) * size_t(width) + size_t(x)) * size_t(components)];
    }
};

// smooth waves with a little noise: photograph-like, neither flat nor random
TSamples NoisySamples(int width, int height, int components, uint32_t seed = 1);
// every sample the same value
TSamples ConstantSamples(int width, int height, int components, uint8_t value);

struct TEncodeOptions {
    int quality = 90;
    J_COLOR_SPACE inputSpace = JCS_RGB;  // JCS_GRAYSCALE, JCS_CMYK, JCS_UNKNOWN for other counts
    J_COLOR_SPACE storedSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: what jpeg_set_defaults chooses
    bool setStoredSpace = false;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    // horizontal and vertical sampling of the first component; the others stay 1 x 1
    int hSampling = 2, vSampling = 2;
    bool adobeMarker = true;  // for CMYK and YCCK: libjpeg writes one unless told not to
};

Bytes Encode(const TSamples& samples, const TEncodeOptions& options = {});

// libjpeg's colour quantization for the reference: none when colours is 0; else
// desired_number_of_colors, Floyd-Steinberg dithering, one pass or two
struct TQuantize {
    int colours = 0;
    bool twoPass = false;
};

// What libjpeg's plain loop decodes: out_space JCS_RGB, JCS_GRAYSCALE or JCS_CMYK, or colour-map
// indices (one a pixel) when quantized. `error` is the message code of a libjpeg error (0 when
// none), `warnings` the count of warnings it passed over.
struct TReference {
    TSamples pixels;
    std::vector<uint32_t> colourMap;  // 0x00RRGGBB, when quantized
    int error = 0;
    long warnings = 0;
};
TReference DecodeReference(const Bytes& file, J_COLOR_SPACE outSpace = JCS_RGB, TQuantize quantize = {});

// one marker segment: the offset of its 0xFF, its marker byte, its length field (0 for markers
// without one); entropy-coded data after an SOS belongs to the SOS segment
struct TSegment {
    size_t offset = 0;
    uint8_t marker = 0;
    size_t length = 0;
    size_t end = 0;  // the offset after the segment, its entropy-coded data included
};
std::vector<TSegment> Segments(const Bytes& file);
// the n-th segment (from 0) with that marker; aborts the test's assumptions when there is none
const TSegment* FindSegment(const std::vector<TSegment>& segments, uint8_t marker, int n = 0);
// the frame header's height and width, written in place
void SetFrameSize(Bytes& file, uint16_t width, uint16_t height);

// a file in this process's own temporary folder, removed when the process ends (the readers'
// tests' folder)
std::string WriteFile(const std::string& name, const Bytes& bytes);

}  // namespace jpegtest

#pragma once
// JPEG files made with libjpeg's own compressor, in memory or written row by row; and a walk over
// a file's marker segments, for the tests that break or cut one on purpose.

#include "Bytes.h"
#include "Pictures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace testkit::jpeg {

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
    bool optimize = false;  // optimized Huffman tables
    int restartRows = 0;      // a restart marker every so many MCU rows
    int restartInterval = 0;  // or every so many MCUs
    // horizontal and vertical sampling of the first component; the others stay 1 x 1
    int hSampling = 2, vSampling = 2;
    bool adobeMarker = true;  // for CMYK and YCCK: libjpeg writes one unless told not to
    // a progressive scan script of one's own in place of libjpeg's (FinestProgression)
    std::vector<jpeg_scan_info> scans;
};

// The progressive script of the most scans libjpeg writes: the DC and every AC coefficient of
// each component apart, each sent a bit at a time from bit `bits` down (a first scan and `bits`
// refinements; at most 10). Three components at 10 bits: 2,090 scans.
std::vector<jpeg_scan_info> FinestProgression(int components, int bits = 10);

Bytes Encode(const TSamples& samples, const TEncodeOptions& options = {});

// Small files claiming huge pictures, each of which kept libjpeg busy for 5 s to over a minute
// (arithmetic decoding feeds zeros past the data's end, so nothing tells them from flat pictures):
// a progressive one of FinestProgression's 2,090 scans claiming 20000 x 20000 (about 200 KB),
// arithmetic-coded colour claiming 30000 x 30000 and 50000 x 50000 (9.7 KB each), and a grey one
// of one value claiming 65500 x 65500 (about 150 bytes).
struct TClaim {
    std::string name;  // "scans.jpg", "arithmetic-30000.jpg", ...
    int side;          // the picture claimed is side x side
    Bytes file;
};
std::vector<TClaim> SmallFilesClaimingHugePictures();

// baseline YCbCr 4:2:0 RGB rows into a file, at `quality`
void WriteJpeg(const std::string& path, int width, int height, const TRowFiller& rows, int quality = 90);
// rows of `components` samples a pixel into a file, as `options` asks
void WriteJpeg(const std::string& path, int width, int height, int components, const TRowFiller& rows,
               const TEncodeOptions& options);

// one marker segment: the offset of its 0xFF, its marker byte, its length field (0 for markers
// without one); entropy-coded data after an SOS belongs to the SOS segment
struct TSegment {
    size_t offset = 0;
    uint8_t marker = 0;
    size_t length = 0;
    size_t end = 0;  // the offset after the segment, its entropy-coded data included
};
std::vector<TSegment> Segments(const Bytes& file);
// the n-th segment (from 0) with that marker; nullptr when there is none
const TSegment* FindSegment(const std::vector<TSegment>& segments, uint8_t marker, int n = 0);
// the frame header's height and width, written in place
void SetFrameSize(Bytes& file, uint16_t width, uint16_t height);

}  // namespace testkit::jpeg
